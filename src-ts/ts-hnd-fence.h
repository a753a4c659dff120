// The two halves of the handshake between a call entering a session and
// idle reclaim freeing it. The call side stores its call mark and then loads
// the slot state; reclaim stores the state and then loads the mark. Either
// side must see the other's store, which takes a full barrier between store
// and load on both sides.
//
// The call side runs on every export, reclaim only when a pool is full, so
// the cost is put on reclaim: once the process is registered for expedited
// membarrier, hnd_fence_heavy makes every running thread of the process pass
// a full barrier, and hnd_fence_light on the call side only has to keep the
// compiler from reordering. Without membarrier both sides use an ordinary
// sequentially consistent fence.
//
// Invariant: hnd_fence_init runs before any handle exists (pool creation), so
// a call that took the light path always meets a reclaim that takes the heavy
// one.
#ifndef SRC_TS_TS_HND_FENCE_H
#define SRC_TS_TS_HND_FENCE_H

#include <atomic>

extern std::atomic<bool> g_hnd_fence_asymmetric;

// A full barrier. ThreadSanitizer has no fences; there a sequentially
// consistent read-modify-write, a full barrier on this platform, stands in,
// and the process is never registered for membarrier.
static inline void hnd_fence_full(void) {
#if defined(__SANITIZE_THREAD__)
  static std::atomic<int> word{0};
  word.fetch_add(0, std::memory_order_seq_cst);
#else
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

// Registers the process for expedited membarrier once; harmless again.
void hnd_fence_init(void);

static inline void hnd_fence_light(void) {
  if (g_hnd_fence_asymmetric.load(std::memory_order_relaxed))
    std::atomic_signal_fence(std::memory_order_seq_cst);
  else
    hnd_fence_full();
}

void hnd_fence_heavy(void);

#endif
