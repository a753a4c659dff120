// Slot pools of the handle manager.
#include "src-ts/ts-hnd-pool.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

#include "sys/sy-assert.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

// Working memory of the pools. The kernel heap takes this over when the
// workspace owns one.
static void* pool_alloc_zero(size_t n) { return calloc(1, n ? n : 1); }

// Also clears up a half-built pool, since free accepts null, and may run twice because the
// pointers are nulled.
void hnd_pool_free(C_HANDLE_POOL* p) {
  free(p->records);
  free(p->states);
  free(p->idle_counts);
  free(p->slot_locks);
  p->records = nullptr;
  p->states = nullptr;
  p->idle_counts = nullptr;
  p->slot_locks = nullptr;
  p->slot_count = 0;
  p->in_use = 0;
}

// Frees the old arrays first, so p must be zeroed or come from an earlier init, and a refused n
// still ends the old pool.
int hnd_pool_init(char* msg, C_HANDLE_POOL* p, int n, size_t record_size) {
  hnd_pool_free(p);
  // A handle keeps its slot in the low 16 bits, which bounds the count.
  if (n < 0 || n > 0xFFFF) return sy_msg(msg, "invalid handle count %d.", n);
  p->record_size = record_size;
  p->records = pool_alloc_zero(record_size * (size_t)n);
  if (!p->records) return sy_msg(msg, "insufficient working memory (C390).");
  p->states = (uint8_t*)pool_alloc_zero((size_t)n);
  if (!p->states) {
    hnd_pool_free(p);
    return sy_msg(msg, "insufficient working memory (C391).");
  }
  memset(p->states, HND_SLOT_FREE, (size_t)n);
  p->idle_counts = (int*)pool_alloc_zero(sizeof(int) * (size_t)n);
  if (!p->idle_counts) {
    hnd_pool_free(p);
    return sy_msg(msg, "insufficient working memory (C392).");
  }
  p->slot_locks = (T_WSP_SPIN*)pool_alloc_zero(sizeof(T_WSP_SPIN) * (size_t)n);
  if (!p->slot_locks) {
    hnd_pool_free(p);
    return sy_msg(msg, "insufficient working memory (C393).");
  }
  for (int i = 0; i < n; i++) wsp_spin_init(&p->slot_locks[i]);
  // Set only once all four arrays exist: after an earlier failure the count is still 0 and lookups
  // find no record.
  p->slot_count = n;
  p->in_use = 0;
  wsp_spin_init(&p->lock);
  return TS_OK;
}

int hnd_pool_take_slot(char* msg, C_HANDLE_POOL* p, int retry_time) {
  // Turns the retry time into a number of 100 ms sleeps, rounded up: 250000 gives 3 sleeps and so
  // 4 passes. Zero or less gives -1, which waits without limit.
  int allowed = retry_time > 0 ? (retry_time - 1) / 100000 + 1 : -1;
  // A pool without slots never gets one: waiting without limit would hang.
  if (p->slot_count == 0) allowed = 0;
  for (int waits = 0;; waits++) {
    wsp_spin_lock(&p->lock);
    for (int i = 0; i < p->slot_count; i++) {
      if (p->states[i] == HND_SLOT_FREE) {
        p->states[i] = HND_SLOT_IN_USE;
        p->idle_counts[i] = 0;
        p->in_use++;
        wsp_spin_unlock(&p->lock);
        return i;
      }
    }
    // The lock is dropped before the sleep, or no other thread could release a slot meanwhile.
    wsp_spin_unlock(&p->lock);
    if (allowed >= 0 && waits + 1 > allowed) return sy_msg(msg, "cannot allocate a handle.");
    sy_sleep_ms(100);
  }
}

int hnd_pool_release_slot(C_HANDLE_POOL* p, int slot) {
  if (slot < 0 || slot >= p->slot_count) return TS_FAILED;
  wsp_spin_lock(&p->lock);
  // Tested under the lock, so a second release of the same slot fails instead of lowering in_use
  // twice.
  if (p->states[slot] != HND_SLOT_IN_USE) {
    wsp_spin_unlock(&p->lock);
    return TS_FAILED;
  }
  p->states[slot] = HND_SLOT_FREE;
  p->idle_counts[slot] = 0;
  p->in_use--;
  wsp_spin_unlock(&p->lock);
  return TS_OK;
}

int hnd_next_generation(C_HANDLE_MANAGER* m) {
  m->generation++;
  // After 65534 the increment reaches 65535 and wraps to 1. Skipping 0 keeps the zeroed records of
  // a new pool from matching a handle that carries a generation.
  if (m->generation >= 65535) m->generation = 1;
  // 0 is no generation, and a handle keeps 16 bits of it.
  SY_ASSERT(m->generation >= 1 && m->generation < 65535);
  return m->generation;
}

int hnd_pool_in_use(C_HANDLE_POOL* p) {
  wsp_spin_lock(&p->lock);
  int n = p->in_use;
  wsp_spin_unlock(&p->lock);
  return n;
}
