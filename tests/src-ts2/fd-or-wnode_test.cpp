// Record lists of word-tree nodes: filled the way a posting reader fills a
// leaf, moved between nodes, and released to the last byte of the kernel's
// working memory.
#include <gtest/gtest.h>

#include <string.h>

#include "src-ts2/fd-or-wnode.h"
#include "src-ts2/ts2-mem-heap.h"
#include "tests/src-ts2/wnode_fixture.h"

namespace {

class WordNodeList : public WordHeapTest {
 protected:
  // What a ranked leaf read leaves behind: ids, ranks, masks and one run of
  // locations per record (record 1 has none).
  void fill_leaf(T_WORD_NODE* n, const int32_t* ids, int count) {
    n->ids = srch_alloc_int32("test", __LINE__, count);
    n->ranks = srch_alloc_uint32("test", __LINE__, count);
    n->masks = srch_alloc_uint16("test", __LINE__, count);
    n->loc_counts = srch_alloc_uint8("test", __LINE__, count);
    n->loc_refs = srch_alloc_int32("test", __LINE__, count);
    n->locations = wnode_new_locations(count);
    ASSERT_TRUE(n->ids && n->ranks && n->masks && n->loc_counts && n->loc_refs && n->locations);
    for (int i = 0; i < count; i++) {
      n->ids[i] = ids[i];
      n->ranks[i] = 0x10000000u + (uint32_t)i;
      n->masks[i] = 1;
      if (i == 1) {
        n->loc_counts[i] = 0;
        n->loc_refs[i] = -1;
        continue;
      }
      uint32_t h = 0;
      ASSERT_EQ(fpst_locbuf_reserve(n->locations, msg_, 2, &h), 0) << msg_;
      uint16_t* cells = fpst_locbuf_item(n->locations, h);
      cells[0] = (uint16_t)(10 * i);
      cells[1] = (uint16_t)(10 * i + 3);
      n->loc_counts[i] = 2;
      n->loc_refs[i] = (int32_t)h;
    }
    n->count = count;
    n->total = count;
  }
};

TEST_F(WordNodeList, ReaderFillsTakeMovesReleaseEmpties) {
  T_WORD_NODE leaf{}, parent{};
  const int32_t ids[] = {3, 8, 40};
  fill_leaf(&leaf, ids, 3);
  const uint16_t* l0 = wnode_record_locations(&leaf, 0);
  ASSERT_NE(l0, nullptr);
  EXPECT_EQ(l0[1], 3);
  EXPECT_EQ(wnode_record_locations(&leaf, 1), nullptr);  // a record without locations
  EXPECT_EQ(wnode_record_locations(&leaf, 3), nullptr);  // past the list
  EXPECT_EQ(wnode_record_locations(&leaf, -1), nullptr);

  fdor_take_list(&parent, &leaf);
  EXPECT_EQ(leaf.count, 0);
  EXPECT_EQ(leaf.ids, nullptr);
  EXPECT_EQ(leaf.locations, nullptr);
  ASSERT_EQ(parent.count, 3);
  EXPECT_EQ(parent.ids[2], 40);
  EXPECT_EQ(wnode_record_locations(&parent, 2)[0], 20);
  EXPECT_EQ(wnode_record_locations(&leaf, 0), nullptr);

  // Taking into a node that holds a list gives that list back first.
  T_WORD_NODE other{};
  fill_leaf(&other, ids, 3);
  fdor_take_list(&parent, &other);
  fdor_take_list(&parent, &parent);  // a node taking its own list keeps it
  EXPECT_EQ(parent.count, 3);
  fdor_release_list(&parent);
  EXPECT_EQ(parent.count, 0);
  EXPECT_EQ(parent.ranks, nullptr);
  fdor_release_list(&parent);  // an empty node releases nothing twice
}

TEST_F(WordNodeList, TreeReleaseReachesEveryNodeAndStopsAtTheDepthCap) {
  const int32_t ids[] = {1, 2, 3};
  // OR(AND(a, b), c), every node holding a list as after a failed evaluation.
  T_WORD_NODE a{}, b{}, c{}, andn{}, orn{};
  andn.type = WNODE_AND;
  andn.left = &a;
  andn.right = &b;
  orn.type = WNODE_OR;
  orn.left = &andn;
  orn.right = &c;
  for (T_WORD_NODE* n : {&a, &b, &c, &andn, &orn}) fill_leaf(n, ids, 3);
  EXPECT_EQ(wnode_release_tree(&orn), 0);
  for (T_WORD_NODE* n : {&a, &b, &c, &andn, &orn}) EXPECT_EQ(n->ids, nullptr);
  EXPECT_EQ(wnode_release_tree(nullptr), 0);

  // A comb deeper than the cap (no builder makes one): every right child a
  // leaf, every left child the next level, so the walk has a right child
  // waiting for each level. It is refused past the cap, not
  // walked off the end of the stack.
  const int n = 3 * WNODE_MAX_DEPTH;
  static T_WORD_NODE spine[3 * WNODE_MAX_DEPTH], teeth[3 * WNODE_MAX_DEPTH];
  T_WORD_NODE* chain = spine;
  for (int i = 0; i < n; i++) {
    teeth[i] = T_WORD_NODE{};
    teeth[i].type = WNODE_WORD;
    spine[i] = T_WORD_NODE{};
    spine[i].type = WNODE_AND;
    spine[i].right = &teeth[i];
    spine[i].left = i + 1 < n ? &spine[i + 1] : nullptr;
  }
  fill_leaf(&chain[0], ids, 3);
  EXPECT_EQ(wnode_release_tree(&chain[0]), -1);
  EXPECT_EQ(chain[0].ids, nullptr);
}

}  // namespace
