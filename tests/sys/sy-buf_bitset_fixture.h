// A bit set for one test, freed when the test is done with it, and the
// plain first-fit answer, bit by bit, that the word-wise run searches of
// the bit set and of the heap's page map are held against.
#ifndef TESTS_SYS_SY_BUF_BITSET_FIXTURE_H
#define TESTS_SYS_SY_BUF_BITSET_FIXTURE_H

#include <gtest/gtest.h>
#include <stdint.h>

#include "sys/sy-buf-bitset.h"
#include "sys/sy-msg.h"

struct BitSet {
  C_BIT_SET s{};
  // Not empty before init, so that a test sees init write its message.
  char msg[SY_MSG_SIZE] = "stale";
  explicit BitSet(int32_t n) { EXPECT_EQ(sy_bitset_init(msg, &s, n), 0); }
  ~BitSet() { sy_bitset_free(&s); }
  BitSet(const BitSet&) = delete;
  BitSet& operator=(const BitSet&) = delete;
};

inline int32_t naive_find_run(const C_BIT_SET& s, int32_t count) {
  int32_t run = 0;
  for (int32_t i = 0; i < s.n_bit; i++) {
    run = sy_bitset_test(&s, i) ? 0 : run + 1;
    if (run == count) return i - count + 1;
  }
  return -1;
}

#endif
