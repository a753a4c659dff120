// Full-text queries through the table search driver (ts2ftbl_search) over
// the fixed corpus, with the index evaluator of the kernel's entry table:
// the top five records in rank order, their raw ranks as the rank rules
// give them, the keywords of the query, and an excluded value.
//
// Rank of a word in one field (post values are 0, no word-weight module):
//   0x10000000 + rarity x 1024 + occurrence class x 256 + (255 - first place)
// where rarity is 3 for the rarest word of the query in that field, 2 for
// the next, and the occurrence class 1 for two places, 2 for three. An OR
// of two words adds their ranks and the proximity bonus (0x100000 adjacent,
// 0x1000 for 3 or 4 apart). Over title and body: only in title + 0x100000;
// only in body its body rank; in both the larger + the smaller's words x
// 0x100000 + 0x100000.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fd-ev-tree.h"
#include "src-ts2/ts2-ftbl-eval.h"
#include "src-ts2/ts2-ftbl-search.h"
#include "tests/src-ts2/fd-ix_corpus_fixture.h"

namespace {

struct Page {
  int r = -1;
  std::vector<int32_t> ids;
  std::vector<uint32_t> ranks;
  int32_t total = -1;
  std::string keywords;
};

class Ranks : public CorpusTable {
 protected:
  void SetUp() override {
    CorpusTable::SetUp();
    if (HasFatalFailure()) return;
    *ts2eval_entries() = *ts2eval_default_entries();
    // The raw ranks, not the display ranks.
    ctx()->absolute_ranks = 1;
  }
  Page search(const char* index, const std::string& value, int method, const char* excluded = nullptr) {
    Page p;
    std::string ex = excluded != nullptr ? cp949(excluded) : std::string();
    EXPECT_EQ(ts2ftbl_add_search_query(h_, msg_, index, cp949(value).c_str(), excluded ? ex.c_str() : nullptr,
                                       method, -1, 0, 0, kKorean, kCp949),
              0)
        << msg_;
    int32_t ids[5], ranks[5], returned = 0, length = 0;
    char keywords[64];
    p.r = ts2ftbl_search(h_, msg_, ids, ranks, 0, 5, &returned, &p.total, keywords, &length, sizeof keywords);
    for (int i = 0; i < returned; i++) {
      p.ids.push_back(ids[i]);
      p.ranks.push_back((uint32_t)ranks[i]);
    }
    p.keywords = keywords;
    return p;
  }
};

using Ids = std::vector<int32_t>;
using Rs = std::vector<uint32_t>;

TEST_F(Ranks, TopFiveByTheRankRules) {
  struct Case {
    const char* value;
    Ids ids;
    Rs ranks;
    int32_t total;
  } cases[] = {
      // red is rarer than apple in both fields (titles 3 : 5, bodies 4 : 5).
      // 0: title red 0 apple 1 (3327 + 2302 + adjacent), body red 1 apple 2
      //    (3326 + 2301 + adjacent): two words, both fields.
      // 1: title apple 1 (2302); body red 5 apple 2, 3 apart (3322 + 2301 +
      //    0x1000).
      // 5, 9: red first in title (3327), later in body.
      // 12: apple twice in title (2559), three times in body (2815).
      // 2 and 23 (2303) come after.
      {"red apple",
       {0, 1, 5, 9, 12},
       {0x20400000 + 5629, 0x20200000 + 9719, 0x10200000 + 3327, 0x10200000 + 3327, 0x10200000 + 2815},
       7},
      // Title river in 4 (place 0), 5 and 14 (place 1); body only in 3, 6,
      // 7 and 15, where 7 has it at 5 and the others at 6.
      {"river",
       {4, 5, 14, 7, 3},
       {0x10200000 + 3327, 0x10200000 + 3326, 0x10200000 + 3326, 0x10000000 + 3322, 0x10000000 + 3321},
       7},
      // 16 holds it twice in body (3583); 17 and 23 once in each field.
      {"사과", {16, 17, 23}, {0x10200000 + 3583, 0x10200000 + 3326, 0x10200000 + 3326}, 3},
  };
  for (const auto& c : cases) {
    Page p = search("ix_doc", c.value, FDEVA_NATURAL);
    ASSERT_EQ(p.r, 0) << msg_;
    EXPECT_EQ(p.ids, c.ids) << c.value;
    EXPECT_EQ(p.ranks, c.ranks) << c.value;
    EXPECT_EQ(p.total, c.total) << c.value;
    EXPECT_EQ(p.keywords, cp949(c.value));
  }
}

// WEIGHT BY title 3: title hits gain 3 x 2^20 and nobody the positional
// bonus; a record in both fields still gains its smaller rank's word.
TEST_F(Ranks, FieldWeights) {
  const int32_t weights[4] = {0, 3, 0, 0};
  ASSERT_EQ(ts2ftbl_set_field_weights(ctx(), msg_, weights, 4), 0) << msg_;
  Page p = search("ix_doc", "river", FDEVA_NATURAL);
  ASSERT_EQ(p.r, 0) << msg_;
  EXPECT_EQ(p.ids, (Ids{4, 5, 14, 7, 3}));
  EXPECT_EQ(p.ranks,
            (Rs{0x10400000 + 3327, 0x10400000 + 3326, 0x10400000 + 3326, 0x10000000 + 3322, 0x10000000 + 3321}));
}

// A weight of 4096 or more shifted past 32 bits and gave the weighted
// field nothing; it now lifts the field's hits to the largest rank.
TEST_F(Ranks, AHugeFieldWeightSaturates) {
  for (int32_t weight : {255, 4096, 100000}) {
    const int32_t weights[4] = {0, weight, 0, 0};
    ASSERT_EQ(ts2ftbl_set_field_weights(ctx(), msg_, weights, 4), 0) << msg_;
    Page p = search("ix_doc", "river", FDEVA_NATURAL);
    ASSERT_EQ(p.r, 0) << msg_;
    ASSERT_EQ(p.ids.size(), 5u);
    std::vector<int32_t> titles(p.ids.begin(), p.ids.begin() + 3);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (Ids{4, 5, 14})) << weight;
    // The title hits gain the weight and the one-field bonus.
    const uint32_t top = weight == 255 ? 0x10000000u + (256u << 20) + 3327 : UINT32_MAX;
    EXPECT_EQ(p.ranks[0], top) << weight;
    EXPECT_EQ(p.ids[3], 7) << weight;
    EXPECT_EQ(p.ranks[3], 0x10000000u + 3322) << weight;
  }
}

// The second value's records go, and its words leave the keyword text.
TEST_F(Ranks, AnExcludedValue) {
  Page p = search("ix_doc", "apple", FDEVA_NATURAL, "tree");
  ASSERT_EQ(p.r, 0) << msg_;
  std::vector<int32_t> got = p.ids;
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (Ids{1, 2, 23}));
  EXPECT_EQ(p.keywords, "apple");
  // A failing entry fails the search with its message.
  p = search("ix_doc", "apple", 28);
  EXPECT_EQ(p.r, -1);
  EXPECT_STREQ(msg_, "unknown search method 28 (C18321)");
}

}  // namespace
