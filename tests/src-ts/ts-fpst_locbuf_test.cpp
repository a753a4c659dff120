// The location buffer: handles, overflow arrays, limits and messages.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "src-ts/ts-fpst-locbuf.h"
#include "sys/sy-msg.h"

namespace {

class Locbuf : public ::testing::Test {
 protected:
  void TearDown() override { fpst_locbuf_free(&b_); }
  uint32_t reserve(int cells) {
    uint32_t h = 0xDEADBEEF;
    EXPECT_EQ(fpst_locbuf_reserve(&b_, msg_, cells, &h), 0) << msg_;
    return h;
  }
  C_LOCATION_BUFFER b_{};
  char msg_[SY_MSG_SIZE] = {};
};

TEST_F(Locbuf, FirstArrayThenOverflowZero) {
  fpst_locbuf_init(&b_, 4);  // 24 bytes: the first array holds little
  const uint32_t h0 = reserve(3);
  EXPECT_EQ(h0, 2u);
  const int32_t cap = b_.first[0];
  ASSERT_GE(cap, 3);
  // What the first array cannot take goes to overflow array 0 at cell 2,
  // and the next one there starts where that one ended.
  const uint32_t h1 = reserve(cap);
  EXPECT_EQ(h1, 0x10002u);
  EXPECT_EQ(reserve(cap), 0x10002u + (uint32_t)cap);
  EXPECT_EQ(reserve(cap - 3), 5u);  // what still fits the first array goes there
  EXPECT_EQ(b_.overflow_count, 1);
  EXPECT_EQ(b_.total, 3 + cap + cap + cap - 3);
}

// An array filled to its last cell stays full: its next-free cell wrapped
// to 0 before, and the next reservation there was handed cell 0 and
// overwrote the array's capacity.
TEST_F(Locbuf, FullArrayIsNotReused) {
  fpst_locbuf_init(&b_, 1);
  const uint32_t big = reserve(LOCBUF_ARRAY_CAP);
  EXPECT_EQ(big, 0x10002u);
  uint16_t* cells = fpst_locbuf_item(&b_, big);
  for (int i = 0; i < LOCBUF_ARRAY_CAP; i++) cells[i] = (uint16_t)(i ^ 0x5555);
  // More than the first array holds, so the full array is the only other
  // candidate.
  const uint32_t next = reserve(b_.first[0] + 1);
  EXPECT_EQ(next >> 16, 2u);  // a second overflow array
  EXPECT_EQ(next & 0xFFFF, 2u);
  *fpst_locbuf_item(&b_, next) = 0xABCD;
  EXPECT_EQ(b_.overflow[0][0], LOCBUF_ARRAY_CAP);
  for (int i = 0; i < LOCBUF_ARRAY_CAP; i++) ASSERT_EQ(cells[i], (uint16_t)(i ^ 0x5555)) << i;
}

TEST_F(Locbuf, TooManyCellsAreRefused) {
  fpst_locbuf_init(&b_, 10);
  uint32_t h = 7;
  for (int cells : {LOCBUF_ARRAY_CAP + 1, 70000, -1}) {
    EXPECT_EQ(fpst_locbuf_reserve(&b_, msg_, cells, &h), -1);
    char want[64];
    snprintf(want, sizeof want, "location count %d too big to allocate.", cells);
    EXPECT_STREQ(msg_, want);
  }
  EXPECT_EQ(h, 7u);
  EXPECT_EQ(b_.total, 0);
  EXPECT_EQ(reserve(LOCBUF_ARRAY_CAP), 0x10002u);
}

// The overflow table is first sized for about 256 locations a document; a
// read whose documents carry more grows it instead of failing.
TEST_F(Locbuf, OverflowTableGrowsPastItsFirstSize) {
  fpst_locbuf_init(&b_, 1);
  std::vector<uint32_t> handles;
  for (int i = 0; i < 5; i++) handles.push_back(reserve(40000));
  EXPECT_EQ(b_.overflow_count, 5);
  EXPECT_GE(b_.overflow_slots, 5);
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(handles[(size_t)i], ((uint32_t)(i + 1) << 16) | 2u);
    uint16_t* c = fpst_locbuf_item(&b_, handles[(size_t)i]);
    c[0] = (uint16_t)i;
    c[39999] = (uint16_t)(i + 100);
  }
  // Smaller reservations fill the first array that has room, in order.
  const uint32_t small = reserve(20000);
  EXPECT_EQ(small, 0x10000u | (2u + 40000u));
  for (int i = 0; i < 5; i++) {
    EXPECT_EQ(fpst_locbuf_item(&b_, handles[(size_t)i])[0], (uint16_t)i);
    EXPECT_EQ(fpst_locbuf_item(&b_, handles[(size_t)i])[39999], (uint16_t)(i + 100));
  }
  fpst_locbuf_free(&b_);
  EXPECT_EQ(b_.overflow_count, 0);
  EXPECT_EQ(b_.first, nullptr);
  // Set up again, it works as new.
  fpst_locbuf_init(&b_, 2);
  EXPECT_EQ(reserve(2), 2u);
}

}  // namespace
