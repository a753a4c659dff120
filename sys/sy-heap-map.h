// The page-map steps on the page heap's allocation and free paths, inline
// so that a step is a few word operations rather than calls through the
// general bit-set code.
//
// Invariants:
// - The bit order is the C_BIT_SET one (bit i is 0x80 >> i % 8 of byte
//   i / 8), so a map word read big-endian from byte 8k holds bits 8k .. 8k+63
//   with the first bit high. The map's bytes are read and written only
//   below ceil(n_bit / 8); a run is set or cleared in the eight bytes that
//   hold it, the bits beside it written back as they were.
// - sy_map_find_run answers what sy_bitset_find_run answers: the lowest run
//   of count clear bits (first fit), or -1.
// - sy_map_take and sy_map_give set or clear exactly the run's bits and
//   move the clear-bit count by its length, as sy_bitset_set_range and
//   sy_bitset_clear_range do; the caller holds the block lock, as for those.
#ifndef SYS_SY_HEAP_MAP_H
#define SYS_SY_HEAP_MAP_H

#include <stdint.h>
#include <string.h>

#include "sys/sy-buf-bitset.h"
#include "sys/sy-heap-layout.h"

// Eight map bytes from p as a word, the first bit high.
static inline uint64_t sy_map_load(const uint8_t* p) {
  uint64_t w;
  memcpy(&w, p, 8);
  return __builtin_bswap64(w);
}

static inline void sy_map_store(uint8_t* p, uint64_t w) {
  w = __builtin_bswap64(w);
  memcpy(p, &w, 8);
}

// The last map word when n_bit is not a multiple of 64: the bits at and
// past n_bit read as set, so that no run is found outside the map.
uint64_t sy_map_last_word(const uint8_t* bytes, int32_t n_bit);

// Where a run of count clear bits lies given map word k (`used`, its set
// bits) and the clear bits that end the words before it (*tail): its first
// bit, or -1 with *tail updated for the next word. A run either is the tail
// joined to the clear head of this word, which starts lower than any run
// inside the word and so is tried first, or lies inside the word, found by
// and-ing the clear bits with themselves shifted (bit j stays set while bits
// j .. j + count - 1 are all clear). count is 1 .. 64.
static inline int32_t sy_map_run_in_word(uint64_t used, int32_t k, int32_t count, int32_t* tail) {
  if (used == ~(uint64_t)0) {
    *tail = 0;
    return -1;
  }
  int32_t head = used == 0 ? 64 : __builtin_clzll(used);
  if (*tail + head >= count) return k * 64 - *tail;
  // Runs of 2, 4, 8 ... bits while that does not pass count, then one
  // shift by the rest, which overlaps the two halves.
  uint64_t x = ~used;
  int32_t have = 1;
  for (; have * 2 <= count && x != 0; have *= 2) x &= x << have;
  if (have < count) x &= x << (count - have);
  if (x != 0) return k * 64 + __builtin_clzll(x);
  *tail = __builtin_ctzll(used);
  return -1;
}

// The lowest run of count clear bits, or -1.
static inline int32_t sy_map_find_run(const C_BIT_SET* map, int32_t count) {
  int32_t n_bit = map->n_bit;
  if (count < 1 || count > n_bit) return -1;
  if (count > 64) return sy_bitset_find_run(map, count);
  const uint8_t* bytes = map->bytes;
  int32_t whole = n_bit >> 6;
  int32_t tail = 0;
  for (int32_t k = 0; k < whole; k++) {
    int32_t run = sy_map_run_in_word(sy_map_load(bytes + (size_t)k * 8), k, count, &tail);
    if (run >= 0) return run;
  }
  if ((n_bit & 63) == 0) return -1;
  return sy_map_run_in_word(sy_map_last_word(bytes, n_bit), whole, count, &tail);
}

// Sets (on) or clears the count bits from first by one read-modify-write of
// the eight bytes from first / 8, when they hold the whole run inside the
// map; else through the bit-set code.
static inline void sy_map_fill(C_BIT_SET* map, int32_t first, int32_t count, bool on) {
  if (count <= 0) return;
  int32_t at = first >> 3, off = first & 7;
  if (off + count <= 64 && at <= (map->n_bit >> 3) - 8) {
    uint64_t mask = (~(uint64_t)0 << (64 - count)) >> off;
    uint64_t w = sy_map_load(map->bytes + at);
    sy_map_store(map->bytes + at, on ? w | mask : w & ~mask);
  } else {
    sy_bits_fill(map->bytes, first, count, on ? 1 : 0);
  }
  // Writers hold the block lock; the atomic store keeps the lock-free
  // readers of the count (the reports) well defined.
  int32_t clear = __atomic_load_n(&map->n_clear, __ATOMIC_RELAXED);
  __atomic_store_n(&map->n_clear, on ? clear - count : clear + count, __ATOMIC_RELAXED);
}

static inline void sy_map_take(C_BIT_SET* map, int32_t first, int32_t count) {
  sy_map_fill(map, first, count, true);
}

static inline void sy_map_give(C_BIT_SET* map, int32_t first, int32_t count) {
  sy_map_fill(map, first, count, false);
}

#endif
