// The call mark of a session: the number of calls inside it, which keeps
// idle reclaim away from a session that is busy however long its idle count
// says. Internal to the handle code and the export frame.
//
// Calls on one session never overlap (nested calls on the same thread
// excepted), so the mark has one writer at a time and is raised and lowered
// with plain relaxed stores; idle reclaim only reads it. Against reclaim the
// mark works as a handshake (src-ts/ts-hnd-fence.h): the call raises the mark
// and then reads the slot state; reclaim, under the pool lock, frees the
// slot provisionally and then reads the mark, and puts the slot back when a
// call is inside. At least one side sees the other. A call that met a
// provisional free settles the question under the pool lock, where
// reclaim's decision is complete (hnd_session_enter).
#ifndef SRC_TS_TS_HND_CALL_H
#define SRC_TS_TS_HND_CALL_H

#include <atomic>

#include "src-ts/ts-hnd-fence.h"
#include "src-ts/ts-hnd-pool.h"

// Raises the mark of the session named by handle when the slot is in use
// under the handle's generation, and clears its idle count: true with *out
// the record, or false with nothing changed (a stale handle, or a reclaim
// under way). The session pool holds C_SESSION records.
static inline bool hnd_call_enter(C_HANDLE_POOL* p, int handle, C_SESSION** out) {
  // The mark of another session is never written for a stale handle: its
  // own calls are the mark's one writer.
  C_SESSION* s;
  if (!hnd_pool_slot_as(p, handle, &s)) return false;
  std::atomic_ref<int> calls(s->calls);
  int n = calls.load(std::memory_order_relaxed);
  calls.store(n + 1, std::memory_order_relaxed);
  hnd_fence_light();
  // Reclaim may have freed the slot, or given it to another session, before
  // it could see the mark.
  const unsigned slot = (unsigned)handle & 0xFFFF;
  if (s->generation != (unsigned)handle >> 16 || !hnd_pool_slot_in_use(p, slot)) {
    calls.store(n, std::memory_order_relaxed);
    return false;
  }
  hnd_pool_clear_idle(p, (int)slot);
  *out = s;
  return true;
}

// Lowers the mark again; nothing when the slot has been given to another
// session since (its mark starts at 0).
static inline void hnd_call_leave(C_SESSION* s, int handle) {
  if (s->generation != (unsigned)handle >> 16) return;
  std::atomic_ref<int> calls(s->calls);
  int n = calls.load(std::memory_order_relaxed);
  if (n > 0) calls.store(n - 1, std::memory_order_relaxed);
}

#endif
