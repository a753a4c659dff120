// The page-map steps on the page heap's allocation and free paths, inline
// so that a step is a few word operations rather than calls through the
// general bit-set code.
//
// Invariants:
// - The bit order is the C_BIT_SET one (bit i is 0x80 >> i % 8 of byte
//   i / 8), so map word k, read big-endian from byte 8k, holds bits
//   64k .. 64k + 63 with the first bit high. The map's bytes are read and
//   written only below ceil(n_bit / 8); a run in whole words is set or
//   cleared in the one or two words that hold it, the bits beside it
//   written back as they were.
// - sy_map_find_run answers what sy_bitset_find_run answers: the lowest run
//   of count clear bits (first fit), or -1; both search short runs with the
//   one word-wise search of sys/sy-buf-bitset.h.
// - sy_map_take and sy_map_give set or clear exactly the run's bits and
//   move the clear-bit count by its length, as sy_bitset_set_range and
//   sy_bitset_clear_range do; the caller holds the block lock, as for those.
#ifndef SYS_SY_HEAP_MAP_H
#define SYS_SY_HEAP_MAP_H

#include <stdint.h>

#include "sys/sy-buf-bitset.h"
#include "sys/sy-heap-layout.h"

// The lowest run of count clear bits, or -1.
static inline int32_t sy_map_find_run(const C_BIT_SET* map, int32_t count) {
  if (count < 1 || count > map->n_bit) return -1;
  if (count > 64) return sy_bitset_find_run(map, count);
  return sy_bits_find_short_run(map->bytes, map->n_bit, count);
}

// Sets (on) or clears the count (1 .. 64) bits from first, which lie in
// one or two whole map words (below 64 * (n_bit / 64)), a word at a time:
// the words the search reads, so a search after a write reads what the
// write stored.
static inline void sy_map_fill_words(uint8_t* bytes, int32_t first, int32_t count, bool on) {
  int32_t k = first >> 6, end = (first & 63) + count;
  uint64_t mask = (~(uint64_t)0 << (64 - count)) >> (first & 63);
  uint64_t w = sy_bits_word(bytes, k);
  sy_bits_put_word(bytes, k, on ? w | mask : w & ~mask);
  if (end > 64) {
    mask = ~(~(uint64_t)0 >> (end - 64));
    w = sy_bits_word(bytes, k + 1);
    sy_bits_put_word(bytes, k + 1, on ? w | mask : w & ~mask);
  }
}

static inline void sy_map_count(C_BIT_SET* map, int32_t d) {
  // Writers hold the block lock; the atomic store keeps the lock-free
  // readers of the count (the reports) well defined.
  int32_t clear = __atomic_load_n(&map->n_clear, __ATOMIC_RELAXED);
  __atomic_store_n(&map->n_clear, clear + d, __ATOMIC_RELAXED);
}

// Sets (on) or clears the count bits from first: by words when they lie in
// whole words, else through the bit-set code.
static inline void sy_map_fill(C_BIT_SET* map, int32_t first, int32_t count, bool on) {
  if (count <= 0) return;
  if (count <= 64 && first + count <= (map->n_bit & ~63)) {
    sy_map_fill_words(map->bytes, first, count, on);
  } else {
    sy_bits_fill(map->bytes, first, count, on ? 1 : 0);
  }
  sy_map_count(map, on ? -count : count);
}

static inline void sy_map_take(C_BIT_SET* map, int32_t first, int32_t count) {
  sy_map_fill(map, first, count, true);
}

static inline void sy_map_give(C_BIT_SET* map, int32_t first, int32_t count) {
  sy_map_fill(map, first, count, false);
}

#endif
