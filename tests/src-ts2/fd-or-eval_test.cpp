// The AND, NEAR and WITHIN of two words in the ranked evaluation: the
// rarer word read whole and the other only among its ids must give what
// the plain evaluation gives (each word read whole, then the lists
// merged or matched): the same ids, ranks (with the proximity bonus of an
// AND), matched-word masks and locations (the matched ones of a NEAR or
// WITHIN), for words of very different and equal lengths, lists of one
// page and of many, a word without a key, trashed records, and either
// word first.
#include <stdio.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fd-ev-tree.h"
#include "src-ts2/fd-or-ops.h"
#include "tests/src-ts2/fs-rdpt_fixture.h"

namespace {

constexpr int kRecords = 2600;

// What a list holds, record by record.
struct Row {
  int32_t id;
  uint32_t rank;
  uint16_t mask;
  std::vector<uint16_t> locations;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.id << ":" << std::hex << r.rank; }

std::vector<Row> rows_of(const T_WORD_NODE& n) {
  std::vector<Row> out;
  for (int32_t i = 0; i < n.count; i++) {
    Row r{n.ids[i], n.ranks ? n.ranks[i] : 0, n.masks ? n.masks[i] : (uint16_t)0, {}};
    if (const uint16_t* l = wnode_record_locations(&n, i)) r.locations.assign(l, l + n.loc_counts[i]);
    out.push_back(r);
  }
  return out;
}

class WordPair : public ReaderTable {
 protected:
  void SetUp() override {
    ReaderTable::SetUp();
    store(kRecords);
    // Words over every n-th record from a start, with their own post
    // values and locations.
    post_every("common", 1, 0);        // every record: many pages
    post_every("half", 2, 1);          // as long as "other" below, half shared
    post_every("other", 2, 0);
    post_every("third", 3, 0);
    post_every("rare", 211, 17);       // a dozen records
    post_every("rarer", 1300, 650);    // two records
    post_every("few", 40, 3);          // one page
    post_every("fewer", 60, 3);
    fdeva_init(&ev_, &r_, msg_, h_);
    fdor_set_field(&ev_, F_BODY, (int32_t)s()->fields[F_BODY].type.flags, 0);
  }
  void TearDown() override {
    fdeva_free(&ev_);
    ReaderTable::TearDown();
  }

  void post_every(const std::string& word, int step, int from) {
    std::mt19937 rng((unsigned)(step * 131 + from));
    std::vector<Post> posts;
    for (int32_t id = from; id < kRecords; id += step) {
      Post p{id, (int)(rng() % 8), {}};
      uint16_t loc = (uint16_t)(rng() % 50);
      for (int k = 1 + (int)(rng() % 6); k > 0; k--) p.locations.push_back(loc += (uint16_t)(rng() % 200));
      posts.push_back(p);
    }
    post(F_BODY, word, posts);
  }

  // The tree's evaluation: the two words under one node of `type` (an
  // operator bit, with its distance for NEAR and WITHIN).
  std::vector<Row> evaluated(const char* left, const char* right, int method, int32_t type = WNODE_AND) {
    std::string l = left, r = right;
    T_WORD_NODE a{}, b{}, node{};
    a.type = b.type = WNODE_WORD;
    a.text = l.data();
    b.text = r.data();
    node.type = type;
    node.left = &a;
    node.right = &b;
    int32_t leaves = 0, words = 0;
    EXPECT_EQ(fdor_eval_node(&ev_, &node, &leaves, &words, method, 1, 1), 0) << msg_;
    EXPECT_EQ(leaves, 2);
    EXPECT_EQ(words, 2);
    std::vector<Row> out = rows_of(node);
    fdor_release_list(&node);
    fdor_release_list(&a);
    fdor_release_list(&b);
    return out;
  }

  // The plain evaluation: each word read whole, then merged or matched.
  std::vector<Row> plain(const char* left, const char* right, int method, int32_t type = WNODE_AND) {
    const uint32_t flags = s()->fields[F_BODY].type.flags;
    Leaf a, b;
    T_WORD_NODE node{};
    node.type = type;
    node.left = &a.n;
    node.right = &b.n;
    EXPECT_EQ(rdpt_eval_word(&r_, &a.n, F_BODY, flags, left, RDPT_KEY_LOOKUP, method, 0, 0, 0, 1, nullptr, 0), 0)
        << msg_;
    EXPECT_EQ(rdpt_eval_word(&r_, &b.n, F_BODY, flags, right, RDPT_KEY_LOOKUP, method, 1, 0, 0, 1, nullptr, 0), 0)
        << msg_;
    EXPECT_EQ(fdor_apply(&ev_, &node, method), 0) << msg_;
    std::vector<Row> out = rows_of(node);
    fdor_release_list(&node);
    return out;
  }

  C_WORD_EVALUATOR ev_{};
};

struct AndCase {
  const char* name;
  const char* left;
  const char* right;
  size_t at_least;  // records the AND must find (so that it is no empty match)
};

const AndCase kCases[] = {
    {"a rare word and one in every record", "rare", "common", 12},
    {"one in every record and a rare word", "common", "rare", 12},
    {"two records against every record", "common", "rarer", 2},
    {"equal lengths, half shared", "half", "other", 0},
    {"equal lengths, all shared", "other", "other", kRecords / 2},
    {"long lists of different lengths", "third", "half", kRecords / 6 - 1},
    {"two lists of one page", "few", "fewer", 5},
    {"a one-page list against many pages", "common", "few", kRecords / 40},
    {"a word without a key", "common", "nothing", 0},
    {"a word without a key first", "nothing", "rare", 0},
};

TEST_F(WordPair, AndEqualsTheWholeReadsMerged) {
  // NATURAL (ranks with the proximity bonus, locations), a through-index
  // method (masks) and ALLWORD.
  for (int method : {FDEVA_NATURAL, FDEVA_ALLWORDTHRUINDEX, FDEVA_ALLWORD}) {
    for (const AndCase& c : kCases) {
      SCOPED_TRACE(std::string(c.name) + " / method " + std::to_string(method));
      const std::vector<Row> want = plain(c.left, c.right, method);
      EXPECT_GE(want.size(), c.at_least);
      EXPECT_EQ(evaluated(c.left, c.right, method), want);
    }
  }
}

// A NEAR and a WITHIN (ordered: the left word at most the distance before
// the right one) keep the records whose locations match and the right
// word's matched locations; the posts' locations lie up to 200 apart, so
// a distance of 40 matches some pairs of records and not others.
TEST_F(WordPair, NearAndWithinEqualTheWholeReadsMatched) {
  constexpr int32_t kDistance = 40;
  for (int32_t type : {WNODE_NEAR | kDistance, WNODE_WITHIN | kDistance}) {
    for (int method : {FDEVA_NATURAL, FDEVA_ALLWORDTHRUINDEX, FDEVA_ALLWORD}) {
      size_t found = 0;
      for (const AndCase& c : kCases) {
        SCOPED_TRACE(std::string(c.name) + " / node " + std::to_string(type) + " / method " + std::to_string(method));
        const std::vector<Row> want = plain(c.left, c.right, method, type);
        found += want.size();
        EXPECT_EQ(evaluated(c.left, c.right, method, type), want);
      }
      // Matches must be there to compare, and fewer than the ANDs find.
      EXPECT_GT(found, (size_t)100);
      EXPECT_LT(found, (size_t)kRecords);
    }
  }
}

// Trashed records are left out of both words' reads alike.
TEST_F(WordPair, TrashedRecordsAreLeftOutAlike) {
  for (int32_t id : {17, 228, 439, 650, 1300, 1950}) trash(id);
  for (const AndCase& c : kCases) {
    SCOPED_TRACE(c.name);
    for (int32_t type : {WNODE_AND, WNODE_WITHIN | 40}) {
      const std::vector<Row> want = plain(c.left, c.right, FDEVA_NATURAL, type);
      EXPECT_EQ(evaluated(c.left, c.right, FDEVA_NATURAL, type), want);
      for (const Row& r : want) EXPECT_TRUE(r.id != 17 && r.id != 650 && r.id != 1950) << r.id;
    }
  }
}

}  // namespace
