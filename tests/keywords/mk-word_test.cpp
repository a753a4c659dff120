// Word analyses and output morphemes.
#include "keywords/mk-conv.h"
#include "keywords/mk-word.h"
#include "mk_lattice.h"

namespace {

using V = std::vector<std::string>;

// Word analyses are built in w from candidates written as text. The converters are registered for
// every test because CharsetFailures takes one away and does not put it back.
struct WordTest : ::testing::Test {
  mkt::Pieces P;
  C_MBL mbl;
  char msg[1024] = "";
  mardok_word w{};
  std::vector<mardok_candidate> list;

  WordTest() {
    sy_mbl_init(&mbl, 16, 0x10000, nullptr);
    mardok_set_ksc_to_utf8(mkt::ksc_to_utf8);
    mardok_set_utf8_to_ksc(mkt::utf8_to_ksc);
  }
  ~WordTest() override { sy_mbl_finalize(&mbl); }

  // The returned list points into the member vector, so the next call overwrites it: use a list
  // before making another.
  mardok_candidate_list of(std::vector<const char*> specs) {
    list.clear();
    for (const char* s : specs) list.push_back(*P.make(s));
    return {list.data(), (int32_t)list.size()};
  }
  // Each analysis as "text/TAG+text/TAG" (output tags, texts in UTF-8 from
  // the output charset given).
  V analyses(int cs = MARDOK_CHARSET_KSC) {
    V out;
    for (int i = 0; i < w.count; i++) {
      std::string s;
      for (int k = 0; k < w.analyses[i].count; k++) {
        const mardok_morpheme& m = w.analyses[i].morphemes[k];
        if (k) s += "+";
        // Text in the KS C output charset is converted for comparison, while UTF-8 output is taken
        // as it stands. The output tag name brings its own slash.
        s += (cs == MARDOK_CHARSET_KSC ? mkt::utf8(m.text) : std::string(m.text)) + mardok_tag_table_output(m.out_tag);
      }
      out.push_back(s);
    }
    return out;
  }
  static std::string mardok_tag_table_output(int out) {
    mardok_tag_table t;
    mardok_tag_table_init(&t);
    return t.output_names[out];
  }
};

// All three fine tags map to the output tag NN, so the later two candidates are duplicates, and
// the fine tag of the first is the one kept. With KS C output no second text is made: ksc and text
// are the same pointer.
TEST_F(WordTest, TagsThatShareAnOutputTagGiveOneAnalysis) {
  ASSERT_EQ(mardok_word_add_candidates(&w, msg, 1, of({"학교/NN", "학교/NC", "학교/NR"}), 2, &mbl), 0);
  EXPECT_EQ(analyses(), V{"학교/NN"});
  EXPECT_EQ(w.analyses[0].morphemes[0].fine_tag, MARDOK_TAG_NN);
  EXPECT_EQ(w.analyses[0].morphemes[0].kind, 2);
  EXPECT_EQ(w.analyses[0].morphemes[0].ksc, w.analyses[0].morphemes[0].text);
}

// The repeated 가 takes up no place. Of the ten distinct candidates the first seven stay in their
// order, and 아, 자 and 차 are dropped.
TEST_F(WordTest, AtMostSevenDistinctAnalyses) {
  ASSERT_EQ(mardok_word_add_candidates(
                &w, msg, 1,
                of({"가/NN", "가/NN", "나/NN", "다/NN", "라/NN", "마/NN", "바/NN", "사/NN", "아/NN", "자/NN", "차/NN"}), 2,
                &mbl),
            0);
  EXPECT_EQ(analyses(), (V{"가/NN", "나/NN", "다/NN", "라/NN", "마/NN", "바/NN", "사/NN"}));
}

// The XX morpheme is left out of the analysis without refusing the candidate. The candidate's
// score goes to lattice_score, while score stays 0.
TEST_F(WordTest, LatticeScoreAndLeftOutMorphemes) {
  mardok_candidate_list l = of({"학교/NN+x/XX+를/PP"});
  list[0].score = 241;
  ASSERT_EQ(mardok_word_add_candidates(&w, msg, 1, l, 2, &mbl), 0);
  EXPECT_EQ(analyses(), V{"학교/NN+를/JO"});
  EXPECT_EQ(w.analyses[0].lattice_score, 241);
  EXPECT_EQ(w.analyses[0].score, 0.0f);
}

TEST_F(WordTest, ANounContinuesWithAParticle) {
  ASSERT_EQ(mardok_word_add_candidates(&w, msg, 1, of({"학교/NN", "학교/VV"}), 2, &mbl), 0);
  ASSERT_EQ(w.count, 2);
  // On a word that already has analyses, one candidate is chosen and appended to each of them, so
  // the count stays 2 and the verb reading gets the particle too.
  ASSERT_EQ(mardok_word_add_candidates(&w, msg, 1, of({"에/NN", "에서/PP"}), 2, &mbl), 0);
  EXPECT_EQ(analyses(), (V{"학교/NN+에서/JO", "학교/VV+에서/JO"}));
  // After a number, a counter; after anything else, a noun; else the first.
  mardok_word n{};
  mardok_word_add_token(&n, msg, (char*)"3", 1, MARDOK_TAG_NU, 13, 0, &mbl);
  // The results are indexes into the list: 1 is the counter NX, chosen although a noun stands
  // before it.
  EXPECT_EQ(mardok_choose_continuation(&n, of({"개/NN", "개/NX"})), 1);
  mardok_word v{};
  ASSERT_EQ(mardok_word_add_candidates(&v, msg, 1, of({"먹/VV"}), 2, &mbl), 0);
  EXPECT_EQ(mardok_choose_continuation(&v, of({"고/EC", "기/NC"})), 1);
  EXPECT_EQ(mardok_choose_continuation(&v, of({"고/EC", "기/EC"})), 0);
  EXPECT_EQ(mardok_choose_continuation(&v, of({"고/EC"})), 0);
}

TEST_F(WordTest, OneMorphemeTokensAndEndings) {
  char digits[] = "1", sign[] = "-";
  // On an empty word a token starts the first analysis and gives it its score; later tokens and
  // candidates extend that analysis. The fine tag ND comes out as NU.
  ASSERT_EQ(mardok_word_add_token(&w, msg, digits, 1, MARDOK_TAG_ND, 13, -30, &mbl), 0);
  EXPECT_EQ(analyses(), V{"1/NU"});
  EXPECT_EQ(w.analyses[0].lattice_score, -30);
  ASSERT_EQ(mardok_word_add_candidates(&w, msg, 1, of({"개/NX"}), 2, &mbl), 0);
  ASSERT_EQ(mardok_word_add_token(&w, msg, sign, 1, MARDOK_TAG_SY, 34, 0, &mbl), 0);
  EXPECT_EQ(analyses(), V{"1/NU+개/NX+-/SY"});

  mardok_word x{};
  ASSERT_EQ(mardok_word_add_candidates(&x, msg, 1, of({"가/NN", "가/PP", "가/VV"}), 2, &mbl), 0);
  // The word is copied to w because analyses() reads only that one.
  w = x;
  // The number is an output tag, and only the analyses whose last morpheme has it are kept. When
  // none has it the call returns 1 and leaves the word alone, so that it is never emptied.
  EXPECT_EQ(mardok_keep_analysis_ending(&w, 12), 0);  // JO
  EXPECT_EQ(analyses(), V{"가/JO"});
  EXPECT_EQ(mardok_keep_analysis_ending(&w, 4), 1);   // no VV left
  EXPECT_EQ(w.count, 1);
}

TEST_F(WordTest, Utf8Output) {
  ASSERT_EQ(mardok_word_add_candidates(&w, msg, MARDOK_CHARSET_UTF8, of({"학교/NN+를/PP"}), 2, &mbl), 0) << msg;
  EXPECT_EQ(analyses(MARDOK_CHARSET_UTF8), V{"학교/NN+를/JO"});
  const mardok_morpheme& m = w.analyses[0].morphemes[0];
  EXPECT_EQ(std::string(m.ksc), mkt::ksc("학교"));
  // With UTF-8 output the KS C text is kept beside the converted one, so the two pointers differ.
  EXPECT_NE(m.ksc, m.text);
}

TEST_F(WordTest, CharsetFailures) {
  mardok_word_add_candidates(&w, msg, 1, of({"학교/NN"}), 2, &mbl);
  mardok_word before = w;
  // A failed call adds nothing: a word with analyses keeps its morpheme count, and a fresh one
  // stays empty.
  EXPECT_EQ(mardok_word_add_candidates(&w, msg, 3, of({"를/PP"}), 2, &mbl), -3);
  EXPECT_STREQ(msg, "unsupported output charset 3.");
  EXPECT_EQ(w.analyses[0].count, before.analyses[0].count);  // left as it was
  mardok_word fresh{};
  EXPECT_EQ(mardok_word_add_candidates(&fresh, msg, 3, of({"를/PP"}), 2, &mbl), -3);
  EXPECT_EQ(fresh.count, 0);
  // A missing converter gives the same -3 as an unknown charset; only the message tells them
  // apart.
  mardok_set_ksc_to_utf8(nullptr);
  mardok_morpheme m;
  std::vector<uint32_t> k = mkt::codes("학교");
  EXPECT_EQ(mardok_make_morpheme(&m, msg, MARDOK_CHARSET_UTF8, k.data(), 2, MARDOK_TAG_NN, 2, &mbl), -3);
  EXPECT_STREQ(msg, "KSC5601-to-UTF8 utility function not registered.");
}

TEST_F(WordTest, SameMorphemeAndAnalysis) {
  mardok_morpheme a, b, c;
  char t1[] = "ab", t2[] = "ab", t3[] = "ac";
  mardok_set_morpheme(&a, msg, t1, 2, MARDOK_TAG_NN, 6);
  mardok_set_morpheme(&b, msg, t2, 2, MARDOK_TAG_NC, 6);
  mardok_set_morpheme(&c, msg, t3, 2, MARDOK_TAG_NN, 6);
  // Morphemes are compared by the contents of their texts and by output tag: a and b have separate
  // buffers and the fine tags NN and NC, yet are the same.
  EXPECT_TRUE(mardok_same_morpheme(&a, &b));
  EXPECT_FALSE(mardok_same_morpheme(&a, &c));
  // z has the same morphemes pointer as x but a count of 0, so the count alone makes it differ.
  mardok_analysis x{&a, 1, 0, 0}, y{&b, 1, 0, 0}, z{&a, 0, 0, 0};
  EXPECT_TRUE(mardok_same_analysis(&x, &y));
  EXPECT_FALSE(mardok_same_analysis(&x, &z));
}

}  // namespace
