/*
 * Keeps one growing array in memory taken from a block list, counted in bytes or in pointer-sized
 * words. Both reserve calls meet in one routine that works in units, and a list must be bound
 * before the first growth, or it answers -8. Emptying or detaching only changes the record.
 */
#include "sys/sy-buf-grow.h"

#include <string.h>

namespace {

void clear_six(C_GROW_BUFFER* gb) {
  gb->data = nullptr;
  gb->user0 = 0;
  gb->capacity = 0;
  gb->user1 = 0;
  gb->user2 = 0;
  gb->user3 = 0;
  gb->step = 16;
}

// Grows to at least n units of `unit` bytes, n rounded up to 16 units.
int reserve_units(C_GROW_BUFFER* gb, int32_t n, int32_t unit) {
  if (n <= gb->capacity) return 0;
  if (gb->mbl == nullptr) return -8;
  // 17 units become 32, which is 256 bytes for 8-byte words.
  int64_t units = ((int64_t)n + 15) & ~(int64_t)15;
  int64_t bytes = units * unit;
  if (bytes > INT32_MAX) return -8;
  void* p;
  if (gb->data == nullptr) {
    p = sy_mbl_alloc(gb->mbl, (int32_t)bytes);
  } else {
    // The whole old capacity is carried over, as the record has no used length that this code
    // knows.
    p = sy_mbl_realloc(gb->mbl, gb->data, gb->capacity * unit, (int32_t)bytes);
  }
  if (p == nullptr) return -8;
  gb->data = p;
  gb->capacity = (int32_t)units;
  return 0;
}

}  // namespace

void sy_growbuf_set_allocator(C_GROW_BUFFER* gb, C_MBL* mbl) { gb->mbl = mbl; }

void sy_growbuf_attach(C_GROW_BUFFER* gb, C_MBL* mbl) {
  sy_growbuf_set_allocator(gb, mbl);
  clear_six(gb);
}

void sy_growbuf_attach_b(C_GROW_BUFFER* gb, C_MBL* mbl) { sy_growbuf_attach(gb, mbl); }

void sy_growbuf_detach(C_GROW_BUFFER* gb) {
  clear_six(gb);
  gb->mbl = nullptr;
}

void sy_ptrarray_init(C_GROW_BUFFER* gb) { clear_six(gb); }

int sy_growbuf_reserve(C_GROW_BUFFER* gb, int32_t n) { return reserve_units(gb, n, 1); }

int sy_growbuf_reserve_words(C_GROW_BUFFER* gb, int32_t n) {
  return reserve_units(gb, n, (int32_t)sizeof(sy_word_t));
}
