// Short-update locks of the page store: a word that is 0 when free. Waiters
// pause, then yield; nothing that sleeps or does I/O runs under one.
#ifndef SRC_TS_TS_WSP_SPIN_H
#define SRC_TS_TS_WSP_SPIN_H

#include <sched.h>

#include <atomic>

typedef std::atomic<int> T_WSP_SPIN;

static inline void wsp_spin_lock(T_WSP_SPIN* l) {
  for (int n = 0;; n++) {
    int expected = 0;
    if (l->load(std::memory_order_relaxed) == 0 &&
        l->compare_exchange_weak(expected, 1, std::memory_order_acquire))
      return;
    if (n < 64)
      __builtin_ia32_pause();
    else
      sched_yield();
  }
}

// 0 when taken, -1 when held by someone.
static inline int wsp_spin_try(T_WSP_SPIN* l) {
  int expected = 0;
  return l->compare_exchange_strong(expected, 1, std::memory_order_acquire) ? 0 : -1;
}

static inline void wsp_spin_unlock(T_WSP_SPIN* l) { l->store(0, std::memory_order_release); }

#endif
