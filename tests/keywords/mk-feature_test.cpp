// Head and tail features of analyses and their scores, against the small
// fixture's model (tests/keywords/fixtures/small.model).
#include <gtest/gtest.h>

#include <string>

#include "keywords/mk-feature.h"
#include "mk_analysis.h"
#include "sys/sy-msg.h"

namespace {

// Each test loads the model afresh and frees it afterwards; a failed load ends the test in SetUp
// with the loader's message.
struct Fixture : ::testing::Test {
  mardok_analysis_model m{};
  mkt::Words w;
  void SetUp() override {
    char msg[SY_MSG_SIZE];
    ASSERT_EQ(mardok_load_analysis_model(&m, msg, mkt::fixture_dir("small").c_str()), 0) << msg;
  }
  void TearDown() override { mardok_free_analysis_model(&m); }
};

using MkFeature = Fixture;

struct HeadCase {
  const char* analysis;
  int head_class;
  const char* key;
};

// The key joins the leading morphemes up to the first ending or particle, and the last one joined
// mostly sets the class: 공부+하/SV gives "공부하" in class 4, with 하/SJ it is class 6. A following verb
// is not joined, so 자유+화+되/VV stops at "자유화". After 적/SF the class also depends on the text (비교적
// 8, 정치적 9) and on a following particle (정치적+으로 0).
TEST_F(MkFeature, HeadKeyAndClass) {
  const HeadCase cases[] = {
      {"학교/NN", 0, "학교"},
      {"학교/NN+에서/JO", 0, "학교"},
      {"공부/NN+하/SV+었/EP+다/EM", 4, "공부하"},
      {"깨끗/NN+하/SJ+다/EM", 6, "깨끗하"},
      {"비교/NN+적/SF", 8, "비교적"},
      {"정치/NN+적/SF", 9, "정치적"},
      {"정치/NN+적/SF+으로/JO", 0, "정치적"},
      {"학생/NN+들/SN", 0, "학생들"},
      {"자유/NN+화/SF+하/SV+다/EM", 4, "자유화하"},
      {"자유/NN+화/SF+되/VV", 0, "자유화"},
      {"빨리/AD", 8, "빨리"},
      {"빨리/AD+도/JO", 8, "빨리"},
      {"잘/AD+하/SV+다/EM", 4, "잘하"},
      {"먹/VV+었/EP+다/EM", 4, "먹"},
      {"는/JO", 12, "는"},
      {"신/PF+제품/NN+하/SV", 4, "신제품하"},
      {"신/PF+제품/NN", 0, "신제품"},
      {"비/PF+신/PF", 16, "비신"},
      {"./SY", 21, "."},
  };
  for (const HeadCase& c : cases) {
    mardok_analysis a = w.analysis(c.analysis);
    char buf[MARDOK_FEATURE_TEXT];
    // Starts at a value that is neither a class nor the -1 of an empty analysis, so a class left
    // unset fails the comparison.
    int e = -2;
    const char* key = mardok_head_key(&a, &e, buf);
    ASSERT_NE(key, nullptr) << c.analysis;
    EXPECT_EQ(e, c.head_class) << c.analysis;
    EXPECT_EQ(mkt::utf8(key), c.key) << c.analysis;
  }
  // One morpheme's key is its own text, not a copy.
  mardok_analysis one = w.analysis("학교/NN");
  char buf[MARDOK_FEATURE_TEXT];
  int e;
  // EXPECT_EQ on char pointers compares addresses, which shows that buf was not used. A key can
  // therefore point into the analysis or into buf, and lasts no longer than either.
  EXPECT_EQ(mardok_head_key(&one, &e, buf), one.morphemes[0].ksc);
  mardok_analysis none{nullptr, 0, 0, 0};
  EXPECT_EQ(mardok_head_key(&none, &e, buf), nullptr);
  EXPECT_EQ(e, -1);
}

// Three outcomes matter to scoring, as join() in mk-disamb_test.cpp shows: no class at all, a
// class whose key is absent (책), and a class with its key (학교). Only the sign of the key's index
// is checked here.
TEST_F(MkFeature, HeadFeatureLooksTheKeyUpInItsClass) {
  struct Case {
    const char* analysis;
    int head;
    bool key_found;
    int flag;
  } cases[] = {
      {"학교/NN+에서/JO", 0, true, 0},
      {"책/NN", 0, false, 0},
      {"달리/VV+다/EM", 4, false, 0},
      {"하/VX+었/EP+다/EM", 5, true, 1},  // "하" after an auxiliary
      {"하/VV+다/EM", 4, false, 0},       // class 4 has no key "하"
      {"있/AJ+다/EM", -1, false, 0},      // class 6 has no transitions
      {"./SY", -1, false, 0},
  };
  for (const Case& c : cases) {
    mardok_analysis a = w.analysis(c.analysis);
    int32_t f = -2;
    int flag = -2;
    EXPECT_EQ(mardok_head_feature(&m, &a, &f, &flag), c.head) << c.analysis;
    EXPECT_EQ(f >= 0, c.key_found) << c.analysis;
    EXPECT_EQ(flag, c.flag) << c.analysis;
  }
}

// A second class appears when one particle follows an ending, as in 먹/VV+기/EM+도/JO: 56 for the
// particle, 25 for "기도". A next word whose head flag is set, such as 하/VX+었/EP+다/EM, is scored
// after 25 instead of 56. After an adjective or copula the ending's class is one higher, 26 for 25
// and 43 for 42, and an absent ending becomes -1 + 1 = 0.
TEST_F(MkFeature, TailClass) {
  struct Case {
    const char* analysis;
    int tail;
    int second;
  } cases[] = {
      {"학교/NN", 0, -1},
      {"그/NP", 1, -1},
      {"먹/VV", 4, -1},
      {"학교/NN+에서/JO+는/JO", 54, -1},  // particles joined, from J
      {"학교/NN+에서/JO", 50, -1},
      {"학교/NN+만/JO", -1, -1},          // absent from J
      {"에서/JO+는/JO", 54, -1},          // all particles
      {"먹/VV+기/EM+도/JO", 56, 25},
      {"작/AJ+기/EM+도/JO", 56, 26},
      {"이/CP+었/EP+기/EM+도/JO", 56, 26},  // pre-final endings skipped
      {"먹/VV+기/EM+는/JO", 52, 23},
      {"먹/VV+기/EM+도/JO+는/JO", -1, -1},  // two particles: no second class
      {"먹/VV+기/EM+를/JO", -1, -1},       // a particle without one
      {"먹/VV+음/EM+도/JO", 56, -1},
      {"가/VV+ㅁ/EM+은/JO", -1, -1},
      {"먹/VV+고/EM+는/JO", -1, -1},       // the ending rule over "고는"
      {"빨리/AD+도/JO", 8, -1},
      {"비교/NN+적/SF+으로/JO", 8, -1},
      {"정치/NN+적/SF+으로/JO", -1, -1},
      {"먹/VV+고/EM", 42, -1},
      {"작/AJ+고/EM", 43, -1},             // one above after an adjective
      {"작/AJ+네/EM", 0, -1},              // absent after an adjective: 0
      {"먹/VV+네/EM", -1, -1},             // absent after a verb: -1
      {"먹/VV+었/EP+다/EM", -1, -1},       // the ending alone: "다"
      {"있/AJ+었/EP+고/EM", 43, -1},
      {"./SY", 60, -1},
      {"!/SY", -1, -1},
      {"들/SN", 0, -1},
      {"비교/NN+적/SF", 8, -1},
      {"정치/NN+적/SF", 9, -1},
      {"학생/NN+들/SN", 0, -1},
      {"그/NP+들/SN", 1, -1},
      {"빨리/AD+쯤/SF", 8, -1},
      {"먹/VV+이/SF", 0, -1},
  };
  for (const Case& c : cases) {
    mardok_analysis a = w.analysis(c.analysis);
    // Rows without a second class expect -1, so the function must write this output even when it
    // finds none.
    int second = -2;
    EXPECT_EQ(mardok_tail_class(&m, &a, &second), c.tail) << c.analysis;
    EXPECT_EQ(second, c.second) << c.analysis;
  }
}

// Keys and lookup texts longer than the buffer are cut, never overrun it.
TEST_F(MkFeature, LongTextsAreCut) {
  std::string morphemes;
  // Forty texts of 300 characters come to 12000, well past the buffer. The key must then fill all
  // but the terminator's byte and still get the prefix class 16.
  for (int i = 0; i < 40; i++) morphemes += (i ? "+" : "") + std::string(300, 'x') + "/PF";
  mardok_analysis pf = w.analysis(morphemes);
  char buf[MARDOK_FEATURE_TEXT];
  int e;
  const char* key = mardok_head_key(&pf, &e, buf);
  EXPECT_EQ(e, 16);
  EXPECT_EQ(strlen(key), (size_t)MARDOK_FEATURE_TEXT - 1);
  std::string jo;
  for (int i = 0; i < 40; i++) jo += (i ? "+" : "") + std::string(300, 'y') + "/JO";
  mardok_analysis particles = w.analysis(jo);
  int second;
  // The joined particles, cut or not, match no entry, so the lookup ends as an ordinary miss.
  EXPECT_EQ(mardok_tail_class(&m, &particles, &second), -1);
}

TEST_F(MkFeature, WordAndPairScores) {
  mardok_analysis a[4] = {w.analysis("학교/NN"), w.analysis("학/NN+교/NN"), w.analysis("학교/NN+에서/JO"),
                          w.analysis("학교/JO")};
  // Model words are looked up in the KSC encoding, so the UTF-8 literal is converted first.
  int32_t school = mardok_find_model_word(&m, mkt::ksc("학교").c_str());
  ASSERT_GE(school, 0);
  // 99 is none of the expected scores, so an analysis that the call skips would show.
  for (mardok_analysis& x : a) x.score = 99;
  mardok_word_scores(&m, a, 4, school);
  EXPECT_FLOAT_EQ(a[0].score, -0.25f);
  EXPECT_FLOAT_EQ(a[1].score, -4.f);
  EXPECT_FLOAT_EQ(a[2].score, -0.5f);
  EXPECT_FLOAT_EQ(a[3].score, -1.5f);  // the word's default
  int32_t p = mardok_find_word_pair(&m, 0, school);
  ASSERT_GE(p, 0);
  // Pair scores replace the word scores and are not added to them: 학교/NN goes from -0.25 to
  // -0.125, not to -0.375. The key 0 used for the pair stands for the start of a run, and -0.5 is
  // the pair's default.
  mardok_pair_scores(&m, a, 4, p);
  EXPECT_FLOAT_EQ(a[0].score, -0.125f);
  EXPECT_FLOAT_EQ(a[1].score, -0.5f);
  // The analysis order: count, then tags, then texts.
  const uint8_t* enc = mardok_model_encoded(&m, MARDOK_SEC_C, 0);
  // The sign is that of the analysis against the encoded record, which holds this same reading.
  // Two morphemes sort before three, EP sorts after EM with equal counts, and 다가 sorts after 다
  // when count and tags agree.
  mardok_analysis first = w.analysis("먹/VV+었/EP+다/EM");
  EXPECT_EQ(mardok_compare_analysis_key(&first, enc), 0);
  mardok_analysis fewer = w.analysis("먹/VV+었/EP");
  mardok_analysis other_tag = w.analysis("먹/VV+었/EP+다/EP");
  mardok_analysis longer_text = w.analysis("먹/VV+었/EP+다가/EM");
  EXPECT_LT(mardok_compare_analysis_key(&fewer, enc), 0);
  EXPECT_GT(mardok_compare_analysis_key(&other_tag, enc), 0);
  EXPECT_GT(mardok_compare_analysis_key(&longer_text, enc), 0);
}

}  // namespace
