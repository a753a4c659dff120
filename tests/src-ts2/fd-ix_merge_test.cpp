// The index evaluator's merges on lists of the test's own: one field's hits
// into the accumulated list (ranks, field weights, match bytes, masks), two
// compound levels, the THRUINDEX mask filters, and a merge that cannot get
// its memory, which fails instead of cutting the list short.
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fd-ev-tree.h"
#include "src-ts2/fd-ix-eval.h"
#include "tests/src-ts2/ts2-small_heap.h"
#include "tests/src-ts2/wnode_fixture.h"

namespace {

struct Rec {
  int32_t id;
  uint32_t rank;
  uint16_t mask;
  uint8_t byte;
};

// A list on the search heap; ranks, masks and bytes only when asked.
T_IXEVA_LIST make(const std::vector<Rec>& recs, bool ranks = true, bool masks = false, bool bytes = false) {
  T_IXEVA_LIST l = {};
  l.count = (int32_t)recs.size();
  if (recs.empty()) return l;
  l.ids = (int32_t*)wnode_alloc_array(4 * recs.size(), __LINE__);
  if (ranks) l.ranks = (uint32_t*)wnode_alloc_array(4 * recs.size(), __LINE__);
  if (masks) l.masks = (uint16_t*)wnode_alloc_array(2 * recs.size(), __LINE__);
  if (bytes) l.match_bytes = (uint8_t*)wnode_alloc_array(recs.size(), __LINE__);
  for (size_t i = 0; i < recs.size(); i++) {
    l.ids[i] = recs[i].id;
    if (l.ranks) l.ranks[i] = recs[i].rank;
    if (l.masks) l.masks[i] = recs[i].mask;
    if (l.match_bytes) l.match_bytes[i] = recs[i].byte;
  }
  return l;
}

std::vector<Rec> read(const T_IXEVA_LIST& l) {
  std::vector<Rec> out;
  for (int32_t i = 0; i < l.count; i++)
    out.push_back({l.ids[i], l.ranks ? l.ranks[i] : 0, l.masks ? l.masks[i] : (uint16_t)0,
                   l.match_bytes ? l.match_bytes[i] : (uint8_t)0});
  return out;
}

bool operator==(const Rec& a, const Rec& b) {
  return a.id == b.id && a.rank == b.rank && a.mask == b.mask && a.byte == b.byte;
}
void PrintTo(const Rec& r, std::ostream* os) {
  *os << "{" << r.id << ", 0x" << std::hex << r.rank << ", 0x" << r.mask << ", 0x" << (int)r.byte << std::dec << "}";
}

class Merge : public WordHeapTest {};

// Title hits first (X), then body hits (H), without WEIGHT BY: a record
// only in title gains 2^20, one only in body keeps its rank, one in both
// keeps the larger rank plus 2^20 per word of the smaller one plus 2^20.
TEST_F(Merge, LaterFieldsAddThePositionalBonus) {
  T_IXEVA_LIST x = make({{1, 0x20000005, 0, 0}, {2, 0x10000003, 0, 0}, {4, 0x10000000, 0, 0}});
  T_IXEVA_LIST h = make({{2, 0x30000001, 0, 0}, {3, 0x10000009, 0, 0}, {4, 0x20000000, 0, 0}});
  ASSERT_EQ(ixeva_merge_lists(msg_, &x, &h, FDEVA_NATURAL, 0, 0), 0) << msg_;
  EXPECT_EQ(read(x), (std::vector<Rec>{{1, 0x20100005, 0, 0},
                                       {2, 0x30000001 + 0x100000 + 0x100000, 0, 0},
                                       {3, 0x10000009, 0, 0},
                                       {4, 0x20000000 + 0x100000 + 0x100000, 0, 0}}));
  EXPECT_EQ(h.count, 0);
  EXPECT_EQ(h.ids, nullptr);
  ixeva_free_list(&x);
}

// With WEIGHT BY a field's hits gain its weight and nobody the bonus.
TEST_F(Merge, FieldWeightsReplaceTheBonus) {
  const uint32_t w = 3u << 20;
  T_IXEVA_LIST x = make({{1, 0x20000005, 0, 0}, {2, 0x10000003, 0, 0}});
  T_IXEVA_LIST h = make({{2, 0x30000001, 0, 0}, {3, 0x10000009, 0, 0}});
  ASSERT_EQ(ixeva_merge_lists(msg_, &x, &h, FDEVA_NATURAL, w, 1), 0) << msg_;
  EXPECT_EQ(read(x), (std::vector<Rec>{
                         {1, 0x20000005, 0, 0}, {2, 0x30000001 + 0x100000 + w, 0, 0}, {3, 0x10000009 + w, 0, 0}}));
  ixeva_free_list(&x);
}

// SIMILAR sums; a side without ranks counts its other side alone.
TEST_F(Merge, SimilarSumsAndMissingRanks) {
  T_IXEVA_LIST x = make({{1, 26, 0, 0}, {2, 13, 0, 0}});
  T_IXEVA_LIST h = make({{2, 13, 0, 0}});
  ASSERT_EQ(ixeva_merge_lists(msg_, &x, &h, FDEVA_SIMILAR, 0, 0), 0) << msg_;
  EXPECT_EQ(read(x), (std::vector<Rec>{{1, 26 + 0x100000, 0, 0}, {2, 26, 0, 0}}));
  ixeva_free_list(&x);
  T_IXEVA_LIST y = make({{5, 0, 0, 0}}, false);
  T_IXEVA_LIST g = make({{5, 0x10000007, 0, 0}, {6, 0x10000001, 0, 0}});
  ASSERT_EQ(ixeva_merge_lists(msg_, &y, &g, FDEVA_NATURAL, 0, 0), 0) << msg_;
  EXPECT_EQ(read(y), (std::vector<Rec>{{5, 0x10000007 + 0x100000, 0, 0}, {6, 0x10000001, 0, 0}}));
  ixeva_free_list(&y);
  // Neither side ranked (SELECT): ids only.
  T_IXEVA_LIST a = make({{1, 0, 0, 0}, {3, 0, 0, 0}}, false);
  T_IXEVA_LIST b = make({{2, 0, 0, 0}, {3, 0, 0, 0}}, false);
  ASSERT_EQ(ixeva_merge_lists(msg_, &a, &b, FDEVA_SELECT, 0, 0), 0) << msg_;
  EXPECT_EQ(a.ranks, nullptr);
  EXPECT_EQ(std::vector<int32_t>(a.ids, a.ids + a.count), (std::vector<int32_t>{1, 2, 3}));
  ixeva_free_list(&a);
}

// Match bytes are ORed always, masks only for the THRUINDEX methods.
TEST_F(Merge, MatchBytesAndMasks) {
  T_IXEVA_LIST x = make({{1, 0x10000000, 0x1, 0x40}, {2, 0x10000000, 0x1, 0x40}}, true, true, true);
  T_IXEVA_LIST h = make({{2, 0x10000000, 0x6, 0x80}, {3, 0x10000000, 0x2, 0x80}}, true, true, true);
  ASSERT_EQ(ixeva_merge_lists(msg_, &x, &h, FDEVA_ALLWORDTHRUINDEX, 0, 0), 0) << msg_;
  std::vector<Rec> got = read(x);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].byte, 0x40);
  EXPECT_EQ(got[1].byte, 0xC0);
  EXPECT_EQ(got[2].byte, 0x80);
  EXPECT_EQ(got[1].mask, 0x7);
  ixeva_free_list(&x);
  x = make({{1, 0x10000000, 0x1, 0}}, true, true);
  h = make({{1, 0x10000000, 0x2, 0}}, true, true);
  ASSERT_EQ(ixeva_merge_lists(msg_, &x, &h, FDEVA_NATURAL, 0, 0), 0) << msg_;
  EXPECT_EQ(x.masks, nullptr);
  ixeva_free_list(&x);
}

// NATURAL21 and the like: the earlier level's rank wins; a record found
// only at the later level keeps a sixteenth of its rank.
TEST_F(Merge, CompoundLevels) {
  static const char* const kSites[2] = {"C2831", "C2832"};
  T_IXEVA_LIST a = make({{1, 0x1000, 0, 0}, {3, 0x3000, 0, 0}});
  T_IXEVA_LIST b = make({{2, 0x2000, 0, 0}, {3, 0x9990, 0, 0}});
  T_IXEVA_LIST out;
  ASSERT_EQ(ixeva_merge_levels(msg_, &a, &b, &out, kSites), 0) << msg_;
  EXPECT_EQ(read(out), (std::vector<Rec>{{1, 0x1000, 0, 0}, {2, 0x200, 0, 0}, {3, 0x3000, 0, 0}}));
  EXPECT_EQ(a.ids, nullptr);
  EXPECT_EQ(b.ids, nullptr);
  // Three levels: merged last two first, so the last level alone is /256.
  T_IXEVA_LIST l3 = make({{1, 0x10000, 0, 0}});
  T_IXEVA_LIST l2 = make({{2, 0x10000, 0, 0}});
  T_IXEVA_LIST l1 = make({{3, 0x10000, 0, 0}});
  T_IXEVA_LIST later;
  ASSERT_EQ(ixeva_merge_levels(msg_, &l2, &l1, &later, kSites), 0);
  T_IXEVA_LIST all;
  ASSERT_EQ(ixeva_merge_levels(msg_, &l3, &later, &all, kSites), 0);
  EXPECT_EQ(read(all), (std::vector<Rec>{{1, 0x10000, 0, 0}, {2, 0x1000, 0, 0}, {3, 0x100, 0, 0}}));
  ixeva_free_list(&out);
  ixeva_free_list(&all);
}

TEST_F(Merge, ThruIndexMaskFilters) {
  T_IXEVA_LIST l = make({{1, 1, 0x7, 0}, {2, 2, 0x5, 0}, {3, 3, 0xF, 0}}, true, true);
  ixeva_keep_full_masks(&l, 3);
  EXPECT_EQ(read(l), (std::vector<Rec>{{1, 1, 0x7, 0}}));
  ixeva_free_list(&l);
  // From the sixteenth word on all share bit 15.
  l = make({{1, 1, 0xFFFF, 0}, {2, 2, 0x7FFF, 0}}, true, true);
  ixeva_keep_full_masks(&l, 20);
  EXPECT_EQ(read(l), (std::vector<Rec>{{1, 1, 0xFFFF, 0}}));
  ixeva_free_list(&l);
  l = make({{1, 1, 0x9, 0}, {2, 2, 0x1, 0}, {3, 3, 0x30, 0}}, true, true);
  ixeva_keep_min_mask_bits(&l, 4, 2);  // bits above the 4 words do not count
  EXPECT_EQ(read(l), (std::vector<Rec>{{1, 1, 0x9, 0}}));
  ixeva_free_list(&l);
}

// Without the memory for the merged arrays the merge fails with a message;
// the list so far stays whole (it is not cut to a quarter and returned as
// if it were the result), the field's hits are given back.
TEST(MergeUnderPressure, FailsAndKeepsTheListWhole) {
  SmallHeapScope heap(65536);
  char msg[SY_MSG_SIZE] = "";
  std::vector<Rec> many;
  for (int32_t i = 0; i < 4000; i++) many.push_back({2 * i, 0x10000000u + (uint32_t)i, 0, 0});
  T_IXEVA_LIST x = make(many);
  ASSERT_EQ(x.count, 4000);
  ASSERT_NE(x.ranks, nullptr);
  T_IXEVA_LIST h = make({{1, 0x10000000, 0, 0}, {3, 0x10000000, 0, 0}});
  heap.fill();
  EXPECT_EQ(ixeva_merge_lists(msg, &x, &h, FDEVA_NATURAL, 0, 0), -1);
  EXPECT_STREQ(msg, "cannot allocate 16008 bytes (C9541)");
  EXPECT_EQ(read(x), many);
  EXPECT_EQ(h.ids, nullptr);
  heap.release_fill();
  ixeva_free_list(&x);
  EXPECT_TRUE(heap.empty());
}

// Trees deeper than the cap fail with a message before anything is read;
// the walks never recurse past it.
TEST(DeepTrees, FailWithAMessage) {
  char msg[SY_MSG_SIZE] = "";
  C_WORD_EVALUATOR ev;
  fdeva_init(&ev, nullptr, msg, nullptr);
  std::vector<T_WORD_NODE> nodes(20001);
  char word[] = "apple";
  for (size_t i = 0; i < nodes.size(); i++) {
    memset(&nodes[i], 0, sizeof nodes[i]);
    nodes[i].type = WNODE_WORD;
    nodes[i].text = word;
  }
  // A left-deep chain of 10000 ANDs over 10001 leaves.
  for (int i = 0; i < 10000; i++) {
    nodes[i].type = WNODE_AND;
    nodes[i].left = &nodes[i + 1];
    nodes[i].right = &nodes[10001 + i];
  }
  nodes[10000].type = WNODE_WORD;
  for (int method : {FDEVA_NATURAL, FDEVA_BOOLEAN, FDEVA_SIMILAR, FDEVA_ALLWORD}) {
    msg[0] = 0;
    EXPECT_EQ(fdeva_eval_tree(&ev, &nodes[0], nullptr, 0, 1, 1, 0, 1, method, 1, 1), -1);
    EXPECT_STREQ(msg, "word tree deeper than 128 levels (C5984)");
  }
  int32_t leaves = 0, words = 0;
  EXPECT_EQ(fdor_eval_node(&ev, &nodes[0], &leaves, &words, FDEVA_NATURAL, 1, 1), -1);
  EXPECT_STREQ(msg, "word tree deeper than 128 levels (C5984)");
  EXPECT_EQ(leaves, 0);
  fdeva_free(&ev);
}

}  // namespace
