// The allocate and free functions an adapter hands to its module's
// override entry, so that the module allocates from a kernel heap.
//
// The module takes plain function pointers with no context, so the heap
// lives in a process-wide slot: one slot per adapter (one per Tag, which
// also names the adapter as the owner of every block in the heap's
// records). The slot is set before the functions are handed over and is
// read on every call; with no heap set an allocation answers null and a
// free does nothing.
#ifndef SRC_TS_TS_MOD_HEAP_H
#define SRC_TS_TS_MOD_HEAP_H

#include <stddef.h>

#include <atomic>

#include "sys/sy-heap.h"

template <const char* Tag>
struct T_MODULE_HEAP {
  static inline std::atomic<C_PAGE_HEAP*> heap{nullptr};

  static void set(C_PAGE_HEAP* h) { heap.store(h, std::memory_order_release); }

  static void* alloc(size_t n) {
    C_PAGE_HEAP* h = heap.load(std::memory_order_acquire);
    return h ? sy_heap_alloc(h, Tag, __LINE__, n, nullptr) : nullptr;
  }

  static void free(void* p) {
    C_PAGE_HEAP* h = heap.load(std::memory_order_acquire);
    if (h && p) sy_heap_free(h, p);
  }
};

#endif
