// Resource locks. Every wait measures its time on the kernel clock and
// sleeps between tries, so that a limit is honoured in waited time however
// long each try takes, and a waiter leaves the processor to the holder it
// waits for.
#include "src-ts/ts-lock.h"

#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

// _BUSY_WAIT_TIME in microseconds: the sleep between tries of a wait lock
// that waits without limit; 0 or less lets the back-off choose.
static int64_t lock_busy_wait_us(void) { return ts_conf()->busy_wait_time; }

static inline int32_t load_relaxed(const int32_t* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
static inline void store_relaxed(int32_t* p, int32_t v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }

// The next step of a doubling back-off for waits without a fixed step:
// short at first, so that a brief hold costs little, then capped so that a
// waiter wakes up in good time after the holder leaves.
static int64_t backoff_next(int64_t step_us, int64_t cap_us) {
  if (step_us <= 0) return 20;
  return step_us * 2 > cap_us ? cap_us : step_us * 2;
}

// Sleeps step_us, but not past a deadline (deadline < 0: none).
static void sleep_until_at_most(int64_t step_us, int64_t deadline_us) {
  if (deadline_us >= 0) {
    int64_t left = deadline_us - sy_clock_us();
    if (left < step_us) step_us = left;
  }
  if (step_us > 0) sy_sleep_us(step_us);
}

// ---- C_WAIT_LOCK ----------------------------------------------------------

void rwlock_init(C_WAIT_LOCK* lock) {
  lock->m_policy = RWLOCK_WAIT_FOREVER;
  lock->m_exclusive = 0;
  lock->m_count = 0;
  sy_spin_lock_init(&lock->m_spin);
}

void rwlock_destroy(C_WAIT_LOCK* lock) { sy_spin_lock_destroy(&lock->m_spin); }

int rwlock_acquire(C_WAIT_LOCK* lock, char* msg, int exclusive) {
  const uint16_t x = exclusive ? 1 : 0;
  const int32_t policy = lock->m_policy;
  const int64_t start = sy_clock_us();
  int64_t step = 0;
  for (;;) {
    sy_spin_lock_lock(&lock->m_spin);
    if (lock->m_count == 0) {
      lock->m_count = 1;
      lock->m_exclusive = x;
      sy_spin_lock_unlock(&lock->m_spin);
      return 0;
    }
    if (lock->m_exclusive == 0 && x == 0 && lock->m_count < UINT16_MAX) {
      lock->m_count++;
      sy_spin_lock_unlock(&lock->m_spin);
      return 0;
    }
    sy_spin_lock_unlock(&lock->m_spin);

    if (policy == 0) return sy_msg(msg, "resources not available temporarily.");
    if (policy > 0) {
      if (x == 0) {
        int64_t deadline = start + policy;
        if (sy_clock_us() >= deadline) return sy_msg(msg, "resources not available too long time.");
        sleep_until_at_most(100000, deadline);
      } else {
        sy_sleep_ms(100);
      }
      continue;
    }
    int64_t busy = lock_busy_wait_us();
    if (busy > 0) {
      sy_sleep_ms(busy / 1000 > 1 ? busy / 1000 : 1);
    } else {
      step = backoff_next(step, 1000);
      sy_sleep_us(step);
    }
  }
}

void rwlock_release(C_WAIT_LOCK* lock) {
  sy_spin_lock_lock(&lock->m_spin);
  if (lock->m_count > 0) lock->m_count--;
  sy_spin_lock_unlock(&lock->m_spin);
}

// ---- C_LOCK_SET -----------------------------------------------------------

void lockset_init(C_LOCK_SET* set) {
  memset(set->m_holders, 0, sizeof(set->m_holders));
  memset(set->m_modes, 0, sizeof(set->m_modes));
  sy_spin_lock_init(&set->m_spin);
}

void lockset_destroy(C_LOCK_SET* set) { sy_spin_lock_destroy(&set->m_spin); }

// Grants the request when a slot is free and no holder conflicts; lock held.
static int lockset_try(C_LOCK_SET* set, int32_t session, int exclusive) {
  int free_slot = -1;
  for (int i = 0; i < LOCKSET_SLOTS; i++) {
    if (set->m_holders[i] == 0) {
      if (free_slot < 0) free_slot = i;
    } else if (exclusive || set->m_modes[i] == 2) {
      return 0;
    }
  }
  if (free_slot < 0) return 0;
  set->m_holders[free_slot] = session;
  set->m_modes[free_slot] = exclusive ? 2 : 1;
  return 1;
}

int lockset_acquire(C_LOCK_SET* set, int32_t session, int exclusive, int32_t wait_s) {
  const bool limited = !exclusive && wait_s != LOCKSET_NO_LIMIT;
  const int64_t deadline = limited ? sy_clock_us() + (int64_t)(wait_s > 0 ? wait_s : 0) * 1000000 : -1;
  int64_t step = 0;
  for (;;) {
    sy_spin_lock_lock(&set->m_spin);
    int granted = lockset_try(set, session, exclusive);
    sy_spin_lock_unlock(&set->m_spin);
    if (granted) return 0;
    if (limited && sy_clock_us() >= deadline) return sy_msg(session_message_buffer(session), "resources not available.");
    // Retry every 100 ms at most, sooner while the wait is young.
    step = backoff_next(step, 100000);
    sleep_until_at_most(step, deadline);
  }
}

void lockset_release(C_LOCK_SET* set, int32_t session) {
  sy_spin_lock_lock(&set->m_spin);
  for (int i = 0; i < LOCKSET_SLOTS; i++) {
    if (set->m_holders[i] == session && session != 0) {
      set->m_holders[i] = 0;
      set->m_modes[i] = 0;
      break;
    }
  }
  sy_spin_lock_unlock(&set->m_spin);
}

// ---- C_VOLUME_LOCK --------------------------------------------------------

// Compatibility of a requested mode (row) with a held one (column), in the
// order DIRTY_READ, READ, DIRTY_WRITE, WRITE.
static const int8_t k_vlock_compat[4][4] = {
    {1, 1, 1, 0},  // DIRTY_READ
    {1, 1, 0, 0},  // READ
    {1, 0, 0, 0},  // DIRTY_WRITE
    {0, 0, 0, 0},  // WRITE
};

int vlock_compatible(int requested, int held) {
  if (requested < VLOCK_DIRTY_READ || requested > VLOCK_WRITE) return 0;
  if (held == VLOCK_FREE) return 1;
  if (held < VLOCK_DIRTY_READ || held > VLOCK_WRITE) return 0;
  return k_vlock_compat[requested - 1][held - 1];
}

void vlock_init(C_VOLUME_LOCK* lock, int32_t wait_limit_us) {
  memset(lock->m_slots, 0, sizeof(lock->m_slots));
  lock->m_wait_limit = wait_limit_us;
  lock->m_intent = 0;
  sy_spin_lock_init(&lock->m_slot_lock);
  sy_spin_lock_init(&lock->m_intent_lock);
}

void vlock_destroy(C_VOLUME_LOCK* lock) {
  sy_spin_lock_destroy(&lock->m_slot_lock);
  sy_spin_lock_destroy(&lock->m_intent_lock);
}

static void vlock_withdraw_intent(C_VOLUME_LOCK* lock) {
  sy_spin_lock_lock(&lock->m_intent_lock);
  store_relaxed(&lock->m_intent, 0);
  sy_spin_lock_unlock(&lock->m_intent_lock);
}

// The first free slot when every held slot is compatible with mode; -1
// otherwise. Slot lock held.
static int vlock_find_slot(C_VOLUME_LOCK* lock, int mode) {
  int free_slot = -1;
  for (int i = 0; i < VLOCK_SLOTS; i++) {
    if (lock->m_slots[i] == VLOCK_FREE) {
      if (free_slot < 0) free_slot = i;
    } else if (!vlock_compatible(mode, lock->m_slots[i])) {
      return -1;
    }
  }
  return free_slot;
}

// The step of the fixed-step waits: 200 ms more at each turn, at most 3 s.
static int64_t vlock_next_step(int64_t step_us) {
  step_us += 200000;
  return step_us > 3000000 ? 3000000 : step_us;
}

static int vlock_timeout(C_VOLUME_LOCK* lock, char* msg, int w, int64_t waited_us) {
  vlock_dump(lock);
  sy_msg(msg, "volume busy (resources not available %d,%d,%d).", w, (int)waited_us, lock->m_wait_limit);
  write_log_line(LOG_ERROR, "%s\n", msg != nullptr ? msg : "volume busy");
  return -1;
}

static int vlock_refuse(C_VOLUME_LOCK* lock, char* msg, int w) {
  sy_msg(msg, "volume busy (resources not available %d,%d).", w, lock->m_wait_limit);
  write_log_line(LOG_ERROR, "%s\n", msg != nullptr ? msg : "volume busy");
  return -1;
}

int vlock_acquire(C_VOLUME_LOCK* lock, char* msg, int write, int dirty, int32_t* handle) {
  const int w = write ? 1 : 0, d = dirty ? 1 : 0;
  const int mode = w ? (d ? VLOCK_DIRTY_WRITE : VLOCK_WRITE) : (d ? VLOCK_DIRTY_READ : VLOCK_READ);
  const int32_t limit = lock->m_wait_limit;
  const int64_t start = sy_clock_us();
  // Only read requests give up after the limit; writers wait as long as it
  // takes, as the transactions that take them expect.
  const int64_t deadline = (limit > 0 && !w) ? start + limit : -1;
  bool announced = false;

  if (w && load_relaxed(&lock->m_intent) == 0) {
    sy_spin_lock_lock(&lock->m_intent_lock);
    if (lock->m_intent == 0) {
      store_relaxed(&lock->m_intent, 1);
      announced = true;
    }
    sy_spin_lock_unlock(&lock->m_intent_lock);
  }

  // A pending writer goes first: everybody else waits until it is granted.
  int64_t step = 0;
  while (!announced && load_relaxed(&lock->m_intent) != 0) {
    if (limit == 0) return vlock_refuse(lock, msg, w);
    if (deadline >= 0 && sy_clock_us() >= deadline) return vlock_timeout(lock, msg, w, sy_clock_us() - start);
    step = vlock_next_step(step);
    sleep_until_at_most(step, deadline);
  }

  step = 0;
  int64_t spin_step = 0;
  for (;;) {
    sy_spin_lock_lock(&lock->m_slot_lock);
    int slot = vlock_find_slot(lock, mode);
    if (slot >= 0) lock->m_slots[slot] = (int8_t)mode;
    sy_spin_lock_unlock(&lock->m_slot_lock);
    if (slot >= 0) {
      if (announced) vlock_withdraw_intent(lock);
      *handle = VLOCK_HANDLE(slot, w, d);
      return 0;
    }
    if (limit == 0) {
      if (announced) vlock_withdraw_intent(lock);
      return vlock_refuse(lock, msg, w);
    }
    if (limit > 0) {
      if (deadline >= 0 && sy_clock_us() >= deadline) return vlock_timeout(lock, msg, w, sy_clock_us() - start);
      step = vlock_next_step(step);
      sleep_until_at_most(step, deadline);
    } else {
      spin_step = backoff_next(spin_step, 1000000);
      sy_sleep_us(spin_step);
    }
  }
}

int vlock_release(C_VOLUME_LOCK* lock, int32_t handle) {
  int slot = (handle & 255) - 1;
  if (slot < 0 || slot >= VLOCK_SLOTS) return -1;
  sy_spin_lock_lock(&lock->m_slot_lock);
  lock->m_slots[slot] = VLOCK_FREE;
  sy_spin_lock_unlock(&lock->m_slot_lock);
  return slot;
}

int vlock_upgrade(C_VOLUME_LOCK* lock, int32_t handle, int32_t* out) {
  return vlock_upgrade_within(lock, handle, out, -1);
}

int vlock_upgrade_within(C_VOLUME_LOCK* lock, int32_t handle, int32_t* out, int64_t limit_us) {
  int slot = (handle & 255) - 1;
  if (slot < 0 || slot >= VLOCK_SLOTS) return 0;
  sy_spin_lock_lock(&lock->m_slot_lock);
  bool raised = lock->m_slots[slot] == VLOCK_DIRTY_WRITE;
  if (raised) lock->m_slots[slot] = VLOCK_WRITE;
  sy_spin_lock_unlock(&lock->m_slot_lock);
  if (!raised) return 0;
  int64_t step = 0, start = sy_clock_us();
  for (;;) {
    sy_spin_lock_lock(&lock->m_slot_lock);
    bool alone = true;
    for (int i = 0; i < VLOCK_SLOTS && alone; i++)
      if (i != slot && lock->m_slots[i] != VLOCK_FREE) alone = false;
    if (!alone && limit_us >= 0 && sy_clock_us() - start >= limit_us) {
      // Back to the mode the holder had, so that the readers it waited for
      // keep their slots and the caller may try again.
      lock->m_slots[slot] = VLOCK_DIRTY_WRITE;
      sy_spin_lock_unlock(&lock->m_slot_lock);
      return -10;
    }
    sy_spin_lock_unlock(&lock->m_slot_lock);
    if (alone) break;
    step += 200000;
    if (step > 2000000) step = 2000000;
    if (limit_us >= 0) {
      int64_t left = limit_us - (sy_clock_us() - start);
      if (left < step) step = left > 0 ? left : 0;
    }
    sy_sleep_us(step);
  }
  *out = VLOCK_HANDLE(slot, 1, 0);
  return 0;
}

int vlock_held_count(C_VOLUME_LOCK* lock) {
  int n = 0;
  sy_spin_lock_lock(&lock->m_slot_lock);
  for (int i = 0; i < VLOCK_SLOTS; i++) n += lock->m_slots[i] != VLOCK_FREE;
  sy_spin_lock_unlock(&lock->m_slot_lock);
  return n;
}

void vlock_dump(C_VOLUME_LOCK* lock) {
  static const char* const names[] = {"", "DIRTY_READ", "READ", "DIRTY_WRITE", "WRITE"};
  int8_t copy[VLOCK_SLOTS];
  sy_spin_lock_lock(&lock->m_slot_lock);
  memcpy(copy, lock->m_slots, sizeof(copy));
  sy_spin_lock_unlock(&lock->m_slot_lock);
  for (int i = 0; i < VLOCK_SLOTS; i++)
    if (copy[i] >= VLOCK_DIRTY_READ && copy[i] <= VLOCK_WRITE) write_log_line(LOG_ERROR, "lock %d: %s\n", i, names[copy[i]]);
}
