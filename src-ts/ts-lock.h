// Resource locks: the waiting locks that make caller threads wait for each
// other on one volume, storage file or index.
//
// - C_WAIT_LOCK: shared/exclusive with a holder count, for in-memory
//   structures (key-cache buckets, module state).
// - C_LOCK_SET: shared/exclusive recording up to 32 holders by session
//   number; storage files, indexes, posting lists and record stores carry one.
// - C_VOLUME_LOCK: the lock of a volume with four modes, 32 slots, priority
//   for writers and a wait limit.
//
// A request that cannot be granted gives the lock's spin lock back and
// sleeps before it tries again (the wait and set locks) or waits until a
// release wakes it (the volume lock); the spin lock is never held while
// sleeping.
// Every sleep and every wait limit goes through sys/sy-clock.h, so a limit
// is real waited time and tests may compress it.
//
// None of the locks knows which thread holds it: a holder that asks again
// in a conflicting way waits for itself.
#ifndef SRC_TS_TS_LOCK_H
#define SRC_TS_TS_LOCK_H

#include <stdint.h>

#include "sys/sy-sync.h"
#include "sys/sy-wake.h"

// ---- C_WAIT_LOCK ----------------------------------------------------------

// Wait policies of a C_WAIT_LOCK.
#define RWLOCK_WAIT_FOREVER (-1)
#define RWLOCK_NO_WAIT 0

struct C_WAIT_LOCK {
  int32_t m_policy;      // -1 wait without limit, 0 fail at once, > 0 microseconds for shared requests
  uint16_t m_exclusive;  // current holders hold it exclusively
  uint16_t m_count;      // holder count
  T_SPIN_LOCK m_spin;
};

// Policy -1, free, spin lock initialised.
void rwlock_init(C_WAIT_LOCK* lock);
void rwlock_destroy(C_WAIT_LOCK* lock);
// Takes the lock shared (exclusive 0) or exclusive. 0, or -1 with
// "resources not available temporarily." (policy 0) or "resources not
// available too long time." (a shared request past a positive policy).
// Exclusive requests under a positive policy wait without limit.
int rwlock_acquire(C_WAIT_LOCK* lock, char* msg, int exclusive);
// Gives one hold back.
void rwlock_release(C_WAIT_LOCK* lock);

// ---- C_LOCK_SET -----------------------------------------------------------

#define LOCKSET_SLOTS 32
// The wait limit meaning "no limit".
#define LOCKSET_NO_LIMIT 2147483647

struct C_LOCK_SET {
  int32_t m_holders[LOCKSET_SLOTS];  // session numbers, 0 = free slot
  int8_t m_modes[LOCKSET_SLOTS];     // 0 none, 1 shared, 2 exclusive
  T_SPIN_LOCK m_spin;
};

void lockset_init(C_LOCK_SET* set);
void lockset_destroy(C_LOCK_SET* set);
// Takes a slot for the session (never 0), shared or exclusive. A shared
// request that has waited wait_s seconds fails with "resources not
// available." in the session's message buffer; LOCKSET_NO_LIMIT waits
// without limit. Exclusive requests wait without limit whatever wait_s says.
int lockset_acquire(C_LOCK_SET* set, int32_t session, int exclusive, int32_t wait_s);
// Frees the first slot the session holds; nothing when it holds none.
void lockset_release(C_LOCK_SET* set, int32_t session);

// ---- C_VOLUME_LOCK --------------------------------------------------------

#define VLOCK_SLOTS 32
// Slot modes.
#define VLOCK_FREE 0
#define VLOCK_DIRTY_READ 1
#define VLOCK_READ 2
#define VLOCK_DIRTY_WRITE 3
#define VLOCK_WRITE 4

// A handle: slot + 1 in bits 0-7, the write flag in bits 8-15, the dirty
// flag in bits 16-23; 0 in bits 0-7 holds nothing.
#define VLOCK_HANDLE(slot, w, d) ((int32_t)(((d) << 16) | ((w) << 8) | ((slot) + 1)))

// Every field below m_wait_limit changes under m_slot_lock only, so that a
// request sees the slots, the announced writer and the phase at one moment.
//
// Invariants:
// - at most one write request is announced (m_intent 1, its mode in
//   m_intent_mode) and it is not yet granted; new READ requests, and
//   DIRTY_READ requests when the announced mode excludes them, wait behind
//   it (writers go first when they arrive while readers hold the lock);
// - when a slot held in a write mode is freed or shared for its commit
//   (vlock_share_commit), m_phase moves on and every
//   read request waiting at that moment is passed (m_passed counts those
//   not yet granted): a passed reader ignores the announced writer, and no
//   writer is granted while m_passed > 0, so a reader waits behind at most
//   one write hold (phase-fair);
// - a waiter waits on m_wake, which every change that could let a waiter in
//   bumps; m_sleepers counts the waiters, so that a release wakes only when
//   somebody waits.
struct C_VOLUME_LOCK {
  int8_t m_slots[VLOCK_SLOTS];  // VLOCK_* modes
  int32_t m_wait_limit;         // microseconds; -1 no limit; 0 fail at once
  T_SPIN_LOCK m_slot_lock;      // over every field below
  int32_t m_intent;             // 1 while a write request is announced and not granted
  int32_t m_intent_mode;        // the announced request's mode
  uint32_t m_phase;             // moves on whenever a write hold ends
  int32_t m_readers_waiting;    // read requests waiting now
  int32_t m_passed;             // readers passed by the last write hold's end, not yet granted
  int32_t m_sleepers;           // threads waiting on m_wake
  int32_t m_committing;         // write holds shared for their commit (slots in READ)
  int64_t m_yielded_at;         // clock microseconds of a reader's last yield beside one
  T_WAKE_WORD m_wake;
  // The thread each held slot was granted to (a token of that thread, null
  // for a free slot): only so that a caller about to wait for the lock can
  // tell that it would wait for itself (vlock_held_by_caller).
  const void* m_owners[VLOCK_SLOTS];
};

// All slots free, no intent; the volume passes VOLUME_WAIT_TIME x 1000000.
void vlock_init(C_VOLUME_LOCK* lock, int32_t wait_limit_us);
void vlock_destroy(C_VOLUME_LOCK* lock);
// Grants a slot in the mode the flags give (write and dirty: DIRTY_WRITE;
// write: WRITE; dirty: DIRTY_READ; neither: READ) and returns its handle.
// Write requests announce themselves so that new requests wait behind them,
// and wait without limit; readers that were waiting when a write hold ends
// go before the next writer. A waiter sleeps until a release wakes it. A
// read request that has waited the wait limit
// fails with "volume busy (resources not available %d,%d,%d)." (write flag,
// microseconds waited, limit), the held slots and the text in the log; with
// a limit of 0 any request fails at its first conflict with "volume busy
// (resources not available %d,%d)." (write flag, limit). A failed request
// leaves the lock as it found it.
int vlock_acquire(C_VOLUME_LOCK* lock, char* msg, int write, int dirty, int32_t* handle);
// Frees the handle's slot and returns it; -1 for a handle that holds none.
int vlock_release(C_VOLUME_LOCK* lock, int32_t handle);
// Raises the DIRTY_WRITE slot of handle to WRITE, then waits until it is
// the only held slot; *out becomes the write handle of that slot. A handle
// in another mode changes nothing and *out is left alone; but a write
// handle whose hold vlock_share_commit ended is raised the same way, from
// READ. Always 0.
int vlock_upgrade(C_VOLUME_LOCK* lock, int32_t handle, int32_t* out);
// The same, waiting at most limit_us microseconds (-1: no limit) for the
// other holders to leave: -10 when they stay, the slot back in the mode it
// had and *out left alone.
int vlock_upgrade_within(C_VOLUME_LOCK* lock, int32_t handle, int32_t* out, int64_t limit_us);
// Ends the write hold of a WRITE or DIRTY_WRITE handle but keeps its slot,
// in READ: the holder has made every change its transaction makes and
// only forces them to stable storage now, so readers may come in beside
// it, but no writer until it releases. The readers waiting now are passed
// as by the release of a write hold (phase-fair). The handle stays a write
// handle (vlock_upgrade raises it again should the commit fail). A handle
// in another mode changes nothing.
void vlock_share_commit(C_VOLUME_LOCK* lock, int32_t handle);
// The write holds that ended while the calling thread's last read request
// waited in the lock's queue (0 for one granted at once), whether it was
// granted or gave up: the phase-fair promise keeps it at 1 or less, however
// late the thread was scheduled before or after its request. For tests and
// diagnosis.
int vlock_last_read_passes(void);
// Number of held slots.
int vlock_held_count(C_VOLUME_LOCK* lock);
// 1 when a slot is held by a request made on the calling thread: a write
// request from it would wait for ever.
int vlock_held_by_caller(C_VOLUME_LOCK* lock);
// Writes one line per held slot to the kernel log at ERROR level.
void vlock_dump(C_VOLUME_LOCK* lock);
// 1 when a request in mode `requested` may be granted beside a slot held in
// mode `held`.
int vlock_compatible(int requested, int held);

#endif
