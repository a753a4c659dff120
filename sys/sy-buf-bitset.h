// C_BIT_SET: a fixed-size set of bits with a count of its clear bits and a
// first-fit search for a run of clear bits. Every page map of the page heap
// is one, so the record itself is part of the heap's shared layout
// (sys/sy-heap-layout.h).
//
// Bit i is bit (0x80 >> i % 8) of byte i / 8: the first bit of a byte is its
// high bit. A set of n bits has ceil(n / 8) bytes.
//
// The set and clear operations do not look at a bit's old value: callers set
// only clear bits and clear only set bits, which keeps the clear-bit count
// exact. The clear-bit count is written with relaxed atomic stores so that
// status reports may read it without the owner's lock.
#ifndef SYS_SY_BUF_BITSET_H
#define SYS_SY_BUF_BITSET_H

#include <stdint.h>
#include <string.h>

#include "sys/sy-heap-layout.h"

struct C_MBL;

// Empties msg, allocates ceil(n / 8) bytes from the C run time (owned by the
// set) and resets the set to n clear bits. -1 with "cannot allocate %d
// bytes." when the bytes are missing.
int sy_bitset_init(char* msg, C_BIT_SET* set, int32_t n);

// The same with the bytes taken from a memory block list; the set does not
// own them and they live as long as the list's current contents.
int sy_bitset_init_mbl(char* msg, C_BIT_SET* set, int32_t n, C_MBL* mbl);

// Clears the first ceil(n / 8) bytes; bit count and clear-bit count become n.
// n must not exceed the size the bytes were allocated for.
void sy_bitset_reset(C_BIT_SET* set, int32_t n);

// Frees the bytes when the set owns them; 0.
int sy_bitset_free(C_BIT_SET* set);

void sy_bitset_set(C_BIT_SET* set, int32_t i);
void sy_bitset_set_range(C_BIT_SET* set, int32_t first, int32_t count);
void sy_bitset_clear_range(C_BIT_SET* set, int32_t first, int32_t count);

// Non-zero when bit i is set.
int sy_bitset_test(const C_BIT_SET* set, int32_t i);

// Index of the first bit of the lowest run of count clear bits, or -1.
int32_t sy_bitset_find_run(const C_BIT_SET* set, int32_t count);

// Raw helpers on a byte array numbered as above, shared with the growable
// bitmap. sy_bits_find_run looks only at bits 0 .. n_bit - 1 and reads only
// the ceil(n_bit / 8) bytes that hold them.
int32_t sy_bits_find_run(const uint8_t* bytes, int32_t n_bit, int32_t count);
void sy_bits_fill(uint8_t* bytes, int32_t first, int32_t count, int on);
// 1 when every bit of [first, first + count) is clear.
int sy_bits_all_clear(const uint8_t* bytes, int32_t first, int32_t count);

static inline int32_t sy_bitset_clear_count(const C_BIT_SET* set) {
  return __atomic_load_n(&set->n_clear, __ATOMIC_RELAXED);
}

// The first-fit search for runs of 1 .. 64 bits, inline so that the page
// heap's allocation path does it without a call; sy_bits_find_run answers
// through it for those counts. Word k is bits 64k .. 64k + 63, read
// big-endian from byte 8k, so that the first bit is the word's high bit;
// only the words wholly below n_bit are read as words.

static inline uint64_t sy_bits_word(const uint8_t* bytes, int32_t k) {
  uint64_t w;
  memcpy(&w, bytes + (size_t)k * 8, 8);
  return __builtin_bswap64(w);
}

static inline void sy_bits_put_word(uint8_t* bytes, int32_t k, uint64_t w) {
  w = __builtin_bswap64(w);
  memcpy(bytes + (size_t)k * 8, &w, 8);
}

// The word that holds bits 64 * (n_bit / 64) .. n_bit - 1 when n_bit is not
// a multiple of 64, read from the bytes that exist; the bits at and past
// n_bit read as set, so that no run is found outside the set.
uint64_t sy_bits_last_word(const uint8_t* bytes, int32_t n_bit);

// The bits j of clear that start a run of count clear bits (j .. j + count
// - 1 all set in clear, within the word): clear and-ed with itself shifted,
// the run it covers doubling while that does not pass count, then one shift
// by the rest, which overlaps the two halves.
static inline uint64_t sy_bits_run_starts(uint64_t clear, int32_t count) {
  int32_t have = 1;
  for (; have * 2 <= count && clear != 0; have *= 2) clear &= clear << have;
  if (have < count) clear &= clear << (count - have);
  return clear;
}

// One word of the first-fit search for a run of count (1 .. 64) clear bits,
// given word k (used: its set bits) and the clear bits that end the words
// before it (*tail): the run's first bit, or -1 with *tail set for the next
// word. A run either lies inside the word, or is the tail joined to the
// clear bits that begin this word; the joined run starts lower than any
// inside the word, so it is tried first. No run needs more than those two
// words, since a tail as long as count was already a run inside its word.
static inline int32_t sy_bits_run_in_word(uint64_t used, int32_t k, int32_t count,
                                          int32_t* tail) {
  if (used == ~(uint64_t)0) {
    *tail = 0;
    return -1;
  }
  if (used == 0 || *tail + __builtin_clzll(used) >= count) return k * 64 - *tail;
  uint64_t starts = sy_bits_run_starts(~used, count);
  if (starts != 0) return k * 64 + __builtin_clzll(starts);
  *tail = __builtin_ctzll(used);
  return -1;
}

// The lowest run of count clear bits (1 <= count <= 64) inside words
// 0 .. whole - 1, or -1 with *tail the clear bits that end them.
static inline int32_t sy_bits_find_short_run_in(const uint8_t* bytes, int32_t whole,
                                                int32_t count, int32_t* tail) {
  *tail = 0;
  for (int32_t k = 0; k < whole; k++) {
    int32_t run = sy_bits_run_in_word(sy_bits_word(bytes, k), k, count, tail);
    if (run >= 0) return run;
  }
  return -1;
}

// The lowest run of count clear bits (1 <= count <= 64) among bits
// 0 .. n_bit - 1, or -1.
static inline int32_t sy_bits_find_short_run(const uint8_t* bytes, int32_t n_bit, int32_t count) {
  int32_t tail;
  int32_t run = sy_bits_find_short_run_in(bytes, n_bit >> 6, count, &tail);
  if (run >= 0 || (n_bit & 63) == 0) return run;
  return sy_bits_run_in_word(sy_bits_last_word(bytes, n_bit), n_bit >> 6, count, &tail);
}

#endif
