// Growable arrays on block lists; see mk-array.h.
#include "keywords/mk-array.h"

// Enlarges an array's storage on its block list, computing the size in 64 bits so that a huge
// request meets the limit test instead of wrapping; 17 elements become 32.
int mardok_array_grow(mardok_array* a, int32_t n) {
  if (n <= a->capacity) return 0;
  int64_t want = ((int64_t)n + 15) / 16 * 16;
  int64_t bytes = want * a->elem_size;
  if (bytes > 0x7FFFFFF0) return -8;
  void* p = a->data == nullptr
                ? mardok_block_alloc(a->mbl, (int32_t)bytes)
                : sy_mbl_realloc(a->mbl, a->data, a->capacity * a->elem_size, (int32_t)bytes);
  if (p == nullptr) return -8;
  a->data = p;
  a->capacity = (int32_t)want;
  return 0;
}

