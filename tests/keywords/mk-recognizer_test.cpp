// The term recognizer: the second-analysis test, the per-call sizes, and
// whole extraction calls through the analyser on the built dictionary.
#include "keywords/mk-recognizer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "keywords/mk-data.h"
#include "keywords/mk-tags.h"
#include "mk_fixture.h"

namespace {

using S = std::vector<std::string>;

// An analysis of the given output tags (texts do not matter here).
struct Analyses {
  // The pointers in as lead into the vectors of ms, and w points into as. Each list is therefore
  // filled to its end before the next takes its addresses, and a copied Analyses would still point
  // at the morphemes of its source.
  std::vector<std::vector<mardok_morpheme>> ms;
  std::vector<mardok_analysis> as;
  mardok_word w{};
  Analyses(std::initializer_list<std::vector<int>> tags) {
    for (const auto& t : tags) {
      std::vector<mardok_morpheme> m(t.size());
      for (size_t i = 0; i < t.size(); i++) m[i].out_tag = (uint8_t)t[i];
      ms.push_back(m);
    }
    for (auto& m : ms) as.push_back(mardok_analysis{m.data(), (int32_t)m.size(), 0, 0});
    w.analyses = as.data();
    w.count = (int32_t)as.size();
  }
};

// Short names for the output tags, so that a row of the table below reads as the tag sequence of
// an analysis.
enum { NN = MARDOK_OUT_NN, JO = MARDOK_OUT_JO, SN = MARDOK_OUT_SN, DT = MARDOK_OUT_DT, VV = MARDOK_OUT_VV,
       EM = MARDOK_OUT_EM, CP = MARDOK_OUT_CP, PF = MARDOK_OUT_PF };

// Each row gives the tags of a first and a second analysis and the answer wanted. A noun against
// the same noun with a particle gives 1 in either order, while {NN} against {VV, EM} gives 0, as
// does a mere extra particle in the last row.
TEST(MkRecognizer, SecondAnalysis) {
  struct Case {
    std::vector<int> a, b;
    int want;
  } cases[] = {
      {{NN}, {NN, JO}, 1},          {{NN, JO}, {NN}, 1},         {{NN}, {DT, NN}, 1},
      {{NN}, {PF, NN}, 1},          {{NN}, {NN, CP, EM}, 1},     {{NN}, {VV, EM}, 0},
      {{NN, NN}, {NN, JO}, 1},      {{NN, JO}, {NN, NN}, 1},     {{NN, VV, EM}, {NN, JO}, 0},
      {{NN, NN, NN}, {NN, NN, SN, JO}, 1}, {{NN, JO}, {NN, JO, JO}, 0},
  };
  for (const Case& c : cases) {
    Analyses x{c.a, c.b};
    EXPECT_EQ(mardok_wants_second_analysis(&x.w), c.want) << c.a.size() << "/" << c.b.size();
  }
  // With a single analysis there is no second one to ask for, so the answer is 0.
  Analyses one{{NN}};
  EXPECT_EQ(mardok_wants_second_analysis(&one.w), 0);
}

// The converters are registered before the load, and the extractor is destroyed before the
// dictionary it was created on. The constructor uses EXPECT because a fatal ASSERT cannot return
// from a constructor.
struct Extractor : ::testing::Test {
  char msg[1024] = "";
  mardok_dictionary* d = nullptr;
  mardok_extractor* x = nullptr;
  Extractor() {
    MARDO_K_set_callback_ksc_to_utf8(mkt::ksc_to_utf8);
    MARDO_K_set_callback_utf8_to_ksc(mkt::utf8_to_ksc);
    EXPECT_EQ(MARDO_K_load_data(msg, mkt::data_dir().c_str(), &d), 0) << msg;
    EXPECT_EQ(MARDO_K_create_extractor(msg, d, &x), 0) << msg;
  }
  ~Extractor() override {
    MARDO_K_destroy_extractor(msg, x);
    MARDO_K_unload_data(msg, d);
  }
  // The merged keywords of an indexing call (UTF-8 in and out).
  S index(const std::string& text) {
    mkt::Received got;
    EXPECT_EQ(MARDO_K_index_document_string(msg, x, mkt::keep_terms<true>, &got, text.c_str(), (int)text.size(), 2,
                                            2),
              0)
        << msg;
    S v;
    for (const auto& t : got.terms) v.push_back(t.text);
    return v;
  }
  S query(const std::string& text) {
    mkt::Received got;
    EXPECT_EQ(MARDO_K_extract_keyword_from_query_string(msg, x, mkt::keep_terms<false>, &got, text.c_str(),
                                                        (int)text.size(), 2, 2),
              0)
        << msg;
    S v;
    for (const auto& t : got.terms) v.push_back(t.text);
    return v;
  }
  // Compares whole terms, so 플레이어 does not count as 레이어 although it contains it.
  static bool has(const S& v, const char* t) { return std::find(v.begin(), v.end(), t) != v.end(); }
};

TEST_F(Extractor, SizesFollowTheInput) {
  mardok_recognizer* r = &x->rec;
  EXPECT_EQ(mardok_recognizer_reset(r, 10), 0);
  EXPECT_EQ(r->arena_blocks, 8);
  EXPECT_EQ(r->found_block_size, 0x40000);
  // For 1,048,576 bytes the found block is three times the input, 3,145,728. Ten bytes still got
  // 0x40000 above, far more than their 30.
  EXPECT_EQ(mardok_recognizer_reset(r, 1 << 20), 0);
  EXPECT_EQ(r->arena_blocks, 49);
  EXPECT_EQ(r->found_block_size, 3 << 20);
  // Going back to a short input leaves the block count at 49: a recognizer that has met a long
  // text keeps its larger arena.
  EXPECT_EQ(mardok_recognizer_reset(r, 10), 0);
  EXPECT_EQ(r->arena_blocks, 49);
}

TEST_F(Extractor, KoreanWordsGiveTheirNouns) {
  S terms = index("레이어를 선택하면 새 레이어가 만들어집니다.");
  EXPECT_TRUE(has(terms, "레이어")) << ::testing::PrintToString(terms);
  // 선택하면 is the noun 선택 with the suffix 하 and an ending: its noun.
  EXPECT_TRUE(has(terms, "선택")) << ::testing::PrintToString(terms);
  S player = index("플레이어를 실행합니다.");
  EXPECT_FALSE(has(player, "레이어")) << ::testing::PrintToString(player);
  // A query takes the best analysis only: the noun, not the word whole.
  EXPECT_EQ(query("레이어를"), (S{"레이어"}));
}

TEST_F(Extractor, EnglishAndNumbersInKoreanText) {
  S terms = index("GIMP 2.10 버전에서 Layers 대화상자를 엽니다.");
  // Either letter case will do here, but the number must come as one term with its point and final
  // zero.
  EXPECT_TRUE(has(terms, "gimp") || has(terms, "GIMP")) << ::testing::PrintToString(terms);
  EXPECT_TRUE(has(terms, "2.10")) << ::testing::PrintToString(terms);
}

}  // namespace
