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

// Releases the lock; whatever was written under it is published. Inline,
// as the try below: the buffer cache takes and gives back a partition's
// lock on every fix without a call.
inline void sy_spin_lock_unlock(T_SPIN_LOCK* word) { __atomic_store_n(word, 0u, __ATOMIC_RELEASE); }

// 1 when the word is held, else 0: a hint only, stale as soon as it returns.
int sy_spin_lock_is_locked(const T_SPIN_LOCK* word);

// Takes the lock when it is free and returns 0; -1 at once when it is held.
inline int sy_spin_lock_try(T_SPIN_LOCK* word) {
  if (__atomic_load_n(word, __ATOMIC_RELAXED) != 0) return -1;
  return __atomic_exchange_n(word, 1u, __ATOMIC_ACQUIRE) == 0 ? 0 : -1;
}

// Nothing to release; returns 0.
int sy_spin_lock_destroy(T_SPIN_LOCK* word);

// Lock and unlock of the spin lock that an object keeps as its first member.
void sy_obj_lock(void* object);
void sy_obj_unlock(void* object);

// C_SEMAPHORE: a binary semaphore (initial count 1, maximum 1) that any
// thread may release; used as a mutex and as the turnstile of C_SIGNAL.
// handle is null when closed.
struct C_SEMAPHORE {
  void* handle;
};

// Creates the semaphore, available. "cannot create a mutex object." and -1
// when the system refuses; 0.
int sy_semaphore_create(char* msg, C_SEMAPHORE* semaphore);

// Closes it when open and sets the handle to null; 0. No thread may be
// waiting on it.
int sy_semaphore_close(C_SEMAPHORE* semaphore);

// Takes the semaphore, waiting without limit; 0, or -1 when it is closed.
int sy_semaphore_wait(C_SEMAPHORE* semaphore);

// Takes the semaphore, waiting at most 100 clock milliseconds; 0, or -1 when
// the wait timed out or the semaphore is closed.
int sy_semaphore_wait_100ms(C_SEMAPHORE* semaphore);

// Makes the semaphore available; releasing an available one changes nothing.
void sy_semaphore_release(C_SEMAPHORE* semaphore);

// C_SIGNAL: a counted rendezvous between one posting and one consuming
// thread. A post and its consume return only together, so neither side runs
// ahead of the other by more than one post. The post counter is read and
// written under the spin lock.
struct C_SIGNAL {
  C_SEMAPHORE semaphore;
  T_SPIN_LOCK lock;
  int32_t posts;
};

// Clears the record and creates its semaphore (its message and -1 on
// failure); 0.
int sy_signal_init(char* msg, C_SIGNAL* signal);

// Closes the semaphore and frees the spin lock; 0.
int sy_signal_finalize(C_SIGNAL* signal);

// The posting side: returns once the consumer has taken this post.
void sy_signal_post(C_SIGNAL* signal);

// The consuming side: returns once a post has been taken.
void sy_signal_consume(C_SIGNAL* signal);

// Returns once the post counter is above 0, polling with growing sleeps of
// 20, 30, ... up to 100 clock milliseconds.
void sy_signal_wait_posted(C_SIGNAL* signal);

// The sleep, in clock milliseconds, after the pass-th (from 1) look at the
// post counter in sy_signal_wait_posted.
int64_t sy_signal_poll_sleep_ms(int pass);

// C_TASK_BARRIER: the step-by-step rendezvous of a master task and n worker
// tasks. One cycle: each worker calls sy_barrier_worker_signal_wait; the
// master calls sy_barrier_wait_workers and then sy_barrier_signal_master,
// which returns after the last sy_barrier_worker_arrive; each worker does its
// share and calls sy_barrier_worker_signal; the master ends the cycle with
// sy_barrier_wait_workers_reset. A barrier is reused cycle after cycle.
struct C_TASK_BARRIER {
  C_SIGNAL master;
  C_SIGNAL* workers;  // worker_count signals, owned by the barrier
  T_SPIN_LOCK lock;   // guards arrivals
  int32_t arrivals;
  int32_t worker_count;
};

// Builds a barrier for n workers (n >= 1). "cannot allocate %d byte
// (C1929)." with the worker array's size, or a signal's message, and -1 on
// failure, with everything built so far released; 0.
int sy_barrier_init(char* msg, C_TASK_BARRIER* barrier, int n);

// Releases the signals and the worker array; 0.
int sy_barrier_finalize(C_TASK_BARRIER* barrier);

// Master: collects every worker's announcement, in worker order.
void sy_barrier_wait_workers(C_TASK_BARRIER* barrier);

// Master: posts the start signal; returns once the last worker has arrived.
void sy_barrier_signal_master(C_TASK_BARRIER* barrier);

// Master: waits for every worker's end-of-share report, takes them all and
// clears the arrivals for the next cycle.
void sy_barrier_wait_workers_reset(C_TASK_BARRIER* barrier);

// Worker i: announces itself and waits for the master's start signal.
void sy_barrier_worker_signal_wait(C_TASK_BARRIER* barrier, int worker);

// Worker i: arrives at the start; the last arrival lets the master go on.
void sy_barrier_worker_arrive(C_TASK_BARRIER* barrier, int worker);

// Worker i: reports the end of its share; returns once the master took it.
void sy_barrier_worker_signal(C_TASK_BARRIER* barrier, int worker);

#endif
