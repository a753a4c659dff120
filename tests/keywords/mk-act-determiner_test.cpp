// The determiner actions: the terms of each row for short (under 3 bytes)
// and long determiners, the exact set of pattern numbers, the compound
// level playing no part, and the code a one-syllable determiner gets with
// UTF-8 output.
#include <set>

#include "keywords/mk-pattern.h"
#include "mk_terms.h"

namespace {

using mkt::M;
using mkt::S;

M dt(const char* t) { return mkt::determiner(t); }
M dn(const char* t) { return {t, MARDOK_OUT_DN, MARDOK_TAG_DN, 2}; }
M dep(const char* t) { return {t, MARDOK_OUT_NX, MARDOK_TAG_NX, 2}; }
M nn(const char* t) { return mkt::noun(t); }

struct Determiners : mkt::TermRules {
  int act(int32_t p) {
    r.buffer.count = 0;
    return mardok_determiner_action(&r, p, 0);
  }
};

TEST_F(Determiners, EachKindOfRow) {
  struct Row {
    const char* word;
    std::vector<M> parts;
    int32_t pat_no;
    S terms;
  } rows[] = {
      {"이", {dt("이")}, 14, {"이/7"}},
      {"이러한", {dt("이러한")}, 15, {"이러한/7"}},
      {"이책", {dt("이"), nn("책")}, 897, {"이책/0"}},
      {"이러한책", {dt("이러한"), nn("책")}, 961, {"이러한책/0"}},
      {"저것", {dt("저"), dep("것")}, 902, {"저것/0"}},
      {"이사람", {dt("이"), nn("사람")}, 898, {"이/8", "사람/0", "이사람/0"}},
      {"이러한사람", {dt("이러한"), nn("사람")}, 962, {"이러한/8", "사람/0"}},
      {"이도서관장", {dt("이"), nn("도서관장")}, 900, {}},  // (14, 4): no row
      {"각종합대학교", {dt("각"), nn("종합대학교")}, 901, {"각/8", "종합대학교/0", "각종합대학교/0"}},
      {"그분들", {dt("그"), dep("분들")}, 903, {"그/8", "분들/0", "그분들/0"}},
      {"이러한분들", {dt("이러한"), dep("분들")}, 967, {"이러한/8", "분들/0"}},
      {"몇3", {dt("몇"), mkt::digits("3")}, 912, {"몇3/0"}},
      {"제3", {dn("제"), mkt::digits("3")}, 912, {"제3/0"}},
      {"이학교앞", {dt("이"), nn("학교"), nn("앞")}, 57473, {"학교/0", "이학교/0", "학교앞/0", "이학교앞/0"}},
      {"이학교생", {dt("이"), nn("학교"), mkt::suffix("생")}, 57497, {"이/8", "학교/0", "이학교/0", "학교생/0"}},
      {"제3회", {dn("제"), mkt::digits("3"), dep("회")}, 58374, {"제3/0", "제3회/0"}},
  };
  for (const Row& c : rows) {
    set(c.word, c.parts);
    ASSERT_EQ(whole_pattern(), c.pat_no) << c.word;
    EXPECT_EQ(act(c.pat_no), c.terms.empty() ? 1 : 0) << c.word;
    EXPECT_EQ(terms(), c.terms) << c.word;
  }
}

TEST_F(Determiners, ExactlyTheKnownPatternNumbers) {
  std::set<int32_t> known = {14,    15,    897,   961,   902,   966,   898,   962,   901,   965,
                             903,   967,   904,   968,   912,   976,   913,   977,   914,   978,
                             57473, 61569, 57497, 61593, 58374, 62470, 58438, 62534, 58502, 62598};
  ASSERT_EQ(known.size(), 30u);
  set("가나다라", {nn("가"), nn("나"), nn("다"), nn("라")});
  std::set<int32_t> handled;
  for (int32_t t = 14; t <= 15; t++) {
    std::vector<int32_t> ps = {t};
    for (int len = 2; len <= 4; len++) {
      std::vector<int32_t> longer;
      for (int32_t p : ps)
        if (p >= t << (6 * (len - 2)))
          for (int32_t c = 1; c <= 44; c++) longer.push_back(p * 64 + c);
      ps.insert(ps.end(), longer.begin(), longer.end());
    }
    for (int32_t p : ps) {
      if (act(p) == 0) handled.insert(p);
      else EXPECT_EQ(r.buffer.count, 0) << p;
    }
  }
  EXPECT_EQ(handled, known);
}

TEST_F(Determiners, ThePass) {
  // (14, 3) is not a row: the determiner alone, then the noun.
  set("이도서관", {dt("이"), nn("도서관")});
  EXPECT_EQ(mardok_pattern_pass(&r), 0);
  EXPECT_EQ(terms(), (S{"이/7", "도서관/0"}));
  // A lone determiner at every compound level, 0 included.
  for (int level : {0, 1, 5}) {
    r.index_compound_level = level;
    set("이", {dt("이")});
    EXPECT_EQ(mardok_pattern_pass(&r), 0);
    EXPECT_EQ(terms(), (S{"이/7"})) << level;
    set("이사람", {dt("이"), nn("사람")});
    EXPECT_EQ(mardok_pattern_pass(&r), 0);
    EXPECT_EQ(terms(), (S{"이/8", "사람/0", "이사람/0"})) << level;
  }
}

// With UTF-8 output a one-syllable determiner is 3 bytes: code 15, so it
// no longer joins a two-syllable noun.
TEST_F(Determiners, OneSyllableInUtf8IsLong) {
  utf8_output();
  set("이사람", {dt("이"), nn("사람")});
  EXPECT_EQ(whole_pattern(), 962);
  EXPECT_EQ(mardok_pattern_pass(&r), 0);
  EXPECT_EQ(terms(), (S{"이/8", "사람/0"}));
}

}  // namespace
