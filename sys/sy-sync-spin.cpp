#include "sys/sy-sync.h"

#include <sched.h>

namespace {

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins this many pauses on a held word before giving the processor away;
// the holder only updates a few fields, so most waits end within the pauses.
constexpr int kPausesBeforeYield = 64;

}  // namespace

int sy_spin_lock_init(T_SPIN_LOCK* word) { return (int)__atomic_exchange_n(word, 0u, __ATOMIC_SEQ_CST); }

int sy_spin_lock_init_wait(T_SPIN_LOCK* word, int) { return sy_spin_lock_init(word); }

int sy_spin_lock_init2(T_SPIN_LOCK* word, int) {
  sy_spin_lock_init(word);
  return 0;
}

void sy_spin_lock_lock(T_SPIN_LOCK* word) {
  for (;;) {
    if (__atomic_exchange_n(word, 1u, __ATOMIC_ACQUIRE) == 0) return;
    // Wait on plain reads so the cache line is not bounced by exchanges.
    int pauses = 0;
    while (__atomic_load_n(word, __ATOMIC_RELAXED) != 0) {
      if (pauses < kPausesBeforeYield) {
        cpu_pause();
        ++pauses;
      } else {
        sched_yield();
      }
    }
  }
}

int sy_spin_lock_is_locked(const T_SPIN_LOCK* word) { return __atomic_load_n(word, __ATOMIC_RELAXED) != 0 ? 1 : 0; }

int sy_spin_lock_destroy(T_SPIN_LOCK*) { return 0; }

void sy_obj_lock(void* object) { sy_spin_lock_lock(static_cast<T_SPIN_LOCK*>(object)); }

void sy_obj_unlock(void* object) { sy_spin_lock_unlock(static_cast<T_SPIN_LOCK*>(object)); }
