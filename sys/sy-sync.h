// Spin locks, semaphores, signals and the task barrier of the engine files.
//
// A spin lock is one 32-bit word (0 free, 1 held) that kernel structures
// embed; it has no owner and no count, so it is not re-entrant and any
// thread may release it. It guards only a few in-memory field updates: it is
// never held across I/O, a module call or a wait of any kind, because a
// waiting thread spins (pause, then yield) instead of sleeping. Longer holds
// use C_SEMAPHORE or the kernel's waiting locks.
#ifndef SYS_SY_SYNC_H
#define SYS_SY_SYNC_H

#include <stdint.h>

// The spin-lock word. Zero-filled memory is a free lock.
typedef uint32_t T_SPIN_LOCK;
static_assert(sizeof(T_SPIN_LOCK) == 4, "structures embed the spin lock as a 32-bit word");

// Sets the word to 0 (free); returns its previous value. The wait time and
// the argument of the other two forms are not used (init2 returns 0).
int sy_spin_lock_init(T_SPIN_LOCK* word);
int sy_spin_lock_init_wait(T_SPIN_LOCK* word, int wait_time);
int sy_spin_lock_init2(T_SPIN_LOCK* word, int argument);

// Acquires the lock, spinning until it is free.
void sy_spin_lock_lock(T_SPIN_LOCK* word);

// Releases the lock; whatever was written under it is published.
void sy_spin_lock_unlock(T_SPIN_LOCK* word);

// 1 when the word is held, else 0: a hint only, stale as soon as it returns.
int sy_spin_lock_is_locked(const T_SPIN_LOCK* word);

// Takes the lock when it is free and returns 0; -1 at once when it is held.
int sy_spin_lock_try(T_SPIN_LOCK* word);

// Nothing to release; returns 0.
int sy_spin_lock_destroy(T_SPIN_LOCK* word);

// Lock and unlock of the spin lock that an object keeps as its first member.
void sy_obj_lock(void* object);
void sy_obj_unlock(void* object);

#endif
