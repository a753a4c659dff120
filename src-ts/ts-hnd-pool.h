// The slot pool under the session, volume and table handles: fixed-size
// arrays of records, state bytes and idle counts, and the wait for a free
// slot. Internal to the handle code.
#ifndef SRC_TS_TS_HND_POOL_H
#define SRC_TS_TS_HND_POOL_H

#include <atomic>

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
  // A pool without records has no slots (hnd_pool_init, hnd_pool_free).
  if ((unsigned)i >= (unsigned)p->slot_count) return nullptr;
  return (char*)p->records + (size_t)i * p->record_size;
}

// Idle counts are relaxed atomics: lookups reset them, the decay adds to
// them with a compare-and-swap, so a reset is never lost and neither side
// needs the slot lock.
static inline void hnd_pool_clear_idle(C_HANDLE_POOL* p, int slot) {
  std::atomic_ref<int>(p->idle_counts[slot]).store(0, std::memory_order_relaxed);
}

// The record with its idle count cleared; null outside the pool.
static inline void* hnd_pool_touch(C_HANDLE_POOL* p, int slot) {
  void* r = hnd_pool_record(p, slot);
  if (r) hnd_pool_clear_idle(p, slot);
  return r;
}

// The record of the handle's slot in a pool of R records when the record
// carries the handle's generation: true with *out, else false with *out
// untouched; the slot's state is not looked at. The handle manager creates
// each of its pools for one record type (record_size == sizeof(R)), so the
// record's address needs no load of the size.
template <typename R>
static inline bool hnd_pool_slot_as(const C_HANDLE_POOL* p, int handle, R** out) {
  unsigned slot = (unsigned)handle & 0xFFFF;
  if (slot >= (unsigned)p->slot_count) return false;
  R* r = (R*)p->records + slot;
  if (r->generation != (unsigned)handle >> 16) return false;
  *out = r;
  return true;
}

// Whether a slot of the pool is in use, by a relaxed load without the pool
// lock: a caller that needs the state ordered against its own stores puts a
// fence before it.
static inline bool hnd_pool_slot_in_use(const C_HANDLE_POOL* p, unsigned slot) {
  return std::atomic_ref<uint8_t>(p->states[slot]).load(std::memory_order_relaxed) == HND_SLOT_IN_USE;
}

// The record of the handle's slot, when the slot is in use under the
// handle's generation: true with *out, else false with *out untouched. The
// idle count is left alone.
template <typename R>
static inline bool hnd_pool_live_as(const C_HANDLE_POOL* p, int handle, R** out) {
  R* r;
  if (!hnd_pool_slot_as(p, handle, &r) || !hnd_pool_slot_in_use(p, (unsigned)handle & 0xFFFF)) return false;
  *out = r;
  return true;
}

// The manager's next generation: 1 .. 65534, then 1 again.
int hnd_next_generation(C_HANDLE_MANAGER* m);

// In-use count under the pool lock.
int hnd_pool_in_use(C_HANDLE_POOL* p);

#endif
