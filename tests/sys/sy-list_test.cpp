/*
 * Exercises an index-linked ring whose entries and link arrays come from a page heap. Each test
 * builds a list on a small heap of its own, moves entries about and reads the ring back through
 * its head, prev and next. Two of the tests also ask the heap whether everything was returned,
 * after a normal free and after a failed init.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sys/sy-heap.h"
#include "sys/sy-list.h"
#include "sys/sy-msg.h"
#include "tests/sys/sy-heap_fixture.h"

namespace {

// The order from the head, checked against the ring in both directions.
std::vector<int32_t> order(const C_LIST& l) {
  std::vector<int32_t> out;
  int32_t i = l.head;
  // The size bound ends the walk after n + 1 entries if the links never lead back to the head, and
  // the overlong result then fails the comparison.
  do {
    out.push_back(i);
    EXPECT_EQ(l.prev[l.next[i]], i);
    i = l.next[i];
  } while (i != l.head && (int32_t)out.size() <= l.n);
  return out;
}

struct Entry {
  int fd;
  char name[12];
};

}  // namespace

TEST(SyList, MovesToTheHeadKeepTheLeastRecentlyUsedAtTheTail) {
  Heap heap(1, 64 * 1024);
  C_LIST l;
  // The old text proves that a successful init clears the message.
  char msg[SY_MSG_SIZE] = "stale";
  ASSERT_EQ(sy_list_init(msg, &l, 4, sizeof(Entry), &heap.h), 0);
  EXPECT_STREQ(msg, "");
  EXPECT_EQ(order(l), (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(sy_list_tail(&l), 3);

  // Each step starts from the order the last one left: moving 2 in 0 1 2 3 gives 2 0 1 3, then
  // moving the tail 3 gives 3 2 0 1 and makes 1 the tail.
  struct Step {
    int32_t move;
    std::vector<int32_t> order;
    int32_t tail;
  } steps[] = {
      {2, {2, 0, 1, 3}, 3},
      {3, {3, 2, 0, 1}, 1},
      {3, {3, 2, 0, 1}, 1},  // the head itself: unchanged
      {1, {1, 3, 2, 0}, 0},
      {0, {0, 1, 3, 2}, 2},
  };
  for (const Step& s : steps) {
    sy_list_move_to_head(&l, s.move);
    EXPECT_EQ(order(l), s.order) << s.move;
    EXPECT_EQ(sy_list_tail(&l), s.tail) << s.move;
  }
  sy_list_link_all(&l, 4);
  EXPECT_EQ(order(l), (std::vector<int32_t>{0, 1, 2, 3}));

  // Entries are the owner's records, one after the other.
  EXPECT_EQ((char*)sy_list_entry(&l, 3) - (char*)sy_list_entry(&l, 0), 3 * (int)sizeof(Entry));
  ((Entry*)sy_list_entry(&l, 3))->fd = 42;
  EXPECT_EQ(((Entry*)l.entries)[3].fd, 42);
  sy_list_free(&l);
  EXPECT_EQ(l.heap, nullptr);
  sy_list_free(&l);  // nothing to give back
  EXPECT_EQ(sy_heap_check_empty(&heap.h), 0);
}

// With one entry, head and tail are the same and both links point to itself, even after it is
// unlinked and put back.
TEST(SyList, AOneEntryListStaysARingOfItself) {
  Heap heap(1, 64 * 1024);
  C_LIST l;
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(sy_list_init(msg, &l, 1, sizeof(int), &heap.h), 0);
  for (int k = 0; k < 3; k++) {
    sy_list_move_to_head(&l, 0);
    EXPECT_EQ(l.head, 0);
    EXPECT_EQ(l.prev[0], 0);
    EXPECT_EQ(l.next[0], 0);
    EXPECT_EQ(sy_list_tail(&l), 0);
  }
  sy_list_unlink(&l, 0);
  sy_list_insert_head(&l, 0);
  EXPECT_EQ(order(l), (std::vector<int32_t>{0}));
  sy_list_free(&l);
}

TEST(SyList, FailedInitGivesBackWhatItTookAndTagsTheArrays) {
  // 1500 entries of 4 bytes take 6000 of the 8192 bytes, leaving too little for a link array of
  // the same size.
  Heap heap(1, 8 * 1024);
  C_LIST l;
  char msg[SY_MSG_SIZE];
  // Entries fit, the link arrays do not.
  EXPECT_EQ(sy_list_init(msg, &l, 1500, 4, &heap.h), -1);
  EXPECT_STREQ(msg, "insufficient working memory.");
  EXPECT_EQ(l.heap, nullptr);
  EXPECT_EQ(sy_heap_check_empty(&heap.h), 0);

  EXPECT_EQ(sy_list_init(msg, &l, 0, 4, &heap.h), -1);
  EXPECT_STREQ(msg, "invalid list size 0.");

  ASSERT_EQ(sy_list_init(msg, &l, 10, 8, &heap.h), 0);
  char tag[SY_ALLOC_TAG_SIZE + 1];
  sy_alloc_tag_get(sy_alloc_header(l.entries), tag);
  EXPECT_STREQ(tag, "all-temp\\sy-list");
  // The three arrays are separate allocations told apart by the line number in their headers, so
  // these values must follow the numbers the list code passes.
  EXPECT_EQ(sy_alloc_header(l.entries)->line, 102);
  EXPECT_EQ(sy_alloc_header(l.prev)->line, 107);
  EXPECT_EQ(sy_alloc_header(l.next)->line, 112);
  sy_list_free(&l);
}
