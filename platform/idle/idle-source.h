// How long the user has left keyboard and mouse alone: the input-activity
// source of the indexer host's idle check and the launcher's auto-lock.
//
// Invariant: idleSeconds never fails; a source that cannot see input
// reports the time since it started watching, so a machine without input
// devices counts as idle once the idle period has passed.
#ifndef PLATFORM_IDLE_IDLE_SOURCE_H
#define PLATFORM_IDLE_IDLE_SOURCE_H

#include <stdint.h>

#include <memory>

class IdleSource {
 public:
  virtual ~IdleSource() = default;
  // Starts watching; non-zero when input can be seen, 0 when only the
  // fallback (time since start) is left.
  virtual int initiate() = 0;
  // Seconds since the last input.
  virtual int32_t idleSeconds() = 0;
  // Stops watching.
  virtual void endUp() = 0;
};

// The input devices under /dev/input: the newest access or change time of
// their event files is the last input.
std::unique_ptr<IdleSource> makeInputIdleSource();

#endif
