// Sums of search ranks. A rank's top four bits count the query words a
// record matched (each brings 0x10000000), so a plain 32-bit sum wraps at 16
// words and ranks a long match below a short one. Every sum and every
// weight shift that builds a rank goes through these and stops at the
// largest rank instead: a record never ranks lower for matching more.
#ifndef SRC_TS2_TS2_RANK_H
#define SRC_TS2_TS2_RANK_H

#include <stdint.h>

inline uint32_t rank_add(uint32_t a, uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }

inline uint32_t rank_add(uint32_t a, uint32_t b, uint32_t c) { return rank_add(rank_add(a, b), c); }

// value << bits, the largest rank where it does not fit; negative is 0.
inline uint32_t rank_shift(int64_t value, int bits) {
  if (value <= 0) return 0;
  return value > (int64_t)(UINT32_MAX >> bits) ? UINT32_MAX : (uint32_t)value << bits;
}

#endif
