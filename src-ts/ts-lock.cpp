// Resource locks. Every wait measures its time on the kernel clock, so that
// a limit is honoured in waited time however long each try takes, and a
// waiter leaves the processor to the holder it waits for: the wait and set
// locks sleep between tries, the volume lock's waiters sleep until a release
// wakes them, so that a search beside a busy writer gets in as soon as the
// writer's hold ends instead of after a sleep step. A writer's hold ends
// when its commit has made its last change (vlock_share_commit): the forces
// that follow, most of a small commit's time, keep writers out but not
// readers.
#include "src-ts/ts-lock.h"

#include <sched.h>
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-assert.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

// _BUSY_WAIT_TIME in microseconds: the sleep between tries of a wait lock
// that waits without limit; 0 or less lets the back-off choose.
static int64_t lock_busy_wait_us(void) { return conf_live(ts_conf()->busy_wait_time); }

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
      return TS_OK;
    }
    if (lock->m_exclusive == 0 && x == 0 && lock->m_count < UINT16_MAX) {
      lock->m_count++;
      sy_spin_lock_unlock(&lock->m_spin);
      return TS_OK;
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
    if (granted) return TS_OK;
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
  lock->m_intent_mode = VLOCK_FREE;
  lock->m_phase = 0;
  lock->m_readers_waiting = 0;
  lock->m_passed = 0;
  lock->m_sleepers = 0;
  lock->m_wake = 0;
  lock->m_committing = 0;
  lock->m_yielded_at = 0;
  for (int i = 0; i < VLOCK_SLOTS; i++) lock->m_owners[i] = nullptr;
  sy_spin_lock_init(&lock->m_slot_lock);
}

void vlock_destroy(C_VOLUME_LOCK* lock) { sy_spin_lock_destroy(&lock->m_slot_lock); }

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

// A token of the calling thread: the address of a thread-local byte.
static const void* vlock_thread_token(void) {
  static thread_local char token;
  return &token;
}

// Gives the slot to the request. Slot lock held.
static void vlock_grant(C_VOLUME_LOCK* lock, int slot, int mode) {
  lock->m_slots[slot] = (int8_t)mode;
  lock->m_owners[slot] = vlock_thread_token();
}

// Marks a change that may let a waiter in; answers whether anybody waits,
// for the wake after the slot lock is given back. Slot lock held.
static bool vlock_changed(C_VOLUME_LOCK* lock) {
  sy_wake_bump(&lock->m_wake);
  return lock->m_sleepers > 0;
}

// Gives the slot lock back and waits for a change, at most until deadline
// (clock microseconds; < 0 none); the slot lock is held again on return.
static void vlock_wait(C_VOLUME_LOCK* lock, int64_t deadline) {
  uint32_t seen = sy_wake_read(&lock->m_wake);
  lock->m_sleepers++;
  sy_spin_lock_unlock(&lock->m_slot_lock);
  int64_t left = deadline < 0 ? -1 : deadline - sy_clock_us();
  if (deadline < 0 || left > 0) sy_wake_wait(&lock->m_wake, seen, left);
  sy_spin_lock_lock(&lock->m_slot_lock);
  lock->m_sleepers--;
}

static void vlock_set_intent(C_VOLUME_LOCK* lock, int32_t on, int mode) {
  __atomic_store_n(&lock->m_intent, on, __ATOMIC_RELAXED);
  lock->m_intent_mode = on ? mode : VLOCK_FREE;
}

static int vlock_timeout(C_VOLUME_LOCK* lock, char* msg, int w, int64_t waited_us) {
  vlock_dump(lock);
  sy_msg(msg, "volume busy (resources not available %d,%d,%d).", w, (int)waited_us, lock->m_wait_limit);
  write_log_line(LOG_ERROR, "%s\n", msg != nullptr ? msg : "volume busy");
  return TS_FAILED;
}

static int vlock_refuse(C_VOLUME_LOCK* lock, char* msg, int w) {
  sy_msg(msg, "volume busy (resources not available %d,%d).", w, lock->m_wait_limit);
  write_log_line(LOG_ERROR, "%s\n", msg != nullptr ? msg : "volume busy");
  return TS_FAILED;
}

// A read request's place among the waiters.
struct VlockReader {
  bool waiting = false;
  uint32_t phase = 0;  // m_phase when it began to wait
};

static thread_local int t_last_read_passes = 0;

int vlock_last_read_passes(void) { return t_last_read_passes; }

// Takes a waiting reader off the waiters; answers whether a writer may now
// be let in. Slot lock held.
static bool vlock_reader_leaves(C_VOLUME_LOCK* lock, VlockReader* r) {
  t_last_read_passes = r->waiting ? (int)(lock->m_phase - r->phase) : 0;
  if (!r->waiting) return false;
  r->waiting = false;
  lock->m_readers_waiting--;
  if (r->phase != lock->m_phase && lock->m_passed > 0) return --lock->m_passed == 0 && vlock_changed(lock);
  return false;
}

// How often the readers that come in beside a shared commit give the
// processor away, in clock microseconds.
static const int64_t k_vlock_yield_every_us = 100;

// A writer forcing its commit needs the processor for a moment after each
// force, while readers that came in beside it may keep every processor
// busy; so one of them gives its processor away now and then, and the
// writer waits for it about that long at most after a force, whatever the
// machine's scheduler would make it wait behind them. Not at every
// request: each yield to another reader costs a switch. Slot lock held.
static bool vlock_yield_due(C_VOLUME_LOCK* lock) {
  const int64_t now = sy_clock_us();
  if (now - lock->m_yielded_at < k_vlock_yield_every_us) return false;
  lock->m_yielded_at = now;
  return true;
}

// A read request: granted when the held slots allow it and no announced
// writer goes first. Slot lock held on entry and given back on return.
static int vlock_acquire_read(C_VOLUME_LOCK* lock, char* msg, int mode, int d, int32_t* handle) {
  const int32_t limit = lock->m_wait_limit;
  const int64_t start = sy_clock_us();
  const int64_t deadline = limit > 0 ? start + limit : -1;
  VlockReader r;
  for (;;) {
    const bool passed = r.waiting && r.phase != lock->m_phase;
    // DIRTY_READ does not wait for a writer it could be granted beside.
    const bool behind_writer = lock->m_intent != 0 && !passed &&
                               !(mode == VLOCK_DIRTY_READ && vlock_compatible(mode, lock->m_intent_mode));
    int slot = behind_writer ? -1 : vlock_find_slot(lock, mode);
    if (slot >= 0) {
      vlock_grant(lock, slot, mode);
      bool wake = vlock_reader_leaves(lock, &r);
      const bool yield = lock->m_committing > 0 && vlock_yield_due(lock);
      sy_spin_lock_unlock(&lock->m_slot_lock);
      if (wake) sy_wake_all(&lock->m_wake);
      *handle = VLOCK_HANDLE(slot, 0, d);
      if (yield) sched_yield();
      return TS_OK;
    }
    int64_t now = limit > 0 ? sy_clock_us() : 0;
    if (limit == 0 || (deadline >= 0 && now >= deadline)) {
      bool wake = vlock_reader_leaves(lock, &r);
      sy_spin_lock_unlock(&lock->m_slot_lock);
      if (wake) sy_wake_all(&lock->m_wake);
      return limit == 0 ? vlock_refuse(lock, msg, 0) : vlock_timeout(lock, msg, 0, now - start);
    }
    if (!r.waiting) {
      r.waiting = true;
      r.phase = lock->m_phase;
      lock->m_readers_waiting++;
    }
    vlock_wait(lock, deadline);
  }
}

// A write request: announces itself, then is granted once the held slots
// allow it and every reader passed by the last write hold is in. Writers
// wait without limit. Slot lock held on entry and given back on return.
static int vlock_acquire_write(C_VOLUME_LOCK* lock, char* msg, int mode, int d, int32_t* handle) {
  bool announced = false;
  for (;;) {
    if (!announced && lock->m_intent == 0) {
      vlock_set_intent(lock, 1, mode);
      announced = true;
    }
    int slot = announced && lock->m_passed == 0 ? vlock_find_slot(lock, mode) : -1;
    if (slot >= 0) {
      vlock_grant(lock, slot, mode);
      // The next writer may announce itself.
      vlock_set_intent(lock, 0, mode);
      bool wake = vlock_changed(lock);
      sy_spin_lock_unlock(&lock->m_slot_lock);
      if (wake) sy_wake_all(&lock->m_wake);
      *handle = VLOCK_HANDLE(slot, 1, d);
      return TS_OK;
    }
    if (lock->m_wait_limit == 0) {
      bool wake = false;
      if (announced) {
        vlock_set_intent(lock, 0, mode);
        wake = vlock_changed(lock);
      }
      sy_spin_lock_unlock(&lock->m_slot_lock);
      if (wake) sy_wake_all(&lock->m_wake);
      return vlock_refuse(lock, msg, 1);
    }
    vlock_wait(lock, -1);
  }
}

int vlock_acquire(C_VOLUME_LOCK* lock, char* msg, int write, int dirty, int32_t* handle) {
  const int w = write ? 1 : 0, d = dirty ? 1 : 0;
  const int mode = w ? (d ? VLOCK_DIRTY_WRITE : VLOCK_WRITE) : (d ? VLOCK_DIRTY_READ : VLOCK_READ);
  sy_spin_lock_lock(&lock->m_slot_lock);
  return w ? vlock_acquire_write(lock, msg, mode, d, handle) : vlock_acquire_read(lock, msg, mode, d, handle);
}

// A write hold ends: the readers waiting now go before the next writer.
// Slot lock held.
static void vlock_write_hold_ends(C_VOLUME_LOCK* lock) {
  lock->m_phase++;
  lock->m_passed = lock->m_readers_waiting;
}

int vlock_release(C_VOLUME_LOCK* lock, int32_t handle) {
  int slot = (handle & 255) - 1;
  if (slot < 0 || slot >= VLOCK_SLOTS) return TS_FAILED;
  sy_spin_lock_lock(&lock->m_slot_lock);
  int8_t mode = lock->m_slots[slot];
  // Only a held slot is released: a handle given back twice would free
  // a slot another holder has taken since.
  SY_ASSERT(mode != VLOCK_FREE);
  lock->m_slots[slot] = VLOCK_FREE;
  lock->m_owners[slot] = nullptr;
  if (mode == VLOCK_WRITE || mode == VLOCK_DIRTY_WRITE) vlock_write_hold_ends(lock);
  if (mode == VLOCK_READ && (handle >> 8 & 255) != 0) {
    SY_ASSERT(lock->m_committing > 0);
    lock->m_committing--;
  }
  bool wake = vlock_changed(lock);
  sy_spin_lock_unlock(&lock->m_slot_lock);
  if (wake) sy_wake_all(&lock->m_wake);
  return slot;
}

void vlock_share_commit(C_VOLUME_LOCK* lock, int32_t handle) {
  int slot = (handle & 255) - 1;
  if (slot < 0 || slot >= VLOCK_SLOTS || (handle >> 8 & 255) == 0) return;
  sy_spin_lock_lock(&lock->m_slot_lock);
  int8_t mode = lock->m_slots[slot];
  bool wake = false;
  if (mode == VLOCK_WRITE || mode == VLOCK_DIRTY_WRITE) {
    // READ keeps every writer out, as the held write mode did, and lets
    // both kinds of reader in.
    lock->m_slots[slot] = VLOCK_READ;
    lock->m_committing++;
    vlock_write_hold_ends(lock);
    wake = vlock_changed(lock);
  }
  sy_spin_lock_unlock(&lock->m_slot_lock);
  if (wake) sy_wake_all(&lock->m_wake);
}

int vlock_upgrade(C_VOLUME_LOCK* lock, int32_t handle, int32_t* out) {
  return vlock_upgrade_within(lock, handle, out, -1);
}

static bool vlock_alone(C_VOLUME_LOCK* lock, int slot) {
  for (int i = 0; i < VLOCK_SLOTS; i++)
    if (i != slot && lock->m_slots[i] != VLOCK_FREE) return false;
  return true;
}

int vlock_upgrade_within(C_VOLUME_LOCK* lock, int32_t handle, int32_t* out, int64_t limit_us) {
  int slot = (handle & 255) - 1;
  if (slot < 0 || slot >= VLOCK_SLOTS) return TS_OK;
  const int64_t deadline = limit_us >= 0 ? sy_clock_us() + limit_us : -1;
  sy_spin_lock_lock(&lock->m_slot_lock);
  const int8_t had = lock->m_slots[slot];
  // A write handle in READ is a writer that shared its commit.
  const bool shared_commit = had == VLOCK_READ && (handle >> 8 & 255) != 0;
  if (had != VLOCK_DIRTY_WRITE && !shared_commit) {
    sy_spin_lock_unlock(&lock->m_slot_lock);
    return TS_OK;
  }
  lock->m_slots[slot] = VLOCK_WRITE;
  if (shared_commit) lock->m_committing--;
  while (!vlock_alone(lock, slot)) {
    if (deadline >= 0 && sy_clock_us() >= deadline) {
      // Back to the mode the holder had, so that the readers it waited for
      // keep their slots and the caller may try again.
      lock->m_slots[slot] = had;
      if (shared_commit) lock->m_committing++;
      bool wake = vlock_changed(lock);
      sy_spin_lock_unlock(&lock->m_slot_lock);
      if (wake) sy_wake_all(&lock->m_wake);
      return TS_TIMED_OUT;
    }
    vlock_wait(lock, deadline);
  }
  sy_spin_lock_unlock(&lock->m_slot_lock);
  *out = VLOCK_HANDLE(slot, 1, 0);
  return TS_OK;
}

int vlock_held_count(C_VOLUME_LOCK* lock) {
  int n = 0;
  sy_spin_lock_lock(&lock->m_slot_lock);
  for (int i = 0; i < VLOCK_SLOTS; i++) n += lock->m_slots[i] != VLOCK_FREE;
  sy_spin_lock_unlock(&lock->m_slot_lock);
  return n;
}

int vlock_held_by_caller(C_VOLUME_LOCK* lock) {
  const void* me = vlock_thread_token();
  int held = 0;
  sy_spin_lock_lock(&lock->m_slot_lock);
  for (int i = 0; i < VLOCK_SLOTS && !held; i++) held = lock->m_slots[i] != VLOCK_FREE && lock->m_owners[i] == me;
  sy_spin_lock_unlock(&lock->m_slot_lock);
  return held;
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
