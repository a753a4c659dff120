// mardok_array: the keyword library's growable array of fixed-size
// elements on a block list (C_MBL). Its allocations are multiples of 16
// bytes, so arrays of records holding pointers stay aligned on a list
// whose other allocations are multiples of 8 (mardok_alloc). Growing rounds the wanted count up to a
// multiple of 16 and moves the data (sy_mbl_realloc); nothing is freed one
// by one: the list's owner empties the list. A failed grow gives -8 and
// leaves the array as it was.
#ifndef KEYWORDS_MK_ARRAY_H
#define KEYWORDS_MK_ARRAY_H

#include <stdint.h>

#include "sys/sy-buf-mbl.h"

struct mardok_array {
  void* data;
  int32_t capacity;  // elements
  int32_t count;
  int32_t elem_size;
  C_MBL* mbl;
};

// Binds an empty array of elem_size-byte elements to a list. Inline: every
// token, morpheme and candidate binds one or more.
static inline void mardok_array_attach(mardok_array* a, C_MBL* mbl, int32_t elem_size) {
  a->data = nullptr;
  a->capacity = 0;
  a->count = 0;
  a->elem_size = elem_size;
  a->mbl = mbl;
}
// sy_mbl_alloc with its commonest case inline: the list's first buffer
// exists and has room (the first buffer with room is the one sy_mbl_alloc
// takes, so the result is the same); any other case is sy_mbl_alloc's.
// Called for nearly every token, term and array of a call.
static inline void* mardok_block_alloc(C_MBL* mbl, int32_t n) {
  if (n >= 0 && n <= mbl->buffer_size - 3 && mbl->max_n_mcb > 0) {
    int32_t m = (n + 3) & ~3;
    C_MCB* c = &mbl->m_mcb[0];
    if (c->head != nullptr && c->free_size >= m) {
      mbl->last_used = 0;
      c->prev = c->curr;
      c->curr += m;
      c->free_size -= m;
      return c->prev;
    }
  }
  return sy_mbl_alloc(mbl, n);
}

// Grows the array to hold at least n elements (n above its capacity). 0,
// or -8.
int mardok_array_grow(mardok_array* a, int32_t n);
// Capacity for at least n elements. 0, or -8. Inline, as it is called for
// nearly every element added and mostly finds the room there; so is an
// empty array's first allocation when the list's first buffer has room (the
// commonest growth by far: every morpheme text, token and candidate list
// starts empty), which takes the same bytes mardok_array_grow would.
static inline int mardok_array_reserve(mardok_array* a, int32_t n) {
  if (n <= a->capacity) return 0;
  // Bounds that keep the byte count far below the largest allocation, so
  // that only mardok_array_grow needs its overflow check.
  if (a->data == nullptr && n > 0 && n <= (1 << 20) && a->elem_size <= 1024) {
    int32_t want = (n + 15) / 16 * 16;
    void* p = mardok_block_alloc(a->mbl, want * a->elem_size);
    if (p == nullptr) return -8;
    a->data = p;
    a->capacity = want;
    return 0;
  }
  return mardok_array_grow(a, n);
}
// n bytes from the list, rounded up to a multiple of 8 so that every
// allocation of a list used only through this and the arrays (whose sizes
// are multiples of 16) starts 8-byte aligned. Null when there is no room.
static inline void* mardok_alloc(C_MBL* mbl, int64_t n) {
  if (n <= 0) n = 1;
  n = (n + 7) / 8 * 8;
  if (n > 0x7FFFFFF0) return nullptr;
  return mardok_block_alloc(mbl, (int32_t)n);
}
// Reserves one more element and answers its index (not yet counted), or -8.
static inline int mardok_array_add(mardok_array* a) {
  if (mardok_array_reserve(a, a->count + 1) < 0) return -8;
  return a->count;
}

template <typename T>
static inline T* mardok_array_at(const mardok_array* a, int32_t i) {
  return (T*)a->data + i;
}

#endif
