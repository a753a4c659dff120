/*
 * Runs a master and its workers in lockstep over one master signal and one signal per worker. A
 * post blocks until its consume, so the workers' posts hold them until the master collects them,
 * and the master's single post holds it until the last worker arrives. The arrival count, guarded
 * by the spin lock, decides which worker consumes that post.
 */
#include "sys/sy-msg.h"
#include "sys/sy-sync.h"

#include <stdlib.h>
#include <string.h>

int sy_barrier_init(char* msg, C_TASK_BARRIER* barrier, int n) {
  memset(barrier, 0, sizeof *barrier);
  // Without a worker nobody would ever let the master's start signal go.
  if (n < 1) return sy_msg(msg, "invalid worker count %d of a task barrier.", n);
  sy_spin_lock_init(&barrier->lock);
  if (sy_signal_init(msg, &barrier->master) < 0) return -1;
  size_t bytes = sizeof(C_SIGNAL) * (size_t)n;
  barrier->workers = static_cast<C_SIGNAL*>(calloc((size_t)n, sizeof(C_SIGNAL)));
  if (barrier->workers == nullptr) {
    sy_barrier_finalize(barrier);
    return sy_msg(msg, "cannot allocate %d byte (C1929).", (int)bytes);
  }
  for (int i = 0; i < n; ++i) {
    if (sy_signal_init(msg, &barrier->workers[i]) < 0) {
      // Counts only the i signals already built, so that finalize closes no others.
      barrier->worker_count = i;
      sy_barrier_finalize(barrier);
      return -1;
    }
  }
  barrier->worker_count = n;
  barrier->arrivals = 0;
  return 0;
}

int sy_barrier_finalize(C_TASK_BARRIER* barrier) {
  sy_signal_finalize(&barrier->master);
  if (barrier->workers != nullptr) {
    for (int i = 0; i < barrier->worker_count; ++i) sy_signal_finalize(&barrier->workers[i]);
    free(barrier->workers);
    barrier->workers = nullptr;
  }
  barrier->worker_count = 0;
  return 0;
}

void sy_barrier_wait_workers(C_TASK_BARRIER* barrier) {
  for (int i = 0; i < barrier->worker_count; ++i) {
    sy_signal_wait_posted(&barrier->workers[i]);
    sy_signal_consume(&barrier->workers[i]);
  }
}

void sy_barrier_signal_master(C_TASK_BARRIER* barrier) { sy_signal_post(&barrier->master); }

void sy_barrier_wait_workers_reset(C_TASK_BARRIER* barrier) {
  // All reports must be in before the first is consumed, so no worker leaves its post early.
  for (int i = 0; i < barrier->worker_count; ++i) sy_signal_wait_posted(&barrier->workers[i]);
  for (int i = 0; i < barrier->worker_count; ++i) sy_signal_consume(&barrier->workers[i]);
  // The next arrivals need the master's next post, which comes after this reset.
  sy_spin_lock_lock(&barrier->lock);
  barrier->arrivals = 0;
  sy_spin_lock_unlock(&barrier->lock);
}

void sy_barrier_worker_signal_wait(C_TASK_BARRIER* barrier, int worker) {
  sy_signal_post(&barrier->workers[worker]);
  // Only looks at the post without consuming it, so that every worker can see it.
  sy_signal_wait_posted(&barrier->master);
}

void sy_barrier_worker_arrive(C_TASK_BARRIER* barrier, int) {
  sy_signal_wait_posted(&barrier->master);
  sy_spin_lock_lock(&barrier->lock);
  // Incremented and compared under the lock, so one worker alone is last: with 3 workers, the one
  // that makes the count 3.
  bool last = ++barrier->arrivals == barrier->worker_count;
  sy_spin_lock_unlock(&barrier->lock);
  if (last) sy_signal_consume(&barrier->master);
}

void sy_barrier_worker_signal(C_TASK_BARRIER* barrier, int worker) { sy_signal_post(&barrier->workers[worker]); }
