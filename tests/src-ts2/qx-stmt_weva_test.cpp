// The where evaluator over trees of bracketed conditions, with a leaf
// service of the test's own: AND, OR and ANDNOT of the leaves' lists with
// their ranks, query numbers and flag bytes; a failing leaf frees every
// list of the tree; operator codes and depth checked.
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/qx-stmt-weva.h"
#include "src-ts2/ts2-mem-heap.h"
#include "tests/src-ts2/wnode_fixture.h"

namespace {

// One leaf's list: ids, and ranks / query numbers / flags where not empty.
struct List {
  std::vector<int32_t> ids;
  std::vector<uint32_t> ranks;
  std::vector<uint8_t> queries;
  std::vector<uint8_t> flags;
};

struct Leaves {
  std::map<std::string, List> lists;
  std::vector<std::string> asked;
  int keywords_per_leaf = 0;
};

template <class T>
T* heap_copy(const std::vector<T>& v) {
  if (v.empty()) return nullptr;
  T* p = (T*)srch_heap_alloc("test", __LINE__, (int64_t)(v.size() * sizeof(T)));
  memcpy(p, v.data(), v.size() * sizeof(T));
  return p;
}

int fake_leaf(void* context, C_TABLE_HANDLE*, char* msg, const char* text, int, int, const T_WHERE_KEYWORDS* k,
              C_RECORD_SET* out) {
  auto* leaves = static_cast<Leaves*>(context);
  leaves->asked.push_back(text);
  auto it = leaves->lists.find(text);
  if (it == leaves->lists.end()) return sy_msg(msg, "no such condition '%s'", text);
  const List& l = it->second;
  out->count = (int32_t)l.ids.size();
  out->ids = heap_copy(l.ids);
  out->ranks = heap_copy(l.ranks);
  out->field_bytes = heap_copy(l.queries);
  out->match_bytes = heap_copy(l.flags);
  if (k != nullptr && k->used != nullptr) *k->used += leaves->keywords_per_leaf;
  return 0;
}

class WhereEva : public WordHeapTest {
 protected:
  void SetUp() override {
    WordHeapTest::SetUp();
    cneva_where_init(&parser_, msg_);
    gneva_where_init(&eva_, msg_, nullptr);
    gneva_where_set_leaf_service(&eva_, fake_leaf, &leaves_);
    ASSERT_EQ(gneva_where_prepare(&eva_), 0);
    // Ranks: the top four bits count matched words.
    leaves_.lists["a"] = {{1, 3, 5, 7}, {0x10000005, 0x20000003, 0x10000001, 0x30000000}, {0, 0, 0, 0}, {}};
    leaves_.lists["b"] = {{3, 4, 7}, {0x10000000, 0x10000004, 0x20000000}, {1, 1, 1}, {0x80, 0x40, 0x20}};
    leaves_.lists["c"] = {{2, 3, 4}, {}, {}, {}};  // a chain step: no ranks
    leaves_.lists["empty"] = {};
  }
  void TearDown() override {
    rset_free(&got_);
    gneva_where_free(&eva_);
    cneva_where_free(&parser_);
    WordHeapTest::TearDown();
  }
  // Parses and evaluates; the result in got_.
  int run(const char* where) {
    rset_free(&got_);
    if (cneva_parse_where(&parser_, where) != 0) return -2;
    int r = gneva_evaluate_tree(&eva_, parser_.root, &keywords_, 1, 1);
    gneva_where_take_result(&eva_, &got_);
    return r;
  }
  std::vector<int32_t> ids() const { return got_.ids ? std::vector<int32_t>(got_.ids, got_.ids + got_.count) : std::vector<int32_t>(); }
  std::vector<uint32_t> ranks() const {
    return got_.ranks ? std::vector<uint32_t>(got_.ranks, got_.ranks + got_.count) : std::vector<uint32_t>();
  }
  std::vector<int> queries() const {
    std::vector<int> v;
    for (int i = 0; got_.field_bytes && i < got_.count; i++) v.push_back((int8_t)got_.field_bytes[i]);
    return v;
  }
  std::vector<int> flags() const {
    std::vector<int> v;
    for (int i = 0; got_.match_bytes && i < got_.count; i++) v.push_back(got_.match_bytes[i]);
    return v;
  }

  Leaves leaves_;
  C_WHERE_PARSER parser_;
  C_WHERE_EVA eva_;
  C_RECORD_SET got_ = {};
  int32_t used_ = 0;
  T_WHERE_KEYWORDS keywords_ = {0, nullptr, nullptr, &used_, 0};
};

TEST_F(WhereEva, AndKeepsRecordsOfBothWithCombinedRanks) {
  ASSERT_EQ(run("[a] AND [b]"), 0) << msg_;
  EXPECT_EQ(ids(), (std::vector<int32_t>{3, 7}));
  // The larger rank plus the smaller's top four bits moved down 8 bits.
  EXPECT_EQ(ranks(), (std::vector<uint32_t>{0x20000003 + 0x00100000, 0x30000000 + 0x00200000}));
  EXPECT_EQ(queries(), (std::vector<int>{1, 1}));
  EXPECT_EQ(flags(), (std::vector<int>{0x80, 0x20}));
  rset_free(&got_);
  // A rankless chain step with a ranked leaf: the ranks stay, on either side.
  ASSERT_EQ(run("[c] AND [b]"), 0) << msg_;
  EXPECT_EQ(ids(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(ranks(), (std::vector<uint32_t>{0x10000000, 0x10000004}));
  rset_free(&got_);
  ASSERT_EQ(run("[b] AND [c]"), 0) << msg_;
  EXPECT_EQ(ranks(), (std::vector<uint32_t>{0x10000000, 0x10000004}));
  EXPECT_EQ(used_, 0);
}

TEST_F(WhereEva, OrAndAndNotUpATree) {
  ASSERT_EQ(run("[a] OR [c]"), 0) << msg_;
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3, 4, 5, 7}));
  // Records of the rankless side alone rank 0; query number 255 where none.
  EXPECT_EQ(ranks(), (std::vector<uint32_t>{0x10000005, 0, 0x20000003, 0, 0x10000001, 0x30000000}));
  EXPECT_EQ(queries(), (std::vector<int>{0, -1, 0, -1, 0, 0}));
  rset_free(&got_);
  ASSERT_EQ(run("[a] ANDNOT [b] OR [c] ANDNOT [b]"), 0) << msg_;
  // (a - b) | (c - b) = {1, 5} | {2}.
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 5}));
  rset_free(&got_);
  ASSERT_EQ(run("[b] ANDNOT [empty]"), 0) << msg_;
  EXPECT_EQ(ids(), (std::vector<int32_t>{3, 4, 7}));
  EXPECT_EQ(flags(), (std::vector<int>{0x80, 0x40, 0x20}));
  rset_free(&got_);
  ASSERT_EQ(run("([a] OR [b]) AND ([c] OR [empty])"), 0) << msg_;
  EXPECT_EQ(ids(), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(leaves_.asked, (std::vector<std::string>{"a", "c", "a", "b", "c", "b", "b", "empty", "a", "b", "c",
                                                     "empty"}));
}

TEST_F(WhereEva, AFailingLeafFailsTheTreeAndFreesEveryList) {
  // The heap check of the fixture sees any list left behind.
  EXPECT_EQ(run("([a] OR [b]) AND ([c] OR [missing])"), -1);
  EXPECT_STREQ(msg_, "no such condition 'missing'");
  EXPECT_EQ(got_.count, 0);
  EXPECT_EQ(got_.ids, nullptr);
  EXPECT_EQ(run("[missing] AND [a]"), -1);
  // The right side of a failed left is never asked for.
  EXPECT_EQ(leaves_.asked.back(), "missing");
}

TEST_F(WhereEva, KeywordCountsAddUpOverLeaves) {
  leaves_.keywords_per_leaf = 2;
  ASSERT_EQ(run("[a] OR [b] OR [c]"), 0) << msg_;
  EXPECT_EQ(used_, 6);
}

TEST_F(WhereEva, TreesNotMadeByTheParserAreCheckedToo) {
  T_WHERE_NODE leaf_a = {WHERE_LEAF, (char*)"a", {}, nullptr, nullptr};
  T_WHERE_NODE leaf_b = {WHERE_LEAF, (char*)"b", {}, nullptr, nullptr};
  T_WHERE_NODE odd = {0x12345, nullptr, {}, &leaf_a, &leaf_b};
  EXPECT_EQ(gneva_evaluate_tree(&eva_, &odd, &keywords_, 1, 1), -1);
  EXPECT_STREQ(msg_, "unknown operator 74565 (C6831)");
  EXPECT_EQ(leaf_a.list.count, 0);
  EXPECT_EQ(leaf_a.list.ids, nullptr);
  // A chain deeper than any parse makes.
  std::vector<T_WHERE_NODE> chain(WHERE_MAX_DEPTH + 1);
  for (size_t i = 0; i < chain.size(); i++) {
    chain[i] = {WHERE_AND, nullptr, {}, i + 1 < chain.size() ? &chain[i + 1] : &leaf_a, &leaf_b};
  }
  EXPECT_EQ(gneva_evaluate_tree(&eva_, &chain[0], &keywords_, 1, 1), -1);
  EXPECT_STREQ(msg_, "where part nested deeper than 128 levels (C841563)");
  // No tree at all: an empty result.
  EXPECT_EQ(gneva_evaluate_tree(&eva_, nullptr, &keywords_, 1, 1), 0);
}

}  // namespace
