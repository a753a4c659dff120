// The slot pool under the session, volume and table handles: fixed-size
// arrays of records, state bytes and idle counts, and the wait for a free
// slot. Internal to the handle code.
#ifndef SRC_TS_TS_HND_POOL_H
#define SRC_TS_TS_HND_POOL_H

#include "src-ts/ts-wsp.h"

// Creates a pool of n records of record_size bytes each, all zero, state
// free. 0, or -1 with the (C390)..(C393) texts; a failure leaves no pool.
int hnd_pool_init(char* msg, C_HANDLE_POOL* p, int n, size_t record_size);
void hnd_pool_free(C_HANDLE_POOL* p);

// Takes the free slot with the lowest number, waiting 100 ms between passes
// as often as the retry time allows: the slot, or -1 with "cannot allocate
// a handle.".
int hnd_pool_take_slot(char* msg, C_HANDLE_POOL* p, int retry_time);

// Releases an in-use slot under the pool lock; 0, or -1 when it was free.
int hnd_pool_release_slot(C_HANDLE_POOL* p, int slot);

// The record of slot i, null outside the pool.
static inline void* hnd_pool_record(C_HANDLE_POOL* p, int i) {
  if (i < 0 || i >= p->slot_count || !p->records) return nullptr;
  return (char*)p->records + (size_t)i * p->record_size;
}

// The record with its idle count cleared under the slot lock.
void* hnd_pool_touch(C_HANDLE_POOL* p, int slot);

// The manager's next generation: 1 .. 65534, then 1 again.
int hnd_next_generation(C_HANDLE_MANAGER* m);

// In-use count under the pool lock.
int hnd_pool_in_use(C_HANDLE_POOL* p);

#endif
