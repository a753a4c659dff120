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
// bitmap. sy_bits_find_run looks only at bits 0 .. n_bit - 1.
int32_t sy_bits_find_run(const uint8_t* bytes, int32_t n_bit, int32_t count);
void sy_bits_fill(uint8_t* bytes, int32_t first, int32_t count, int on);
// 1 when every bit of [first, first + count) is clear.
int sy_bits_all_clear(const uint8_t* bytes, int32_t first, int32_t count);

static inline int32_t sy_bitset_clear_count(const C_BIT_SET* set) {
  return __atomic_load_n(&set->n_clear, __ATOMIC_RELAXED);
}

#endif
