/*
 * Checks a fixed-size bit set: its bit order, its count of clear bits, setting and clearing of
 * ranges, and the search for the first run of clear bits. Hand-worked cases come first, then
 * random sets compared with a plain bit-by-bit search or with a vector of bools. The last two
 * tests take the set's bytes from a buffer list, which must be initialised before the set and
 * finalized after it.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>

#include <random>
#include <vector>

#include "sys/sy-buf.h"
#include "sys/sy-msg.h"
#include "tests/sys/sy-buf_bitset_fixture.h"

TEST(SyBitSet, FreshSetIsClearAndSized) {
  BitSet b(12);
  EXPECT_STREQ(b.msg, "");
  EXPECT_EQ(b.s.n_bit, 12);
  EXPECT_EQ(b.s.n_clear, 12);
  EXPECT_EQ(b.s.owns_bytes, 1);
  EXPECT_EQ(b.s.bytes[0], 0);
  EXPECT_EQ(b.s.bytes[1], 0);
}

TEST(SyBitSet, BitsAreNumberedFromTheHighBitOfEachByte) {
  BitSet b(16);
  sy_bitset_set(&b.s, 0);
  sy_bitset_set(&b.s, 9);
  EXPECT_EQ(b.s.bytes[0], 0x80);
  EXPECT_EQ(b.s.bytes[1], 0x40);
  EXPECT_EQ(b.s.n_clear, 14);
  sy_bitset_set_range(&b.s, 3, 6);  // 3..8 crosses the byte boundary
  sy_bitset_set_range(&b.s, 10, 5);
  // Bits 3 to 8 are the low five bits of byte 0 (0x1F) and the high bit of byte 1 (0x80); bits 10
  // to 14 are 0x3E. The two ranges take 6 and 5 from the 14 clear bits, leaving 3.
  EXPECT_EQ(b.s.bytes[0], 0x80 | 0x1F);
  EXPECT_EQ(b.s.bytes[1], 0x80 | 0x40 | 0x3E);
  EXPECT_EQ(b.s.n_clear, 3);
  sy_bitset_clear_range(&b.s, 3, 6);
  sy_bitset_clear_range(&b.s, 10, 5);
  EXPECT_EQ(b.s.bytes[0], 0x80);
  EXPECT_EQ(b.s.bytes[1], 0x40);
  EXPECT_EQ(b.s.n_clear, 14);
  EXPECT_TRUE(sy_bitset_test(&b.s, 9));
  EXPECT_FALSE(sy_bitset_test(&b.s, 10));
}

TEST(SyBitSet, FindRunCases) {
  struct Case {
    const char* name;
    int32_t n_bit;
    std::vector<int32_t> set;
    int32_t count;
    int32_t want;
  };
  std::vector<int32_t> all16;
  for (int i = 0; i < 16; i++) all16.push_back(i);
  const Case cases[] = {
      {"skips a full byte and a short gap", 16, {0, 1, 2, 3, 4, 5, 6, 7, 10}, 3, 11},
      {"all bytes full", 16, all16, 1, -1},
      {"empty set, run at 0", 16, {}, 16, 0},
      {"run longer than the set", 16, {}, 17, -1},
      {"run must end inside the set", 16, {0}, 16, -1},
      {"lowest of two fitting runs", 24, {2, 9}, 4, 3},
      // Bits of a last, partial byte count: 12 bits, first byte full.
      {"run in the partial last byte", 12, {0, 1, 2, 3, 4, 5, 6, 7}, 4, 8},
      {"run crossing 64-bit words", 200, {0, 62}, 70, 63},
  };
  // A case's want is the first bit of the lowest fitting run, or -1. With bits 0 and 62 set, the
  // gap 1..61 holds only 61 bits, so a run of 70 starts at 63.
  for (const Case& c : cases) {
    BitSet b(c.n_bit);
    for (int32_t i : c.set) sy_bitset_set(&b.s, i);
    EXPECT_EQ(sy_bitset_find_run(&b.s, c.count), c.want) << c.name;
  }
}

TEST(SyBitSet, FindRunAgreesWithFirstFitOnRandomMaps) {
  // The fixed seed gives the same maps on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 300; round++) {
    int32_t n = 1 + (int32_t)(rng() % 300);
    BitSet b(n);
    int density = (int)(rng() % 100);
    for (int32_t i = 0; i < n; i++) {
      if ((int)(rng() % 100) < density) sy_bitset_set(&b.s, i);
    }
    // The lengths lie around byte and 64-bit word boundaries, and 130 spans more than two words.
    // Where a length exceeds n, both searches must give -1.
    for (int32_t count : {1, 2, 3, 7, 8, 9, 17, 31, 57, 58, 64, 65, 130}) {
      ASSERT_EQ(sy_bitset_find_run(&b.s, count), naive_find_run(b.s, count))
          << "n=" << n << " density=" << density << " count=" << count;
    }
  }
}

TEST(SyBitSet, RangesSetAndClearExactlyTheirBits) {
  std::mt19937 rng(11);
  for (int round = 0; round < 300; round++) {
    int32_t n = 1 + (int32_t)(rng() % 400);
    BitSet b(n);
    std::vector<bool> want(n, false);
    for (int k = 0; k < 20; k++) {
      int32_t first = (int32_t)(rng() % n);
      // The count lies between 0 and n - first, so a range can be empty or end exactly at the last
      // bit; an empty one passes the check below and must change nothing.
      int32_t count = (int32_t)(rng() % (n - first + 1));
      bool on = rng() % 2 == 0;
      // Callers only set clear bits and clear set bits: pick such a range.
      bool ok = true;
      for (int32_t i = first; i < first + count; i++) ok = ok && want[i] != on;
      if (!ok) continue;
      if (on) {
        sy_bitset_set_range(&b.s, first, count);
      } else {
        sy_bitset_clear_range(&b.s, first, count);
      }
      for (int32_t i = first; i < first + count; i++) want[i] = on;
    }
    int32_t clear = 0;
    for (int32_t i = 0; i < n; i++) {
      ASSERT_EQ(sy_bitset_test(&b.s, i) != 0, (bool)want[i]) << "n=" << n << " bit " << i;
      clear += want[i] ? 0 : 1;
    }
    EXPECT_EQ(b.s.n_clear, clear);
    // Bits past the set's end stay clear in its last byte.
    if (n % 8 != 0) {
      // For n = 12 the mask is 0xFF >> 4 = 0x0F, the four unused low bits of byte 1.
      EXPECT_EQ(b.s.bytes[n / 8] & (0xFF >> (n % 8)), 0);
    }
  }
}

TEST(SyBitSet, ResetClearsAgainAndMblSetDoesNotOwnItsBytes) {
  C_MBL mbl{};
  ASSERT_EQ(sy_mbl_init(&mbl, 1, 64, nullptr), 0);
  C_BIT_SET s{};
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(sy_bitset_init_mbl(msg, &s, 20, &mbl), 0);
  EXPECT_EQ(s.owns_bytes, 0);
  EXPECT_EQ(s.bytes, mbl.m_mcb[0].head);
  sy_bitset_set_range(&s, 0, 20);
  EXPECT_EQ(sy_bitset_find_run(&s, 1), -1);
  sy_bitset_reset(&s, 20);
  EXPECT_EQ(s.n_clear, 20);
  EXPECT_EQ(sy_bitset_find_run(&s, 20), 0);
  sy_bitset_free(&s);  // leaves the list's memory alone
  sy_mbl_finalize(&mbl);
}

TEST(SyBitSet, MblWithoutRoomGivesTheMessage) {
  C_MBL mbl{};
  ASSERT_EQ(sy_mbl_init(&mbl, 1, 16, nullptr), 0);
  C_BIT_SET s{};
  char msg[SY_MSG_SIZE];
  EXPECT_EQ(sy_bitset_init_mbl(msg, &s, 1000, &mbl), -1);
  // 1000 bits take 125 bytes, more than the list's single 16-byte buffer holds.
  EXPECT_STREQ(msg, "cannot allocate 125 bytes.");
  sy_mbl_finalize(&mbl);
}
