#include <gtest/gtest.h>

#include <string.h>

#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "sys/sy-sarr.h"
#include "tests/sys/sy-heap_fixture.h"

TEST(SySegArray, GeometryFollowsTheSmallestPowerOfTwoSegment) {
  struct Case {
    int32_t elem, count, min_per;
    int32_t per, shift, segments, capacity;
  } cases[] = {
      {40, 1000, 100, 128, 7, 8, 1024},
      {8, 5, 1, 1, 0, 5, 5},
      {8, 5, 0, 1, 0, 5, 5},
      {8, 5, -3, 1, 0, 5, 5},
      {16, 64, 64, 64, 6, 1, 64},
      {16, 65, 64, 64, 6, 2, 128},
      {4, 0, 8, 8, 3, 1, 8},
  };
  Heap heap(2, 1 << 20);
  for (const Case& c : cases) {
    C_SEG_ARRAY sa;
    char msg[SY_MSG_SIZE] = "stale";
    int32_t cap = -1;
    ASSERT_EQ(sy_sarr_init(msg, &sa, c.elem, c.count, c.min_per, &heap.h, &cap), 0) << msg;
    EXPECT_STREQ(msg, "");
    EXPECT_EQ(sa.per_segment, c.per) << c.count;
    EXPECT_EQ(sa.shift, c.shift) << c.count;
    EXPECT_EQ(sa.mask, c.per - 1) << c.count;
    EXPECT_EQ(sa.n_segment, c.segments) << c.count;
    EXPECT_EQ(sa.capacity, c.capacity) << c.count;
    EXPECT_EQ(cap, c.capacity) << c.count;
    EXPECT_EQ(sy_sarr_free(&sa), 0);
  }
  EXPECT_EQ(sy_heap_check_empty(&heap.h), 0);
}

TEST(SySegArray, ElementsAreClearedDistinctAndWhereTheShiftSays) {
  Heap heap(2, 1 << 20);
  C_SEG_ARRAY sa;
  char msg[SY_MSG_SIZE];
  int32_t cap;
  ASSERT_EQ(sy_sarr_init(msg, &sa, 40, 1000, 100, &heap.h, &cap), 0);
  EXPECT_EQ((uint8_t*)sy_sarr_item(&sa, 300), sa.segments[2] + 44 * 40);
  for (int32_t i = 0; i < cap; i++) {
    uint8_t* e = (uint8_t*)sy_sarr_item(&sa, i);
    for (int k = 0; k < 40; k++) ASSERT_EQ(e[k], 0) << i;
    memcpy(e, &i, sizeof i);
  }
  for (int32_t i = 0; i < cap; i++) {
    int32_t v;
    memcpy(&v, sy_sarr_item(&sa, i), sizeof v);
    ASSERT_EQ(v, i);
  }
  // Table and segments carry the array's tag and lines.
  char tag[SY_ALLOC_TAG_SIZE + 1];
  sy_alloc_tag_get(sy_alloc_header(sa.segments), tag);
  EXPECT_STREQ(tag, "all-temp\\sy-sarr");
  EXPECT_EQ(sy_alloc_header(sa.segments)->line, 38);
  EXPECT_EQ(sy_alloc_header(sa.segments[7])->line, 46);
  sy_sarr_free(&sa);
  EXPECT_EQ(sy_sarr_free(&sa), 0);  // nothing left to give back
  EXPECT_EQ(sy_heap_check_empty(&heap.h), 0);
}

TEST(SySegArray, ShortOfMemoryFailsAndFreeGivesBackWhatWasTaken) {
  Heap heap(1, 16 * 1024);
  C_SEG_ARRAY sa;
  char msg[SY_MSG_SIZE];
  int32_t cap = -1;
  // Eight segments of 4 KB do not fit into 16 KB of pages.
  EXPECT_EQ(sy_sarr_init(msg, &sa, 1024, 32, 4, &heap.h, &cap), -1);
  EXPECT_STREQ(msg, "insufficient working memory.");
  EXPECT_EQ(sy_heap_check_empty(&heap.h), -1);
  sy_sarr_free(&sa);
  EXPECT_EQ(sy_heap_check_empty(&heap.h), 0);

  // A segment above the heap's largest allocation cannot be had at all.
  EXPECT_EQ(sy_sarr_init(msg, &sa, 1024, 64, 64, &heap.h, &cap), -1);
  EXPECT_STREQ(msg, "insufficient working memory.");
  sy_sarr_free(&sa);
  EXPECT_EQ(sy_sarr_init(msg, &sa, 8, 10, 1 << 30, &heap.h, &cap), -1);
  sy_sarr_free(&sa);
  EXPECT_EQ(sy_heap_check_empty(&heap.h), 0);
}

TEST(SySegArray, ALazyArrayTakesEachSegmentWhenFirstReachedAndCleared) {
  Heap heap(1, 16 * 1024);
  C_SEG_ARRAY sa;
  char msg[SY_MSG_SIZE] = "stale";
  int32_t cap = -1;
  // Eight segments of 4 KB: twice what the heap holds, had they all been
  // taken at once.
  ASSERT_EQ(sy_sarr_init_lazy(msg, &sa, 1024, 32, 4, &heap.h, &cap), 0) << msg;
  EXPECT_STREQ(msg, "");
  EXPECT_EQ(cap, 32);
  EXPECT_EQ(sa.capacity, 32);
  for (int s = 0; s < sa.n_segment; s++) EXPECT_EQ(sa.segments[s], nullptr) << s;
  const int32_t free0 = sy_heap_free_kb(&heap.h);
  for (int32_t i : {9, 10, 8, 30}) {
    ASSERT_EQ(sy_sarr_reach(msg, &sa, i), 0) << i;
    uint8_t* e = (uint8_t*)sy_sarr_item(&sa, i);
    for (int k = 0; k < 1024; k++) ASSERT_EQ(e[k], 0) << i;
    memset(e, 0x5A, 1024);
  }
  // Elements 8..11 share a segment: reaching it again keeps what they hold.
  EXPECT_EQ(((uint8_t*)sy_sarr_item(&sa, 9))[0], 0x5A);
  // Two segments taken (each with the heap's own page of bookkeeping).
  const int32_t two = free0 - sy_heap_free_kb(&heap.h);
  EXPECT_GE(two, 8);
  EXPECT_LT(two, 12);
  for (int s : {0, 1, 3, 4, 5, 6}) EXPECT_EQ(sa.segments[s], nullptr) << s;
  // The heap runs out at the fourth segment; the ones taken stay.
  ASSERT_EQ(sy_sarr_reach(msg, &sa, 0), 0);
  EXPECT_EQ(sy_sarr_reach(msg, &sa, 20), -1);
  EXPECT_STREQ(msg, "insufficient working memory.");
  EXPECT_EQ(sa.segments[5], nullptr);
  EXPECT_EQ(((uint8_t*)sy_sarr_item(&sa, 30))[1023], 0x5A);
  EXPECT_EQ(sy_sarr_free(&sa), 0);
  EXPECT_EQ(sy_heap_check_empty(&heap.h), 0);
}
