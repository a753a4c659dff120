// The page-map steps of the heap's allocation and free paths against the
// plain bit-by-bit answers: the word-wise run search must find the same
// lowest run, and the window writes must touch exactly the run's bits.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "sys/sy-buf-bitset.h"
#include "sys/sy-heap-map.h"
#include "tests/sys/sy-buf_bitset_fixture.h"

namespace {

// Bits first .. end - 1, with more bits behind.
std::vector<int32_t> bits(int32_t first, int32_t end, std::vector<int32_t> more = {}) {
  std::vector<int32_t> v;
  for (int32_t i = first; i < end; i++) v.push_back(i);
  v.insert(v.end(), more.begin(), more.end());
  return v;
}

}  // namespace

TEST(SyHeapMap, FindRunCases) {
  struct Case {
    const char* name;
    int32_t n_bit;
    std::vector<int32_t> set;  // bits in use
    int32_t count;
    int32_t want;
  };
  const Case cases[] = {
      {"run at 0 of an empty map", 128, {}, 64, 0},
      {"first word full", 128, bits(0, 64), 1, 64},
      {"tail of word 0 joined to the head of word 1", 128, bits(0, 60, {70}), 10, 60},
      {"a tail too short goes on to the next word", 192, bits(0, 61, {66}), 8, 67},
      {"the joined run starts below the runs inside the next word", 192, bits(0, 56, {68}), 8,
       56},
      {"tail joined to a wholly clear word", 256, bits(0, 40, {130}), 64, 40},
      {"lowest of the runs inside one word", 64, {3, 13, 30}, 9, 4},
      {"run of 64 not aligned to a word", 192, {10}, 64, 11},
      {"the last bit of the map", 128, bits(0, 127), 1, 127},
      {"a run may not reach past the end", 128, {0, 64}, 64, -1},
      // Maps whose size is not a multiple of 64 or of 8: the bits past the
      // end, in the last word and in the last byte, are never a run.
      {"run inside a partial last word", 100, bits(0, 64), 36, 64},
      {"partial last word one bit short", 100, bits(0, 64), 37, -1},
      {"run into a partial last byte", 70, {0}, 64, 1},
      {"partial last byte one bit short", 70, {0, 6}, 64, -1},
      {"count past the map", 40, {}, 41, -1},
      {"count 0", 40, {}, 0, -1},
  };
  for (const Case& c : cases) {
    BitSet m(c.n_bit);
    for (int32_t i : c.set) sy_bitset_set(&m.s, i);
    EXPECT_EQ(sy_map_find_run(&m.s, c.count), c.want) << c.name;
    if (c.count > 0) {
      EXPECT_EQ(naive_find_run(m.s, c.count), c.want) << c.name << ": wrong case";
    }
  }
}

TEST(SyHeapMap, FindRunAgreesWithFirstFitOnRandomMaps) {
  std::mt19937 rng(3);
  for (int round = 0; round < 400; round++) {
    // Mostly the heap's sizes (whole bytes), sometimes any size.
    int32_t n = 1 + (int32_t)(rng() % 700);
    if (round % 4 != 0) n = (n + 7) & ~7;
    BitSet m(n);
    // Runs of set and clear bits of random lengths, so that clear runs of
    // every length meet word boundaries.
    int mean = 1 + (int)(rng() % 40);
    bool on = rng() % 2 == 0;
    for (int32_t i = 0; i < n;) {
      int32_t len = 1 + (int32_t)(rng() % (2 * mean));
      for (int32_t j = i; j < i + len && j < n; j++) {
        if (on) sy_bitset_set(&m.s, j);
      }
      i += len;
      on = !on;
    }
    for (int32_t count = 1; count <= 70; count++) {
      ASSERT_EQ(sy_map_find_run(&m.s, count), naive_find_run(m.s, count))
          << "n=" << n << " mean=" << mean << " count=" << count;
    }
  }
}

TEST(SyHeapMap, TakeAndGiveWriteExactlyTheRunAndItsCount) {
  std::mt19937 rng(5);
  for (int round = 0; round < 300; round++) {
    int32_t n = 8 + (int32_t)(rng() % 400);
    if (round % 3 != 0) n &= ~7;
    BitSet m(n);
    std::vector<bool> want(n, false);
    for (int k = 0; k < 40; k++) {
      int32_t count = 1 + (int32_t)(rng() % 70);
      if (rng() % 2 == 0) {
        int32_t first = sy_map_find_run(&m.s, count);
        if (first < 0) continue;
        sy_map_take(&m.s, first, count);
        for (int32_t i = first; i < first + count; i++) want[i] = true;
      } else {
        // Give back the set run that holds a random set bit, or a part of
        // it that ends where it ends.
        int32_t at = (int32_t)(rng() % n);
        if (!want[at]) continue;
        int32_t end = at;
        while (end < n && want[end]) end++;
        sy_map_give(&m.s, at, end - at);
        for (int32_t i = at; i < end; i++) want[i] = false;
      }
    }
    int32_t clear = 0;
    for (int32_t i = 0; i < n; i++) {
      ASSERT_EQ(sy_bitset_test(&m.s, i) != 0, (bool)want[i]) << "n=" << n << " bit " << i;
      clear += want[i] ? 0 : 1;
    }
    EXPECT_EQ(sy_bitset_clear_count(&m.s), clear) << "n=" << n;
    if (n % 8 != 0) {
      EXPECT_EQ(m.s.bytes[n / 8] & (0xFF >> (n % 8)), 0) << "bits past the end stay clear";
    }
  }
}
