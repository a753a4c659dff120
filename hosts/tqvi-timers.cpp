#include "hosts/tqvi-timers.h"

#include <errno.h>
#include <stdint.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include "platform/ipc/ipc-window.h"

int ScheduleTimers::set(int fd, int64_t due) {
  struct itimerspec when = {};
  // A zero deadline would disarm the timer; any past one fires at once.
  when.it_value.tv_sec = due > 0 ? due : 1;
  return timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &when, nullptr);
}

int ScheduleTimers::arm(int id, int64_t due) {
  kill(id);
  int fd = timerfd_create(CLOCK_REALTIME, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd < 0) return -1;
  if (set(fd, due) != 0) {
    close(fd);
    return -1;
  }
  timers_[id] = Timer{fd, due};
  loop_->watchFd(fd, [this, id] { ready(id); });
  return 0;
}

void ScheduleTimers::kill(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  loop_->unwatchFd(it->second.fd);
  close(it->second.fd);
  timers_.erase(it);
}

void ScheduleTimers::killAll() {
  while (!timers_.empty()) kill(timers_.begin()->first);
}

void ScheduleTimers::ready(int id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  uint64_t expirations = 0;
  ssize_t r = read(it->second.fd, &expirations, sizeof expirations);
  if (r < 0 && errno == ECANCELED) {
    set(it->second.fd, it->second.due);  // the clock was set: same deadline
    return;
  }
  if (r != (ssize_t)sizeof expirations) return;
  // However many periods passed, the timer fires once; the handler moves
  // its deadline on.
  onFire_(id);
}
