// Word-list operators and location matching: ranks and bonuses of AND and
// OR, NEAR and WITHIN at distance 0, 1, the largest finite distance and
// unlimited, words standing twice in one record, line-structured fields,
// what OR does to locations, and two properties over a small corpus: random
// AND/OR/ANDNOT trees against set algebra over a scan of the corpus, and
// random WITHIN/NEAR chains against a scan of the records' word sequences.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "src-ts/ts-ftbl0-types.h"
#include "src-ts2/fd-or-loc.h"
#include "src-ts2/fd-or-ops.h"
#include "src-ts2/fd-or-wparse.h"
#include "tests/src-ts2/wnode_fixture.h"

namespace {

constexpr int kBoolean = 9;
constexpr int kNatural = 0;
constexpr int kAllWordThruIndex = 12;

using Locs = std::vector<uint16_t>;

// The right locations a matcher keeps.
Locs kept_by(decltype(&loc_match_near) matcher, Locs l, Locs r, int d, int two) {
  int32_t kept = -1;
  const int hit = matcher(l.data(), (int32_t)l.size(), r.data(), (int32_t)r.size(), d, two, &kept);
  EXPECT_EQ(hit, kept > 0 ? 1 : 0);
  r.resize((size_t)kept);
  return r;
}
Locs within(Locs l, Locs r, int d, int two = 0) { return kept_by(loc_match_within, l, r, d, two); }
Locs near(Locs l, Locs r, int d, int two = 0) { return kept_by(loc_match_near, l, r, d, two); }

TEST(LocationMatch, DistancesZeroOneLargestAndUnlimited) {
  const struct {
    Locs l, r;
    int d;
    Locs within, near;
  } cases[] = {
      {{5}, {5}, 0, {5}, {5}},           // one place: distance 0
      {{5}, {6}, 0, {}, {}},
      {{5}, {6}, 1, {6}, {6}},           // adjacent, in order
      {{6}, {5}, 1, {}, {5}},            // adjacent, the other way round
      {{5}, {5}, 1, {5}, {5}},           // WITHIN 1 takes one place too
      {{5}, {7}, 1, {}, {}},
      {{0}, {98}, 98, {98}, {98}},       // the largest finite distance
      {{0}, {99}, 98, {}, {}},
      {{98}, {0}, 98, {}, {0}},
      {{0}, {5000}, 99, {5000}, {5000}},  // 99 and more: anywhere
      {{5000}, {0}, 99, {}, {0}},
      {{5000}, {0}, 999, {}, {0}},
      {{}, {1}, 99, {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(within(c.l, c.r, c.d), c.within) << c.d;
    EXPECT_EQ(near(c.l, c.r, c.d), c.near) << c.d;
  }
  EXPECT_EQ(near({5}, {2, 3, 7, 8}, 2), (Locs{3, 7}));
  EXPECT_EQ(within({5}, {2, 3, 7, 8}, 2), (Locs{7}));
}

// A word that stands twice near the other keeps every place that matches:
// the chain above it must still find the sequence through the second one.
TEST(LocationMatch, AWordTwiceInOneRecordKeepsEveryMatchingPlace) {
  EXPECT_EQ(within({0}, {0, 1}, 1), (Locs{0, 1}));
  EXPECT_EQ(within({0, 2}, {1, 3}, 1), (Locs{1, 3}));     // a b a b
  EXPECT_EQ(near({1, 3}, {0, 2, 4}, 1), (Locs{0, 2, 4}));  // b a b a b
  EXPECT_EQ(within({0, 1}, {1}, 0), (Locs{1}));
  // a at 0, b at 1 and 2, c at 3: a ~2 b keeps both b, so b ~1 c finds 2 -> 3.
  Locs b = within({0}, {1, 2}, 2);
  EXPECT_EQ(b, (Locs{1, 2}));
  EXPECT_EQ(within(b, {3}, 1), (Locs{3}));
}

TEST(LocationMatch, LinesOfALineStructuredField) {
  // line 1 word 1 and line 2 word 1 never match; line 1 words 1 and 5 do.
  EXPECT_EQ(near({0x21}, {0x41}, 4, 1), Locs{});
  EXPECT_EQ(near({0x21}, {0x41}, 99, 1), Locs{});
  EXPECT_EQ(within({0x21}, {0x41}, 999, 1), Locs{});
  EXPECT_EQ(near({0x21}, {0x25}, 4, 1), (Locs{0x25}));
  EXPECT_EQ(within({0x21}, {0x25}, 4, 1), (Locs{0x25}));
  EXPECT_EQ(within({0x25}, {0x21}, 4, 1), Locs{});
  EXPECT_EQ(near({0x25}, {0x21}, 4, 1), (Locs{0x21}));
  EXPECT_EQ(near({0x3F}, {0x40}, 1, 1), Locs{});  // last of line 1, first of line 2
  EXPECT_EQ(near({0x3F}, {0x40}, 1, 0), (Locs{0x40}));
  EXPECT_EQ(near({0x21, 0x41}, {0x5F}, 99, 1), (Locs{0x5F}));
}

TEST(LocationMatch, ProximityBonus) {
  const struct {
    Locs l, r;
    int bonus;
  } cases[] = {
      {{5}, {5}, 16777216}, {{5}, {6}, 1048576}, {{6}, {5}, 1048576}, {{5}, {7}, 65536},
      {{7}, {5}, 65536},    {{5}, {8}, 4096},    {{5}, {11}, 4096},   {{9}, {5}, 4096},
      {{5}, {12}, 0},       {{10}, {5}, 0},      {{0, 50}, {20, 52}, 65536}, {{}, {3}, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(loc_proximity_bonus(c.l.data(), (int)c.l.size(), c.r.data(), (int)c.r.size()), c.bonus)
        << c.l.size() << " " << c.r.size();
}

// One record of a word's list as a reader hands it over.
struct Post {
  int32_t id;
  uint32_t rank;
  Locs locs;  // empty: no locations for this record
};

struct ListShape {
  int ranks = 1, masks = 0, locations = 1;
};

class WordOps : public WordHeapTest {
 protected:
  void SetUp() override {
    WordHeapTest::SetUp();
    wparse_init(&parser_, msg_, nullptr);
    fdor_init_operators(&ev_, msg_, nullptr);
    fdor_set_field(&ev_, 1, (int32_t)FT_TEXT, 0);
  }
  void TearDown() override {
    wparse_free(&parser_);
    WordHeapTest::TearDown();
  }

  void fill(T_WORD_NODE* n, const std::vector<Post>& posts, ListShape s, uint16_t mask) {
    const int c = (int)posts.size();
    fdor_release_list(n);
    if (c == 0) return;
    n->ids = (int32_t*)wnode_alloc_array(4 * c, __LINE__);
    if (s.ranks) n->ranks = (uint32_t*)wnode_alloc_array(4 * c, __LINE__);
    if (s.masks) n->masks = (uint16_t*)wnode_alloc_array(2 * c, __LINE__);
    if (s.locations) {
      n->loc_counts = (uint8_t*)wnode_alloc_array(c, __LINE__);
      n->loc_refs = (int32_t*)wnode_alloc_array(4 * c, __LINE__);
      n->locations = wnode_new_locations(c);
    }
    for (int i = 0; i < c; i++) {
      n->ids[i] = posts[i].id;
      if (n->ranks) n->ranks[i] = posts[i].rank;
      if (n->masks) n->masks[i] = mask;
      if (!s.locations) continue;
      n->loc_counts[i] = (uint8_t)posts[i].locs.size();
      n->loc_refs[i] = -1;
      if (posts[i].locs.empty()) continue;
      uint32_t h = 0;
      ASSERT_EQ(fpst_locbuf_reserve(n->locations, msg_, (int)posts[i].locs.size(), &h), 0) << msg_;
      memcpy(fpst_locbuf_item(n->locations, h), posts[i].locs.data(), 2 * posts[i].locs.size());
      n->loc_refs[i] = (int32_t)h;
    }
    n->count = c;
    n->total = c;
  }

  // Parses the expression and evaluates it bottom-up, leaves filled from
  // `words`; the root keeps the result (released at the next parse).
  int run(const char* expr, const std::map<std::string, std::vector<Post>>& words, int method = kBoolean,
          std::map<std::string, ListShape> shapes = {}) {
    if (root_ != nullptr) wnode_release_tree(root_);
    root_ = nullptr;
    if (parse_word_expr(&parser_, nullptr, expr, method) != 0) return -1;
    root_ = wparse_root(&parser_);
    leaf_ = 0;
    return eval(root_, words, method, shapes);
  }
  int eval(T_WORD_NODE* n, const std::map<std::string, std::vector<Post>>& words, int method,
           std::map<std::string, ListShape>& shapes) {
    if (n == nullptr) return 0;
    if (n->type & WNODE_WORD) {
      auto it = words.find(n->text);
      fill(n, it == words.end() ? std::vector<Post>{} : it->second, shapes[n->text],
           (uint16_t)(1u << (leaf_ < 15 ? leaf_ : 15)));
      leaf_++;
      return 0;
    }
    if (eval(n->left, words, method, shapes) != 0 || eval(n->right, words, method, shapes) != 0) return -1;
    return fdor_apply(&ev_, n, method);
  }
  std::vector<int32_t> ids() const {
    return root_ == nullptr ? std::vector<int32_t>{} : std::vector<int32_t>(root_->ids, root_->ids + root_->count);
  }
  void release() {
    if (root_ != nullptr) wnode_release_tree(root_);
    root_ = nullptr;
  }

  C_WORD_PARSER parser_{};
  C_WORD_EVALUATOR ev_{};
  T_WORD_NODE* root_ = nullptr;
  int leaf_ = 0;
};

constexpr uint32_t W = 0x10000000u;

TEST_F(WordOps, AndAddsRanksAndTheProximityBonus) {
  std::map<std::string, std::vector<Post>> w = {
      {"a", {{1, W + 1, {5}}, {2, W + 1, {5}}, {3, W + 1, {5}}, {7, W + 1, {5}}}},
      {"b", {{2, W + 2, {5}}, {3, W + 2, {6}}, {4, W + 2, {6}}, {7, W + 2, {40}}}},
  };
  ASSERT_EQ(run("a & b", w), 0) << msg_;
  EXPECT_EQ(ids(), (std::vector<int32_t>{2, 3, 7}));
  EXPECT_EQ(root_->ranks[0], 2 * W + 3 + 16777216u);
  EXPECT_EQ(root_->ranks[1], 2 * W + 3 + 1048576u);
  EXPECT_EQ(root_->ranks[2], 2 * W + 3);
  // The right word's locations stay with the result.
  EXPECT_EQ(wnode_record_locations(root_, 1)[0], 6);
  EXPECT_EQ(root_->ranks[2] >> 28, 2u);

  // Without locations on one side: ranks summed, no bonus, no locations.
  ASSERT_EQ(run("a & b", w, kBoolean, {{"a", {1, 0, 0}}}), 0);
  EXPECT_EQ(ids(), (std::vector<int32_t>{2, 3, 7}));
  EXPECT_EQ(root_->ranks[0], 2 * W + 3);
  EXPECT_EQ(root_->locations, nullptr);
  // Without ranks on one side: ids alone.
  ASSERT_EQ(run("a & b", w, kBoolean, {{"a", {0, 0, 0}}}), 0);
  EXPECT_EQ(ids(), (std::vector<int32_t>{2, 3, 7}));
  EXPECT_EQ(root_->ranks, nullptr);
  release();
}

TEST_F(WordOps, NearAndWithinOverNodes) {
  // Record 1: a b (adjacent); 2: b a; 3: a x b; 4: a at 0 and 9, b at 10;
  // 5: b at 0 and 1, a at 1 (a word twice, one place shared); 6: a at 0, b
  // at 98; 7: a at 0, b at 200.
  std::map<std::string, std::vector<Post>> w = {
      {"a", {{1, W, {0}}, {2, W, {1}}, {3, W, {0}}, {4, W, {0, 9}}, {5, W, {1}}, {6, W, {0}}, {7, W, {0}}}},
      {"b", {{1, W, {1}}, {2, W, {0}}, {3, W, {2}}, {4, W, {10}}, {5, W, {0, 1}}, {6, W, {98}}, {7, W, {200}}}},
  };
  const struct {
    const char* expr;
    std::vector<int32_t> ids;
  } cases[] = {
      {"a ~0 b", {5}},
      {"a ^0 b", {5}},
      {"a ~1 b", {1, 4, 5}},
      {"a ^1 b", {1, 2, 4, 5}},
      {"a ~2 b", {1, 3, 4, 5}},
      {"a ~98 b", {1, 3, 4, 5, 6}},
      {"b ~98 a", {2, 5}},
      {"a ~99 b", {1, 3, 4, 5, 6, 7}},
      {"a ^999 b", {1, 2, 3, 4, 5, 6, 7}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run(c.expr, w), 0) << c.expr << msg_;
    EXPECT_EQ(ids(), c.ids) << c.expr;
  }
  // Record 5 keeps both places of b under NEAR 1 with the rank of both words.
  ASSERT_EQ(run("a ^1 b", w), 0);
  ASSERT_EQ(root_->ids[3], 5);
  EXPECT_EQ(root_->loc_counts[3], 2);
  EXPECT_EQ(root_->ranks[3], 2 * W);
  release();
}

TEST_F(WordOps, ChainsFollowEveryPlaceOfTheMiddleWord) {
  // 1: a b c; 2: a b x c; 3: a b b c (b twice, the second one before c);
  // 4: c b a; 5: a a b c.
  std::map<std::string, std::vector<Post>> w = {
      {"a", {{1, W, {0}}, {2, W, {0}}, {3, W, {0}}, {4, W, {2}}, {5, W, {0, 1}}}},
      {"b", {{1, W, {1}}, {2, W, {1}}, {3, W, {1, 2}}, {4, W, {1}}, {5, W, {2}}}},
      {"c", {{1, W, {2}}, {2, W, {3}}, {3, W, {3}}, {4, W, {0}}, {5, W, {3}}}},
  };
  ASSERT_EQ(run("a ~1 b ~1 c", w), 0) << msg_;
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 5}));
  ASSERT_EQ(run("a ~2 b ~1 c", w), 0) << msg_;
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 3, 5}));
  ASSERT_EQ(run("a ^1 b ^1 c", w), 0) << msg_;
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 4, 5}));
  release();
}

TEST_F(WordOps, OrKeepsOneLocationBuffer) {
  std::map<std::string, std::vector<Post>> w = {
      {"a", {{1, W + 1, {0}}, {3, W + 1, {4}}}},
      {"b", {{2, W + 2, {7}}, {3, W + 2, {5}}}},
      {"c", {{1, W, {1}}, {2, W, {8}}, {3, W, {6}}}},
  };
  ASSERT_EQ(run("a | b", w), 0) << msg_;
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(root_->ranks[0], W + 1);
  EXPECT_EQ(root_->ranks[1], W + 2);
  EXPECT_EQ(root_->ranks[2], 2 * W + 3 + 1048576u);
  EXPECT_EQ(root_->loc_refs[0], -1);  // left only: its locations are gone
  EXPECT_EQ(root_->loc_counts[0], 0);
  EXPECT_EQ(wnode_record_locations(root_, 1)[0], 7);
  EXPECT_EQ(wnode_record_locations(root_, 2)[0], 5);  // the right record's
  EXPECT_EQ(root_->masks, nullptr);                    // masks only for 12 to 14
  // A NEAR over that OR cannot match what came from the left only.
  ASSERT_EQ(run("(a | b) ^1 c", w), 0) << msg_;
  EXPECT_EQ(ids(), (std::vector<int32_t>{2, 3}));
  // Only the left with locations: the left's are kept.
  ASSERT_EQ(run("a | b", w, kBoolean, {{"b", {1, 0, 0}}}), 0);
  EXPECT_EQ(wnode_record_locations(root_, 0)[0], 0);
  EXPECT_EQ(wnode_record_locations(root_, 1), nullptr);
  EXPECT_EQ(wnode_record_locations(root_, 2)[0], 4);
  // No ranks on either side: ids alone; masks for the counting methods.
  ASSERT_EQ(run("a | b", w, kAllWordThruIndex, {{"a", {0, 1, 0}}, {"b", {0, 1, 0}}}), 0);
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 2, 3}));
  EXPECT_EQ(root_->ranks, nullptr);
  ASSERT_NE(root_->masks, nullptr);
  EXPECT_EQ(root_->masks[2], 3);
  release();
}

TEST_F(WordOps, NearWithoutLocationsAndAndNot) {
  std::map<std::string, std::vector<Post>> w = {
      {"a", {{1, W + 1, {0}}, {2, W + 5, {0}}, {3, W + 9, {0}}}},
      {"b", {{2, W, {1}}}},
  };
  ASSERT_EQ(run("a ^5 b", w, kNatural, {{"b", {0, 0, 0}}}), 0);
  EXPECT_EQ(ids(), std::vector<int32_t>{});
  ASSERT_EQ(run("a ! b", w), 0);
  EXPECT_EQ(ids(), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(root_->ranks[1], W + 9);
  EXPECT_EQ(wnode_record_locations(root_, 1)[0], 0);
  // In an IMAGE field NEAR is AND and ANDNOT carries ids and ranks only.
  fdor_set_field(&ev_, 1, (int32_t)FT_IMAGE, 0);
  ASSERT_EQ(run("a ^5 b", w, kNatural, {{"b", {1, 0, 0}}}), 0);
  EXPECT_EQ(ids(), (std::vector<int32_t>{2}));
  ASSERT_EQ(run("a ! b", w), 0);
  EXPECT_EQ(root_->locations, nullptr);
  EXPECT_NE(root_->ranks, nullptr);
  release();
}

TEST_F(WordOps, MinimumWordsAndUnknownTypes) {
  int32_t ids[] = {1, 2, 3};
  uint32_t ranks[] = {3 * W + 0xFFFFFFF, 4 * W, 2 * W + 5};
  uint16_t masks[] = {1, 2, 3};
  int32_t n = 0;
  EXPECT_EQ(fdor_filter_min_words(&n, ids, ranks, masks, 3, 3), 0);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(ids[1], 2);
  EXPECT_EQ(masks[1], 2);
  EXPECT_EQ(fdor_filter_min_words(&n, ids, ranks, masks, 2, 4), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(fdor_filter_min_words(&n, ids, nullptr, nullptr, 3, 9), 0);
  EXPECT_EQ(n, 3);

  T_WORD_NODE l{}, r{}, odd{};
  odd.type = 0x1000;
  odd.left = &l;
  odd.right = &r;
  EXPECT_EQ(fdor_apply(&ev_, &odd, kNatural), -1);
  EXPECT_NE(strstr(msg_, "unknown node type (C5981)"), nullptr) << msg_;
}

// Each word brings 0x10000000, so a 32-bit sum of 16 words wrapped to a
// rank below a one-word match, and SOMEWORD's minimum then dropped the
// record. The sum stops at the largest rank instead.
TEST_F(WordOps, RanksOfSixteenAndMoreWordsSaturate) {
  for (int n : {15, 16, 17, 20, 40}) {
    std::map<std::string, std::vector<Post>> w;
    std::string all, any;
    for (int i = 0; i < n; i++) {
      const std::string word = "w" + std::to_string(i);
      // Record 1 holds every word, record 2 the first alone; locations far
      // apart, so no proximity bonus blurs the sums.
      w[word] = i == 0 ? std::vector<Post>{{1, W, {0}}, {2, W, {0}}} : std::vector<Post>{{1, W, {(uint16_t)(100 * i)}}};
      all += (i ? " & " : "") + word;
      any += (i ? " | " : "") + word;
    }
    for (const std::string& expr : {all, any}) {
      ASSERT_EQ(run(expr.c_str(), w), 0) << msg_;
      ASSERT_GE(root_->count, 1) << n;
      ASSERT_EQ(root_->ids[0], 1);
      const uint32_t rank = root_->ranks[0];
      EXPECT_EQ(rank >> 28, (uint32_t)std::min(n, 15)) << n << " " << expr.substr(0, 8);
      if (n >= 16) {
        EXPECT_EQ(rank, UINT32_MAX) << n;
      }
      if (root_->count == 2) {
        EXPECT_GT(rank, root_->ranks[1]) << n;
      }
      int32_t kept = 0;
      EXPECT_EQ(fdor_filter_min_words(&kept, root_->ids, root_->ranks, root_->masks, root_->count, 5), 0);
      EXPECT_EQ(kept, 1) << n;
    }
  }
  release();
}

// The property: random trees of AND, OR and ANDNOT over the words of a
// corpus find exactly the records that set algebra over a scan of the
// corpus finds.
struct Corpus {
  std::vector<std::vector<int>> records;  // word numbers in text order
  int words = 0;
};

Corpus make_corpus(std::mt19937& rng, int records, int words, int length) {
  Corpus c;
  c.words = words;
  for (int r = 0; r < records; r++) {
    std::vector<int> text;
    const int n = (int)(rng() % (unsigned)length);
    // Skewed: low-numbered words are common, high ones rare.
    for (int i = 0; i < n; i++) text.push_back((int)((rng() % (unsigned)words) * (rng() % (unsigned)words)) / words);
    c.records.push_back(text);
  }
  return c;
}

std::map<std::string, std::vector<Post>> lists_of(const Corpus& c) {
  std::map<std::string, std::vector<Post>> out;
  for (int w = 0; w < c.words; w++) out["w" + std::to_string(w)];
  for (size_t r = 0; r < c.records.size(); r++) {
    for (int w = 0; w < c.words; w++) {
      Locs at;
      for (size_t i = 0; i < c.records[r].size(); i++)
        if (c.records[r][i] == w) at.push_back((uint16_t)i);
      if (!at.empty()) out["w" + std::to_string(w)].push_back({(int32_t)r + 1, W, at});
    }
  }
  return out;
}

// A random tree as text, and the ids the model finds for it.
std::string random_tree(std::mt19937& rng, const Corpus& c, int depth, std::set<int32_t>* model) {
  if (depth == 0 || rng() % 4 == 0) {
    const int w = (int)(rng() % (unsigned)c.words);
    model->clear();
    for (size_t r = 0; r < c.records.size(); r++)
      if (std::find(c.records[r].begin(), c.records[r].end(), w) != c.records[r].end())
        model->insert((int32_t)r + 1);
    return "w" + std::to_string(w);
  }
  std::set<int32_t> l, r, out;
  const std::string lt = random_tree(rng, c, depth - 1, &l);
  const std::string rt = random_tree(rng, c, depth - 1, &r);
  const int op = (int)(rng() % 3);
  const char* sign = op == 0 ? " & " : op == 1 ? " | " : " ! ";
  if (op == 0)
    std::set_intersection(l.begin(), l.end(), r.begin(), r.end(), std::inserter(out, out.begin()));
  else if (op == 1)
    std::set_union(l.begin(), l.end(), r.begin(), r.end(), std::inserter(out, out.begin()));
  else
    std::set_difference(l.begin(), l.end(), r.begin(), r.end(), std::inserter(out, out.begin()));
  *model = out;
  return "(" + lt + sign + rt + ")";
}

TEST_F(WordOps, RandomAndOrAndNotTreesMatchTheModel) {
  std::mt19937 rng(20261216);
  const Corpus c = make_corpus(rng, 150, 12, 14);
  const auto lists = lists_of(c);
  for (int t = 0; t < 1000; t++) {
    std::set<int32_t> model;
    const std::string expr = random_tree(rng, c, 1 + (int)(rng() % 5), &model);
    ASSERT_EQ(run(expr.c_str(), lists), 0) << expr << ": " << msg_;
    const std::vector<int32_t> got = ids();
    ASSERT_EQ(got, std::vector<int32_t>(model.begin(), model.end())) << expr;
    ASSERT_TRUE(std::is_sorted(got.begin(), got.end()));
  }
  release();
}

// The second property: a chain w1 ~d1 w2 ~d2 w3 (or with ^) finds exactly
// the records whose word sequence holds w1, w2, w3 with each step within
// its distance (in order for ~, either way for ^), however often each word
// stands in the record.
TEST_F(WordOps, RandomLocationChainsMatchAScan) {
  std::mt19937 rng(7);
  const Corpus c = make_corpus(rng, 150, 5, 24);
  const auto lists = lists_of(c);
  for (int t = 0; t < 300; t++) {
    const int w[3] = {(int)(rng() % 5), (int)(rng() % 5), (int)(rng() % 5)};
    const int d[2] = {(int)(rng() % 4), (int)(rng() % 4)};
    // One operator for the whole chain: NEAR binds tighter than WITHIN, so
    // a mixed chain is no chain.
    const int order = (int)(rng() % 2);
    const int ordered[2] = {order, order};
    std::string expr = "w" + std::to_string(w[0]);
    for (int s = 0; s < 2; s++)
      expr += std::string(ordered[s] ? " ~" : " ^") + std::to_string(d[s]) + " w" + std::to_string(w[s + 1]);
    std::vector<int32_t> model;
    for (size_t r = 0; r < c.records.size(); r++) {
      const std::vector<int>& text = c.records[r];
      // Places where the chain can stand so far.
      std::vector<int> at;
      for (int i = 0; i < (int)text.size(); i++)
        if (text[i] == w[0]) at.push_back(i);
      for (int s = 0; s < 2; s++) {
        std::vector<int> next;
        for (int i = 0; i < (int)text.size(); i++) {
          if (text[i] != w[s + 1]) continue;
          for (int p : at)
            if (ordered[s] ? (i - p >= 0 && i - p <= d[s]) : std::abs(i - p) <= d[s]) {
              next.push_back(i);
              break;
            }
        }
        at = next;
      }
      if (!at.empty()) model.push_back((int32_t)r + 1);
    }
    ASSERT_EQ(run(expr.c_str(), lists), 0) << expr << ": " << msg_;
    ASSERT_EQ(ids(), model) << expr;
  }
  release();
}

}  // namespace
