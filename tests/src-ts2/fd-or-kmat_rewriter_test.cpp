// The key-match rewriter over the body field of the fixed corpus: which
// rewrite each method gives a word, so the order in which the cuts and
// their candidates are tried shows in which one comes back (the first
// that finds records). Korean words are CP949.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts2/fd-ev-tree.h"
#include "src-ts2/fd-or-kmat.h"
#include "tests/src-ts2/fd-ix_corpus_fixture.h"

namespace {

class Rewriter : public CorpusTable {
 protected:
  void SetUp() override {
    CorpusTable::SetUp();
    if (HasFatalFailure()) return;
    rdpt_init(&reader_, msg_, h_);
    kmr_init(&k_, msg_, h_);
    k_.reader = &reader_;
  }
  void TearDown() override {
    kmr_reset(&k_);
    rdpt_free(&reader_);
    CorpusTable::TearDown();
  }
  // The rewrite of one word by method 20..25, or "error: <message>".
  std::string rewrite(int method, const std::string& utf8) {
    const std::string word = cp949(utf8);
    const char* out = nullptr;
    kmr_begin_value(&k_);
    int st = -1;
    switch (method) {
      case FDEVA_SUBKEYMATCH:
        st = kmr_subkey(&k_, &out, C_BODY, word.c_str(), kCp949);
        break;
      case FDEVA_SUPERKEYMATCH:
        st = kmr_superkey(&k_, &out, C_BODY, word.c_str());
        break;
      case FDEVA_PROXKEYMATCH:
        st = kmr_same(&k_, &out, C_BODY, word.c_str());
        break;
      case FDEVA_BIPARTKEYMATCH:
        st = kmr_bipart(&k_, &out, C_BODY, word.c_str(), kCp949);
        break;
      case 24:
        st = kmr_tripart(&k_, &out, C_BODY, word.c_str(), kCp949);
        break;
      case FDEVA_QUADRAPARTKEYMATCH:
        st = kmr_quadpart(&k_, &out, C_BODY, word.c_str(), kCp949);
        break;
    }
    if (st != 0) return std::string("error: ") + msg_;
    return out != nullptr ? out : "(null)";
  }
  C_POSTING_READER reader_ = {};
  C_KEY_MATCH_REWRITER k_ = {};
};

TEST_F(Rewriter, EachMethodsRewrite) {
  struct Case {
    int method;
    const char* word;  // UTF-8
    const char* out;   // UTF-8
  } cases[] = {
      // The word when it is a key, else its first shortened form that is:
      // 사과나무 (8 bytes) loses 4 at its end, pearxx 2; xxriver 2 at its
      // end twice, then 2 at its start. Nothing: the word.
      {FDEVA_SUBKEYMATCH, "river", "river"},
      {FDEVA_SUBKEYMATCH, "사과나무", "사과"},
      {FDEVA_SUBKEYMATCH, "pearxx", "pear"},
      {FDEVA_SUBKEYMATCH, "xxriver", "river"},
      {FDEVA_SUBKEYMATCH, "zzzzzz", "zzzzzz"},
      {FDEVA_SUBKEYMATCH, "zz", "zz"},
      {FDEVA_SUPERKEYMATCH, "abc", "abc*"},
      {FDEVA_PROXKEYMATCH, "pear", "pear"},
      // Two parts: left ~1 right while right has more than 3 bytes, then
      // left alone. 빨간사과: 빨 + 간사과, then 빨간 + 사과. 한국어가: 한 +
      // 국어가, 한국 + 어가, then 한국어 alone (가 is 2 bytes).
      {FDEVA_BIPARTKEYMATCH, "redapple", "red ~1 apple"},
      {FDEVA_BIPARTKEYMATCH, "빨간사과", "빨간 ~1 사과"},
      {FDEVA_BIPARTKEYMATCH, "한국어가", "한국어"},
      {FDEVA_BIPARTKEYMATCH, "bluered", "blue"},
      {FDEVA_BIPARTKEYMATCH, "redapp*", "red ~1 app*"},
      // Double quotes are dropped, also when nothing is found.
      {FDEVA_BIPARTKEYMATCH, "\"red\"apple", "red ~1 apple"},
      {FDEVA_BIPARTKEYMATCH, "\"zz\"zz", "zzzz"},
      // Three parts, then P1 ~1 P3 while P2 has 5 bytes or less; P1 ~1 P2
      // where P3 has 3 bytes or less.
      {24, "theredapple", "the ~1 red ~1 apple"},
      {24, "applexxtree", "apple ~1 tree"},
      {24, "applexxxxxxtree", "applexxxxxxtree"},
      {24, "redapplepie", "red ~1 apple"},
      {24, "appletreeapple", "apple ~1 tree ~1 apple"},
      // Four parts: each state of one cut in turn. State 1 all four; 2
      // drops P4 (xx); 3 drops P3 (xx); 4 drops P2 (xx); 5 drops P1 (xx).
      {FDEVA_QUADRAPARTKEYMATCH, "redapplefellfrom", "red ~1 apple ~1 fell ~1 from"},
      {FDEVA_QUADRAPARTKEYMATCH, "theredapplexx", "the ~1 red ~1 apple"},
      {FDEVA_QUADRAPARTKEYMATCH, "theredxxapple", "the ~1 red ~1 apple"},
      {FDEVA_QUADRAPARTKEYMATCH, "thexxredapple", "the ~1 red ~1 apple"},
      {FDEVA_QUADRAPARTKEYMATCH, "xxtheredapple", "the ~1 red ~1 apple"},
      {FDEVA_QUADRAPARTKEYMATCH, "zzzzzzzz", "zzzzzzzz"},
  };
  for (const Case& c : cases) EXPECT_EQ(rewrite(c.method, c.word), cp949(c.out)) << c.method << " " << c.word;
}

TEST_F(Rewriter, CountsHitsByABooleanEvaluation) {
  uint32_t t1 = s()->fields[C_BODY].type.flags, t2 = s()->fields[C_BODY].type.second;
  struct Case {
    const char* text;
    int32_t hits;
  } cases[] = {{"apple", 5}, {"red ~1 apple", 1}, {"apple ~1 tree", 1}, {"red & river", 1}, {"zz", 0}};
  for (const Case& c : cases) {
    int32_t n = -1;
    ASSERT_EQ(kmr_count_hits(&k_, &n, C_BODY, t1, t2, c.text, kCp949), 0) << msg_;
    EXPECT_EQ(n, c.hits) << c.text;
  }
}

// The four-part cut's table: the parts each state joins, and the state a
// candidate without hits passes to (rules that do not hold are passed
// over without a candidate; 0: the next cut).
TEST(KeyMatchQuadpart, StatesAndRules) {
  struct Case {
    std::vector<int32_t> lengths;  // P1..P4 in bytes
    std::vector<int> masks;        // states 1..5
    std::vector<int> next;         // after states 1..5
  } cases[] = {
      {{3, 3, 3, 3}, {0xF, 0x7, 0xB, 0xD, 0xE}, {2, 3, 4, 5, 0}},
      {{3, 3, 2, 2}, {0xF, 0x3, 0x3, 0x5, 0x6}, {2, 3, 4, 5, 0}},
      // Every part of 2 bytes: no rule holds, the cut ends after state 1.
      {{2, 2, 2, 2}, {0xF, 0x3, 0x3, 0x5, 0x6}, {0, 0, 0, 0, 0}},
      // Long parts: only the first rule whose length test passes.
      {{5, 5, 5, 5}, {0xF, 0x7, 0xB, 0xD, 0xE}, {0, 0, 0, 0, 0}},
      {{5, 3, 5, 5}, {0xF, 0x7, 0xB, 0xD, 0xE}, {4, 4, 4, 0, 0}},
      {{2, 2, 2, 5}, {0xF, 0x3, 0xB, 0xD, 0xE}, {3, 3, 4, 5, 0}},
  };
  for (const Case& c : cases) {
    for (int state = 1; state <= 5; state++) {
      EXPECT_EQ(kmr_quadpart_state(state, c.lengths.data()), c.masks[state - 1])
          << "state " << state << " of " << c.lengths[0] << c.lengths[1] << c.lengths[2] << c.lengths[3];
      EXPECT_EQ(kmr_quadpart_next(state, c.lengths.data()), c.next[state - 1])
          << "after " << state << " of " << c.lengths[0] << c.lengths[1] << c.lengths[2] << c.lengths[3];
    }
  }
}

}  // namespace
