// The wake-up word on the Linux futex: the kernel compares the word with
// the value read before it puts the thread to sleep, which is what makes a
// bump between the read and the wait impossible to miss.
#include "sys/sy-wake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "sys/sy-clock.h"

uint32_t sy_wake_read(const T_WAKE_WORD* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

void sy_wake_wait(T_WAKE_WORD* word, uint32_t seen, int64_t limit_us) {
  sy_clock_observe_sleep(limit_us >= 0 ? (limit_us > 0 ? limit_us : 1) : INT64_MAX);
  struct timespec ts;
  struct timespec* timeout = nullptr;
  if (limit_us >= 0) {
    // Clock microseconds to real ones at the current speed; at least one
    // microsecond, so that a short limit still gives the holder a turn.
    int64_t real = limit_us / (sy_clock_speed() > 0 ? sy_clock_speed() : 1);
    if (real < 1) real = 1;
    ts.tv_sec = (time_t)(real / 1000000);
    ts.tv_nsec = (long)(real % 1000000) * 1000;
    timeout = &ts;
  }
  syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, seen, timeout, nullptr, 0);
}

void sy_wake_bump(T_WAKE_WORD* word) { __atomic_fetch_add(word, 1u, __ATOMIC_RELEASE); }

void sy_wake_all(T_WAKE_WORD* word) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, 0x7fffffff, nullptr, nullptr, 0); }
