// The schedule timers 0-19 of the indexer host on absolute wall-clock
// deadlines: one timerfd each, armed with TFD_TIMER_ABSTIME |
// TFD_TIMER_CANCEL_ON_SET and watched by the host's window loop.
//
// Invariants: a timer fires on the loop's thread only. A deadline already
// past fires at once (the kernel does that for an absolute time). When the
// wall clock is set, every armed timer is re-armed to its same deadline, so
// a clock set forward past a deadline fires it and a clock set back keeps
// it at its wall-clock time. Not copyable: it owns the descriptors.
#ifndef HOSTS_TQVI_TIMERS_H
#define HOSTS_TQVI_TIMERS_H

#include <stdint.h>

#include <functional>
#include <map>

class IpcWindow;

class ScheduleTimers {
 public:
  using Fire = std::function<void(int id)>;
  ScheduleTimers(IpcWindow* loop, Fire onFire) : loop_(loop), onFire_(std::move(onFire)) {}
  ~ScheduleTimers() { killAll(); }
  ScheduleTimers(const ScheduleTimers&) = delete;
  ScheduleTimers& operator=(const ScheduleTimers&) = delete;

  // Arms timer id for the wall-clock second due; 0, or -1 when no timer
  // can be made.
  int arm(int id, int64_t due);
  void kill(int id);
  void killAll();
  bool armed(int id) const { return timers_.count(id) != 0; }
  int64_t due(int id) const { return armed(id) ? timers_.at(id).due : 0; }

 private:
  struct Timer {
    int fd;
    int64_t due;
  };
  int set(int fd, int64_t due);
  void ready(int id);

  IpcWindow* loop_;
  Fire onFire_;
  std::map<int, Timer> timers_;
};

#endif
