// The instance slot pool: up to 16 busy flags from which a module adapter
// takes an instance index for the length of one call into its module, so
// that at most count calls run in a module at once.
//
// The scan for a free flag runs under the pool's spin lock; release writes
// one flag (a relaxed atomic) without it. A caller that finds every index
// busy sleeps 1 ms and scans again.
//
// Draining gives one caller exclusive use of the module: while the draining
// mark is set no index is handed out, and the drainer waits until every
// index is back. The mark, not the spin lock, keeps callers out, so no spin
// lock is held across the wait or the work done while drained; the mark is
// set and cleared under the spin lock, so the work done while drained is
// seen by every caller that takes an index afterwards.
#ifndef SRC_TS_TS_PROBE_SLOT_H
#define SRC_TS_TS_PROBE_SLOT_H

#include <atomic>
#include <stdint.h>

#include "sys/sy-sync.h"

#define SLOT_POOL_MAX 16

struct C_SLOT_POOL {
  int count;  // as given; indexes below min(count, 16) are offered
  std::atomic<uint8_t> busy[SLOT_POOL_MAX];
  std::atomic<uint8_t> draining;  // set between drain and undrain
  T_SPIN_LOCK lock;
};

// A pool of count indexes, all free. A count above 16 acts as 16; one
// below 1 acts as 1, so that acquire can never wait for ever on an empty
// pool.
void slot_pool_init(C_SLOT_POOL* p, int count);
void slot_pool_destroy(C_SLOT_POOL* p);
// The capped count.
int slot_pool_count(const C_SLOT_POOL* p);
// Takes the lowest free index, waiting while all are busy.
void slot_pool_acquire(C_SLOT_POOL* p, int* index);
// Gives an index back; an index outside the pool is ignored.
void slot_pool_release(C_SLOT_POOL* p, int index);
// Stops handing out indexes and waits, 100 ms between checks, until none of
// the 16 is taken. One drainer at a time: the adapter's own lock sees to it.
void slot_pool_drain(C_SLOT_POOL* p);
// Hands out indexes again.
void slot_pool_undrain(C_SLOT_POOL* p);

#endif
