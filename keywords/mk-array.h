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

// Binds an empty array of elem_size-byte elements to a list.
void mardok_array_attach(mardok_array* a, C_MBL* mbl, int32_t elem_size);
// Capacity for at least n elements. 0, or -8.
int mardok_array_reserve(mardok_array* a, int32_t n);
// n bytes from the list, rounded up to a multiple of 8 so that every
// allocation of a list used only through this and the arrays (whose sizes
// are multiples of 16) starts 8-byte aligned. Null when there is no room.
void* mardok_alloc(C_MBL* mbl, int64_t n);
// Reserves one more element and answers its index (not yet counted), or -8.
int mardok_array_add(mardok_array* a);

template <typename T>
static inline T* mardok_array_at(const mardok_array* a, int32_t i) {
  return (T*)a->data + i;
}

#endif
