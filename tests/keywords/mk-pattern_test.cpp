// The pattern engine: codes, the pass (longest first, fallbacks, the
// query call's level and covered-term drop) and the compound and verb
// actions.
#include "keywords/mk-pattern.h"

#include "mk_terms.h"

namespace {

using mkt::M;
using mkt::S;

struct Patterns : mkt::TermRules {
  int pass() { return mardok_pattern_pass(&r); }
  // Nouns of the given syllable counts making one word (syllables 가나다라마...).
  void nouns(const std::vector<int>& syllables, const std::vector<int>& suffix_at = {}) {
    static const char* kSyl[] = {"가", "나", "다", "라", "마", "바", "사", "아", "자", "차", "카", "타"};
    std::string w;
    std::vector<M> ms;
    int k = 0;
    for (size_t i = 0; i < syllables.size(); i++) {
      std::string t;
      for (int s = 0; s < syllables[i]; s++) t += kSyl[k++ % 12];
      bool suf = false;
      for (int j : suffix_at) suf = suf || j == (int)i;
      ms.push_back(suf ? mkt::suffix("") : mkt::noun(""));
      ms.back().text = t;
      w += t;
    }
    set(w.c_str(), ms);
  }
  std::vector<std::string> compound(int level) {
    r.index_compound_level = level;
    r.buffer.count = 0;
    pass();
    return terms();
  }
};

TEST_F(Patterns, Codes) {
  struct Case {
    int cls, bytes, fine;
    bool utf8;
    int code;
  } cases[] = {
      {0, 4, MARDOK_TAG_NN, false, 2},  {0, 6, MARDOK_TAG_NN, true, 2},  {0, 10, MARDOK_TAG_NN, false, 5},
      {4, 6, MARDOK_TAG_VV, false, 11}, {4, 6, MARDOK_TAG_VV, true, 11}, {4, 4, MARDOK_TAG_VV, true, 10},
      {2, 2, MARDOK_TAG_NX, false, 6},  {6, 2, MARDOK_TAG_EP, false, 28}, {6, 2, MARDOK_TAG_EC, false, 29},
      {11, 2, MARDOK_TAG_NN, false, 21}, {12, 5, MARDOK_TAG_ND, false, 18}, {18, 1, MARDOK_TAG_SY, false, 35},
      {29, 2, MARDOK_TAG_DT, false, 14}, {29, 4, MARDOK_TAG_DN, false, 15}, {29, 2, MARDOK_TAG_PF, false, 24},
      {29, 2, MARDOK_TAG_PP, false, 0},  {24, 2, MARDOK_TAG_SY, false, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(mardok_pattern_code(c.cls, c.bytes, c.fine, c.utf8 ? MARDOK_MODE_UTF8 : 0, 0), c.code)
        << c.cls << " " << c.bytes;
  EXPECT_EQ(mardok_pattern_code(24, 2, MARDOK_TAG_SY, 0, MARDOK_OPT_SYMBOL_PATTERNS), 41);
}

TEST_F(Patterns, ThePass) {
  // One noun: handled, so the class rules do not run.
  nouns({2});
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(terms(), (S{"가나/0"}));
  // A lone verb stem has no row: not handled.
  set("먹", {mkt::verb("먹")});
  EXPECT_EQ(pass(), 1);
  EXPECT_TRUE(terms().empty());
  // A lone prefix is handled and adds nothing.
  set("새", {{"새", MARDOK_OUT_PF, MARDOK_TAG_PF, 2}});
  EXPECT_EQ(pass(), 0);
  EXPECT_TRUE(terms().empty());
  // (1, 1, 9): (1, 1) is handled at level 2, then (1) at the next start.
  set("가나먹", {mkt::noun("가"), mkt::noun("나"), mkt::verb("먹")});
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(terms(), (S{"가나/0", "가/0", "나/0"}));
  // A morpheme without a code splits two nouns.
  set("가에나", {mkt::noun("가"), mkt::particle("에"), mkt::noun("나")});
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(terms(), (S{"가/0", "나/0"}));
}

TEST_F(Patterns, FallbackRows) {
  M dep = {"것", MARDOK_OUT_NX, MARDOK_TAG_NX, 2};
  set("것", {dep});
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(terms(), (S{"것/0"}));
  r.stop_knx = 1;
  r.buffer.count = 0;
  EXPECT_EQ(pass(), 0);  // still handled
  EXPECT_TRUE(terms().empty());
  r.stop_knx = 0;
  set(".com", {mkt::symbol("."), mkt::latin("com")});
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(terms(), (S{"com/11", ".com/11"}));
  r.stop_enn = 1;
  r.buffer.count = 0;
  EXPECT_EQ(pass(), 0);
  EXPECT_TRUE(terms().empty());
}

TEST_F(Patterns, QueryCallsUseTheirLevelAndDropCoveredTerms) {
  query_call();
  r.query_compound_level = 1;
  r.index_compound_level = 4;
  set("가나", {mkt::noun("가"), mkt::noun("나")});
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(terms(), (S{"가/0", "나/0"}));  // level 1: no join
  EXPECT_EQ(r.index_compound_level, 4);
  EXPECT_EQ(r.mode_flags & MARDOK_MODE_INDEX, 0u);
  r.query_compound_level = 2;
  r.buffer.count = 0;
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(terms(), (S{"가나/0"}));  // the parts lie inside the join
}

TEST_F(Patterns, CoveredTermDrop) {
  set("가나다라마바", {mkt::noun("가나다라마바")});
  auto entry = [&](int offset, int length) {
    mardok_term_entry& e = r.buffer.entries[r.buffer.count++];
    e = mardok_term_entry{word.c_str() + offset, nullptr, length, offset, 0, 0, 2};
  };
  struct Case {
    std::vector<std::pair<int, int>> in;
    S out;
  } cases[] = {
      {{{0, 4}, {0, 2}, {2, 2}}, {"가나/0"}},
      {{{0, 4}, {2, 4}, {4, 4}}, {"가나/0", "다라/0"}},
      {{{0, 4}, {2, 4}}, {"가나/0", "나다/0"}},
      {{{2, 4}}, {"나다/0"}},
      {{{0, 4}, {0, 4}}, {"가나/0"}},
  };
  for (const Case& c : cases) {
    r.buffer.count = 0;
    for (auto [o, l] : c.in) entry(o, l);
    mardok_drop_covered_terms(&r);
    EXPECT_EQ(terms(), c.out);
  }
}

TEST_F(Patterns, CompoundRows) {
  struct Case {
    std::vector<int> parts;
    std::vector<int> suffixes;
    int level;
    S terms;
  } cases[] = {
      // (2, 1, 2): levels 1-2 nouns only; 3-4 the pairs; 5 the whole.
      {{2, 1, 2}, {}, 2, {"가나/0", "다/0", "라마/0"}},
      {{2, 1, 2}, {}, 3, {"가나다/0", "다라마/0", "가나/0", "다/0", "라마/0"}},
      {{2, 1, 2}, {}, 5, {"가나다라마/0", "가나다/0", "다라마/0", "가나/0", "다/0", "라마/0"}},
      // (2, 1, 25): the noun with its suffix at every level.
      {{2, 1, 1}, {2}, 1, {"가나/0", "다/0", "다라/0"}},
      {{2, 1, 1}, {2}, 4, {"가나다라/0", "가나다/0", "가나/0", "다/0", "다라/0"}},
      // (2, 1, 1): joined 0..1 never.
      {{2, 1, 1}, {}, 5, {"가나다라/0", "다라/0", "가나/0", "다/0", "라/0"}},
      // (4, 2): never joined; (1, 1) from level 2.
      {{4, 2}, {}, 5, {"가나다라/0", "마바/0"}},
      {{1, 1}, {}, 1, {"가/0", "나/0"}},
      {{1, 1}, {}, 2, {"가나/0", "가/0", "나/0"}},
      // Level outside 1-5: handled with nothing added, so only the noun
      // that starts the next pattern is a term.
      {{1, 1}, {}, 0, {"나/0"}},
      {{1, 1}, {}, 6, {"나/0"}},
      // (3, 1, 4, 25) at level 5: the fixed joined 2..3 right after 1..2.
      {{3, 1, 4, 1}, {3}, 5, {"라마바사아/0", "마바사아자/0", "가나다라/0", "가나다/0", "라/0", "마바사아/0"}},
  };
  for (const Case& c : cases) {
    nouns(c.parts, c.suffixes);
    EXPECT_EQ(compound(c.level), c.terms) << c.parts.size() << " parts at level " << c.level;
  }
  // (1, 1) at level 0 is handled: no shorter pattern is tried at its start.
  nouns({1, 1});
  r.index_compound_level = 0;
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(terms(), (S{"나/0"}));
}

TEST_F(Patterns, VerbRows) {
  M ec = mkt::ending("고");
  // (9, 29): one verb form, also at level 0; stop_kvv suppresses it.
  set("먹고", {mkt::verb("먹"), ec});
  r.index_compound_level = 0;
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(terms(), (S{"먹고/4"}));
  r.stop_kvv = 1;
  r.buffer.count = 0;
  EXPECT_EQ(pass(), 0);
  EXPECT_TRUE(terms().empty());
  // (10, 29, 2) keeps its terms with stop_kvv.
  set("달리는사람", {mkt::verb("달리"), mkt::ending("는"), mkt::noun("사람")});
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(terms(), (S{"달리는/4", "사람/0"}));
  r.stop_kvv = 0;
  // (9, 29, 1): the one-syllable noun also joins the verb form.
  set("먹은밥", {mkt::verb("먹"), mkt::ending("은"), mkt::noun("밥")});
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(terms(), (S{"먹은/4", "밥/0", "먹은밥/0"}));
  // (11, 29, 9, 29) and (11, 29, 10, 29).
  set("기다리고가고", {mkt::verb("기다리"), ec, mkt::verb("가"), ec});
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(terms(), (S{"기다리고/4", "기다리고가고/4", "가고/4"}));
  set("기다리고만나고", {mkt::verb("기다리"), ec, mkt::verb("만나"), ec});
  EXPECT_EQ(pass(), 0);
  EXPECT_EQ(terms(), (S{"기다리고/4", "만나고/4"}));
}

}  // namespace
