// Sentence disambiguation against the small fixture's model: the chosen
// path is the best of all paths (checked by trying every path), the last
// word's scores are its best paths' relative to the best, the lexical
// tables and the tie, symbol and limit rules.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "keywords/mk-disamb.h"
#include "keywords/mk-feature.h"
#include "mk_analysis.h"
#include "sys/sy-msg.h"

namespace {

// The join of a tail (of prev, or the start of the run) to an analysis, as
// the model defines it.
float join(const mardok_analysis_model* m, const mardok_analysis* prev, const mardok_analysis* c) {
  int t = MARDOK_TAIL_CLASS_START, t2 = -1;
  if (prev) t = mardok_tail_class(m, prev, &t2);
  int32_t f;
  int flag;
  int e = mardok_head_feature(m, c, &f, &flag);
  if (e < 0) return m->w12;
  if (f < 0) return m->w1 + (t < 0 ? mardok_model_default(m, MARDOK_SEC_E, e) : mardok_class_given_tail(m, e, t));
  if (t < 0) return mardok_model_default(m, MARDOK_SEC_F, f) + mardok_model_default(m, MARDOK_SEC_E, e);
  int k = flag && t2 >= 0 ? t2 : t;
  return mardok_head_given_tail(m, f, k) + mardok_class_given_tail(m, e, k);
}

float end_of(const mardok_analysis_model* m, const mardok_analysis* p) {
  int t2;
  int t = mardok_tail_class(m, p, &t2);
  return t < 0 ? mardok_model_default(m, MARDOK_SEC_E, MARDOK_HEAD_CLASS_END)
               : mardok_class_given_tail(m, MARDOK_HEAD_CLASS_END, t);
}

float penalty(const mardok_word& w, const mardok_analysis& a) {
  if (w.count <= 1) return 0;
  return -0.01f * (float)(strlen(a.morphemes[0].text) + (size_t)a.count);
}

// Every path through the words as they stand before the call (words of
// one analysis add what every path shares, so their joins are left out as
// the search leaves them). lex[i][k]: the lexical score of analysis k.
struct Paths {
  const mardok_analysis_model* m;
  std::vector<mardok_word> words;
  std::vector<std::vector<float>> lex;
  float best = -INFINITY;
  std::vector<float> best_ending;  // per analysis of the last word

  float total(const std::vector<int>& pick) {
    float sum = 0;
    int n = (int)words.size();
    for (int i = 0; i < n; i++) {
      const mardok_word& w = words[i];
      const mardok_analysis& a = w.analyses[pick[i]];
      if (w.count > 1) sum += lex[i][pick[i]] + penalty(w, a);
      if (i == 0 && w.count > 1) sum += join(m, nullptr, &a);
      if (i > 0 && (w.count > 1 || words[i - 1].count > 1)) {
        // A join into a word of one analysis with no head adds nothing.
        int32_t f;
        int flag;
        if (!(w.count == 1 && mardok_head_feature(m, &a, &f, &flag) < 0))
          sum += join(m, &words[i - 1].analyses[pick[i - 1]], &a);
      }
      if (i == n - 1 && w.count > 1) sum += end_of(m, &a);
    }
    return sum;
  }

  void run() {
    int n = (int)words.size();
    best_ending.assign(words[n - 1].count, -INFINITY);
    std::vector<int> pick(n, 0);
    while (true) {
      float t = total(pick);
      best = std::max(best, t);
      best_ending[pick[n - 1]] = std::max(best_ending[pick[n - 1]], t);
      int i = n - 1;
      while (i >= 0 && ++pick[i] == words[i].count) pick[i--] = 0;
      if (i < 0) break;
    }
  }
};

// Where analysis k of word i went: the record with its morphemes.
int position_of(const mardok_word& now, const mardok_analysis& was) {
  for (int k = 0; k < now.count; k++)
    if (now.analyses[k].morphemes == was.morphemes) return k;
  return -1;
}

struct MkDisamb : ::testing::Test {
  mardok_analysis_model m{};
  mardok_disambiguator d{};
  void SetUp() override {
    char msg[SY_MSG_SIZE];
    ASSERT_EQ(mardok_load_analysis_model(&m, msg, mkt::fixture_dir("small").c_str()), 0) << msg;
    ASSERT_EQ(mardok_disambiguator_init(&d, msg, &m, nullptr), 0) << msg;
  }
  void TearDown() override {
    mardok_disambiguator_free(&d);
    mardok_free_analysis_model(&m);
  }

  // Runs the search on the words and checks it against every path.
  void check(mkt::Words& w, const std::vector<std::vector<float>>& lex, const std::string& what) {
    Paths p{&m, {}, lex, -INFINITY, {}};
    std::vector<std::vector<mardok_analysis>> before;
    for (mardok_word& x : w.words) {
      before.emplace_back(x.analyses, x.analyses + x.count);
      p.words.push_back(mardok_word{x.text, nullptr, 0, before.back().data(), x.count, 0});
    }
    p.run();
    mardok_sentence s = w.sentence();
    ASSERT_EQ(mardok_disambiguate(&d, &s), 0) << what;
    std::vector<int> chosen;
    for (size_t i = 0; i < w.words.size(); i++) {
      const mardok_word& now = w.words[i];
      chosen.push_back(position_of(p.words[i], now.analyses[0]));
      ASSERT_GE(chosen.back(), 0) << what;
      for (int k = 0; k < now.count; k++) {
        ASSERT_GE(position_of(now, before[i][k]), 0) << what;  // a permutation
      }
      if (now.count > 1) {
        EXPECT_EQ(now.analyses[0].score, 0.f) << what;
      }
      for (int k = 2; k < now.count && now.count > 3; k++) {
        EXPECT_LE(mardok_compare_analyses(&now.analyses[k - 1], &now.analyses[k]), 0) << what << " word " << i;
      }
    }
    EXPECT_NEAR(p.total(chosen), p.best, 1e-4) << what;
    const mardok_word& last = w.words.back();
    for (int k = 0; k < last.count && last.count > 1; k++) {
      EXPECT_NEAR(last.analyses[position_of(last, before.back()[k])].score, p.best_ending[k] - p.best, 1e-4)
          << what << " last word, analysis " << k;
    }
  }
};

std::vector<std::vector<float>> zeros(const mkt::Words& w) {
  std::vector<std::vector<float>> lex;
  for (const mardok_word& x : w.words) lex.emplace_back(x.count, 0.f);
  return lex;
}

// Analyses whose heads and tails meet the fixture model's entries.
const char* const kPool[] = {
    "학교/NN",        "학교/NN+에서/JO", "학교/NN+에서/JO+는/JO", "사과/NN+는/JO", "책/NN+도/JO",
    "학/NN+교/NN",    "먹/VV+고/EM",     "작/AJ+고/EM",          "먹/VV+기/EM+도/JO", "하/VX+었/EP+다/EM",
    "하/VV+다/EM",    "./SY",            ",/SY",                 "빨리/AD",        "비교/NN+적/SF",
    "정치/NN+적/SF",  "있/AJ+다/EM",     "공부/NN+하/SV+고/EM",  "는/JO",          "그/NP+들/SN",
};

TEST_F(MkDisamb, TheChosenPathIsTheBestOfAll) {
  std::mt19937 rng(27);
  for (int round = 0; round < 300; round++) {
    mkt::Words w;
    int n = 2 + (int)(rng() % 5);
    for (int i = 0; i < n; i++) {
      int count = 1 + (int)(rng() % 4);
      std::vector<std::string> specs;
      for (int k = 0; k < count; k++) specs.push_back(kPool[rng() % (sizeof kPool / sizeof *kPool)]);
      w.word(("낱말" + std::to_string(i)).c_str(), specs);  // not in the model's words
    }
    check(w, zeros(w), "round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

TEST_F(MkDisamb, LexicalScoresFromWordsAndPairs) {
  {
    // First word of the run: its pair with key 0 (학교/NN -0.125, default
    // -0.5); then, after a word of several analyses not in the model, the
    // word's own scores (먹/VV+었/EP+다/EM -0.5, default -1).
    mkt::Words w;
    w.word("학교", {"학/NN+교/NN", "학교/NN"});
    w.word("먹었다", {"먹었/NN+다/EM", "먹/VV+었/EP+다/EM"});
    check(w, {{-0.5f, -0.125f}, {-1.f, -0.5f}}, "pair by number, word scores");
  }
  {
    // After a word of one analysis: the pair named by its text (먹/VV+었/EP
    // +다/EM -0.0625, default -0.75).
    mkt::Words w;
    w.word("사과를", {"사과/NN+를/JO"});
    w.word("먹었다", {"먹었/NN+다/EM", "먹/VV+었/EP+다/EM"});
    check(w, {{0.f}, {-0.75f, -0.0625f}}, "pair by text");
  }
  {
    // A word in the model after one of several analyses that is not: the
    // word's own scores.
    mkt::Words w;
    w.word("낱말", {"학교/NN", "학/NN+교/NN"});
    w.word("배가", {"배/NN+가/JO", "배가/NN"});
    check(w, {{0.f, 0.f}, {0.f, -100.f}}, "word scores after an unknown word");
  }
}

TEST_F(MkDisamb, RunsOfOneWordAndBadRuns) {
  mkt::Words w;
  mardok_word& only = w.word("학교", {"학/NN+교/NN", "학교/NN"});
  only.analyses[0].score = 3;
  only.analyses[1].score = 4;
  mardok_sentence s = w.sentence();
  EXPECT_EQ(mardok_disambiguate(&d, &s), 0);
  EXPECT_EQ(mkt::spell(only.analyses[0]), "학/NN+교/NN");  // untouched
  EXPECT_EQ(only.analyses[0].score, 3.f);
  EXPECT_EQ(only.analyses[1].score, 4.f);
  EXPECT_EQ(mardok_disambiguate(&d, nullptr), 0);
  mardok_sentence none{0, w.words.data(), 0};
  EXPECT_EQ(mardok_disambiguate(&d, &none), -16);
  // A word without analyses is refused before anything is touched.
  mkt::Words e;
  e.word("학교", {"학/NN+교/NN", "학교/NN"});
  e.word("빈", {"빈/NN"}).count = 0;
  mardok_sentence empty = e.sentence();
  EXPECT_EQ(mardok_disambiguate(&d, &empty), -16);
  EXPECT_EQ(mkt::spell(e.words[0].analyses[0]), "학/NN+교/NN");
  EXPECT_EQ(e.words[0].analyses[0].score, 0.f);
}

// Single-analysis words between others write no back-pointers; the
// search steps over their slots.
TEST_F(MkDisamb, WordsOfOneAnalysisInBetween) {
  mkt::Words w;
  w.word("낱말0", {"책/NN+도/JO", "학교/NN+에서/JO", "먹/VV+고/EM"});
  w.word("낱말1", {"학교/NN"});
  w.word("낱말2", {"./SY"});
  w.word("낱말3", {"하/VX+었/EP+다/EM", "먹/VV+기/EM+도/JO", "학교/NN+에서/JO+는/JO"});
  w.word("낱말4", {"공부/NN+하/SV+고/EM"});
  w.word("낱말5", {"사과/NN+는/JO", "작/AJ+고/EM"});
  check(w, zeros(w), "singles between");
}

TEST_F(MkDisamb, TiesGoToTheLowestAnalysis) {
  mkt::Words w;
  // Analyses 1 and 2 of the first word are the same reading and beat 0.
  w.word("낱말0", {"책상/NN+에서/JO", "사과/NN+에서/JO", "사과/NN+에서/JO"});
  w.word("낱말1", {"학교/NN", "학/NN+교/NN"});
  const mardok_morpheme* second = w.words[0].analyses[1].morphemes;
  mardok_sentence s = w.sentence();
  ASSERT_EQ(mardok_disambiguate(&d, &s), 0);
  EXPECT_EQ(w.words[0].analyses[0].morphemes, second);
}

TEST_F(MkDisamb, OnlyThirtyAnalysesAreScored) {
  mkt::Words w;
  w.word("낱말0", {"학교/NN", "학/NN+교/NN"});
  std::vector<std::string> many;
  for (int k = 0; k < 35; k++) many.push_back(k == 32 ? "학교/NN+에서/JO" : "책/NN+도/JO+" + std::to_string(k) + "/JO");
  mardok_word& big = w.word("낱말1", many);
  std::vector<const mardok_morpheme*> tail;
  for (int k = 30; k < 35; k++) tail.push_back(big.analyses[k].morphemes);
  mardok_sentence s = w.sentence();
  ASSERT_EQ(mardok_disambiguate(&d, &s), 0);
  for (int k = 30; k < 35; k++) {
    EXPECT_EQ(big.analyses[k].morphemes, tail[k - 30]) << k;  // left in place
    EXPECT_EQ(big.analyses[k].score, MARDOK_UNSCORED_ANALYSIS) << k;
  }
}

TEST_F(MkDisamb, ARunTooLongForTheBlockListKeepsTheAnalyserOrder) {
  mkt::Words w;
  for (int i = 0; i < 40000; i++) w.word("a", {i == 1 ? "학/NN+교/NN" : "학교/NN", "학교/NN"});
  mardok_sentence s = w.sentence();
  EXPECT_EQ(mardok_disambiguate(&d, &s), -8);
  EXPECT_EQ(mkt::spell(w.words[1].analyses[0]), "학/NN+교/NN");
  EXPECT_EQ(w.words[1].analyses[0].score, 0.f);
  // The list is reset by the next call, which works.
  mkt::Words small;
  small.word("낱말0", {"학/NN+교/NN", "학교/NN"});
  small.word("낱말1", {"./SY"});
  mardok_sentence two = small.sentence();
  EXPECT_EQ(mardok_disambiguate(&d, &two), 0);
}

TEST_F(MkDisamb, ShortAnalysisBeforeALoneSymbol) {
  {
    // Close behind the best: the shortest goes first.
    mkt::Words w;
    w.word("사과가", {"사과/NN+가/JO", "사과가/NN"});
    w.word(".", {"./SY"});
    mardok_sentence s = w.sentence();
    ASSERT_EQ(mardok_disambiguate(&d, &s), 0);
    ASSERT_EQ(mkt::spell(w.words[0].analyses[0]), "사과/NN+가/JO");
    mardok_prefer_short_before_symbol(&s);
    EXPECT_EQ(mkt::spell(w.words[0].analyses[0]), "사과가/NN");
  }
  {
    // Far behind (배가/NN scores -100 in the model): it stays behind.
    mkt::Words w;
    w.word("배가", {"배/NN+가/JO", "배가/NN"});
    w.word(".", {"./SY"});
    mardok_sentence s = w.sentence();
    ASSERT_EQ(mardok_disambiguate(&d, &s), 0);
    EXPECT_LT(w.words[0].analyses[1].score, MARDOK_SHORT_BEFORE_SYMBOL_LIMIT);
    mardok_prefer_short_before_symbol(&s);
    EXPECT_EQ(mkt::spell(w.words[0].analyses[0]), "배/NN+가/JO");
  }
  {
    // The analyser's step does both.
    mkt::Words w;
    w.word("사과가", {"사과/NN+가/JO", "사과가/NN"});
    w.word(".", {"./SY"});
    mardok_sentence s = w.sentence();
    char msg[SY_MSG_SIZE] = "";
    EXPECT_EQ(mardok_disambiguate_run(&d, msg, &s), 0);
    EXPECT_EQ(mkt::spell(w.words[0].analyses[0]), "사과가/NN");
    mardok_sentence none{0, w.words.data(), 0};
    EXPECT_EQ(mardok_disambiguate_run(&d, msg, &none), 0);  // a failed search is not the run's failure
  }
  {
    // Only a run of exactly two words whose second is one symbol.
    mkt::Words w;
    w.word("사과가", {"사과/NN+가/JO", "사과가/NN"});
    w.word("학교", {"학교/NN"});
    mardok_sentence s = w.sentence();
    mardok_prefer_short_before_symbol(&s);
    EXPECT_EQ(mkt::spell(w.words[0].analyses[0]), "사과/NN+가/JO");
  }
  {
    // Among the shortest, a later one ending in a noun or suffix wins.
    mkt::Words w;
    mardok_word& x = w.word("x", {"가/VV+다/EM", "가다/NN", "가다/AD", "가다/SN", "가다/AD"});
    mardok_promote_shortest_analysis(&x);
    EXPECT_EQ(mkt::spell(x.analyses[0]), "가다/SN");
    EXPECT_EQ(mkt::spell(x.analyses[3]), "가/VV+다/EM");
  }
}

}  // namespace
