// Events of the indexing threads, built from a mutex, a condition variable
// and a flag.
//
// A manual-reset event stays signalled until it is reset and releases every
// waiter; an auto-reset event releases one wait and clears itself, so any
// number of signals between two waits wake the waiter once. Timed waits
// run on the project clock (sys/sy-clock.h), so tests compress them. An
// event lives as long as the object that owns it: the indexing engine's
// events are process-wide and never deleted, so a thread that outlives a
// finalisation never touches freed memory.
#ifndef INDEXER_IX_EVENT_H
#define INDEXER_IX_EVENT_H

#include <stdint.h>

#include <condition_variable>
#include <mutex>

class IndexEvent {
 public:
  explicit IndexEvent(bool manualReset, bool signalled = false)
      : manual_(manualReset), signalled_(signalled) {}
  IndexEvent(const IndexEvent&) = delete;
  IndexEvent& operator=(const IndexEvent&) = delete;

  void set();
  void reset();
  bool isSet() const;
  // Waits without limit.
  void wait();
  // Waits at most ms clock milliseconds; true when signalled.
  bool waitFor(int64_t ms);

 private:
  const bool manual_;
  mutable std::mutex m_;
  std::condition_variable cv_;
  bool signalled_;
};

#endif
