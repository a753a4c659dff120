// Words of UNIVERSAL fields: characters counted by charset, the short and
// the long key form around NGRAM_LEVEL, truncated words over several keys
// without ranks, and both-sides truncated words cut into keywords that must
// stand at one location (or at neighbouring ones when words are numbered
// by syllable).
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-mod-ucc.h"
#include "tests/src-ts2/fs-rdpt_fixture.h"

namespace {

TEST(UniversalParts, CharactersByCharset) {
  struct { const char* text; int charset, count; } cases[] = {
      {"abc", 1, 3},
      {"\xB0\xA1" "a", 1, 2},
      {"\xEA\xB0\x80\xEA\xB0\x80", 4, 2},
      // UTF-8 by each character's length: four bytes are one character.
      {"\xF0\x9F\x98\x80", 4, 1},
      {"\xF0\x9F\x98\x80" "a\xC3\xA9", 4, 3},
      {"\xF0\x9F" "*", 4, 2},
      // Outside UTF-8 a byte of 0x80 or more takes one byte with it.
      {"\xEA\xB0\x80\xEA\xB0\x80", 1, 3},
      {"a\xB0", 1, 2},
      {"", 4, 0},
  };
  for (auto& c : cases) EXPECT_EQ(rdpt_char_count(c.text, c.charset), c.count) << c.text << " " << c.charset;
}

TEST(UniversalParts, PositionsWithinTheDistance) {
  struct { std::vector<uint16_t> kept, added; int distance; std::vector<uint16_t> out; } cases[] = {
      {{7}, {8}, 0, {}},
      {{7}, {8}, 1, {8}},
      {{8}, {7}, 1, {7}},
      {{7}, {7}, 0, {7}},
      {{3, 10, 20}, {3, 11, 19, 30}, 1, {3, 11, 19}},
      {{3, 10, 20}, {3, 11, 19, 30}, 0, {3}},
      {{1, 2}, {}, 1, {}},
  };
  for (auto& c : cases) {
    std::vector<uint16_t> kept = c.kept;
    int n = -1;
    int any = rdpt_match_positions(kept.data(), (int)kept.size(), c.added.data(), (int)c.added.size(), &n, c.distance);
    EXPECT_EQ(any, c.out.empty() ? 0 : 1);
    EXPECT_EQ(std::vector<uint16_t>(kept.begin(), kept.begin() + n), c.out);
  }
}

TEST(UniversalParts, KeywordsAreCopiedWithoutWildcardsWhileTheyFit) {
  char buffer[7];
  T_RDPT_KEYWORDS list = {buffer, (int32_t)sizeof buffer, 0, 0, 0};
  char a[] = "ab?", b[] = "c*d", c[] = "efgh", d[] = "x";
  _term_data terms[4] = {{a, 3, 1, nullptr, nullptr}, {b, 3, 1, nullptr, nullptr}, {c, 4, 1, nullptr, nullptr},
                         {d, 1, 1, nullptr, nullptr}};
  rdpt_collect_keywords_cb(terms, 4, &list);
  // "ab", "cd" and their NULs fill 6 of the 7 bytes; "efgh" does not fit,
  // and nothing after it is taken.
  EXPECT_EQ(list.count, 2);
  EXPECT_EQ(std::string(buffer, 6), std::string("ab\0cd\0", 6));
}

class UniversalWords : public ReaderTable {
 protected:
  void SetUp() override {
    ReaderTable::SetUp();
    store(6);
    saved_ngram_ = ts_conf()->lang[1].ngram_level;
    saved_syllable_ = ts_conf()->lang[1].use_syllable_based_word_no;
    ts_conf()->lang[1].ngram_level = 2;
    ts_conf()->lang[1].use_syllable_based_word_no = 0;
    post(F_UNI, "ab", {{0, 0, {1}}});
    post(F_UNI, "abc", {{3, 0, {4}}});
    post(F_UNI, "\xFF\xFF" "abc", {{1, 6, {2}}});
    post(F_UNI, "\xFF\xFF" "abd", {{2, 0, {3}}, {1, 0, {5}}});
  }
  void TearDown() override {
    ts_conf()->lang[1].ngram_level = saved_ngram_;
    ts_conf()->lang[1].use_syllable_based_word_no = saved_syllable_;
    ReaderTable::TearDown();
  }
  int read(Leaf& l, const char* word, int charset = 5) {
    return rdpt_read_universal_word(&r_, &l.n, F_UNI, word, 1, charset);
  }
  int8_t saved_ngram_ = 0;
  uint8_t saved_syllable_ = 0;
};

TEST_F(UniversalWords, ShortAndLongFormsAroundTheNgramLevel) {
  struct { const char* word; std::vector<int32_t> ids; } cases[] = {
      {"ab", {0}},      // two characters: as written
      {"abc", {1}},     // one more: the long form
      {"ab*", {1, 2}},  // three characters with the '*': long, truncated
      {"zz", {}},
  };
  for (auto& c : cases) {
    Leaf l;
    ASSERT_EQ(read(l, c.word), 0) << msg_;
    EXPECT_EQ(ids_of(l.n), c.ids) << c.word;
    for (int i = 0; i < l.n.count; i++) EXPECT_EQ(l.n.ranks[i], 0u) << c.word;
    EXPECT_EQ(l.n.masks, nullptr);
  }
  // Record 1 stands under both long keys: one record, the union of its
  // locations; the second count sums both keys' counters.
  Leaf l;
  ASSERT_EQ(read(l, "ab*"), 0) << msg_;
  ASSERT_EQ(l.n.count, 2);
  EXPECT_EQ(locations_of(l.n, 0), (std::vector<uint16_t>{2, 5}));
  int32_t p1 = 0, d1 = 0, p2 = 0, d2 = 0;
  ASSERT_GE(ftbl_get_record_set_size(h_, "uni", "\xFF\xFF" "abc", -1, &p1, &d1), 0) << msg_;
  ASSERT_GE(ftbl_get_record_set_size(h_, "uni", "\xFF\xFF" "abd", -1, &p2, &d2), 0) << msg_;
  EXPECT_EQ(l.n.total, d1 + d2);
  // A higher level reads "abc" in its short form.
  ts_conf()->lang[1].ngram_level = 3;
  ASSERT_EQ(read(l, "abc"), 0) << msg_;
  EXPECT_EQ(ids_of(l.n), (std::vector<int32_t>{3}));
  // The keyword stop does not apply to these keys.
  r_.stop_threshold = 1;
  ts_conf()->keyword_stop_action = RDPT_STOP_EMPTY;
  ASSERT_EQ(read(l, "abc"), 0) << msg_;
  EXPECT_EQ(ids_of(l.n), (std::vector<int32_t>{3}));
}

TEST_F(UniversalWords, ThreeByteCharactersCountOnceInUtf8) {
  // Two characters in UTF-8, three in a two-byte charset.
  const char* word = "\xEA\xB0\x80\xEA\xB0\x80";
  post(F_UNI, word, {{4, 0, {1}}});
  post(F_UNI, std::string("\xFF\xFF") + word, {{5, 0, {1}}});
  Leaf l;
  ASSERT_EQ(read(l, word, 4), 0) << msg_;
  EXPECT_EQ(ids_of(l.n), (std::vector<int32_t>{4}));
  ASSERT_EQ(read(l, word, 1), 0) << msg_;
  EXPECT_EQ(ids_of(l.n), (std::vector<int32_t>{5}));
}

// Both-sides truncated words through a stand-in UNIVERSAL language module
// that cuts the word at blanks.
class CompoundWords : public UniversalWords {
 protected:
  void SetUp() override {
    ASSERT_EQ(conf_init(msg_, nullptr), 0) << msg_;
    UniversalWords::SetUp();
    // The stand-in checks option 14 as its own language's, from 1 on.
    ts_conf()->lang[5].mbcs_stop_level = 1;
    modules_.dir.install_product(UCC_MODULE_FILE);
    modules_.dir.install_fixture("lang_universal", "vrx064.mod");
    ASSERT_EQ(modules_.start(msg_), 0) << msg_;
    post(F_UNI, "ab", {{3, 0, {7}}, {4, 0, {2}}});
    post(F_UNI, "cd", {{3, 0, {8}}, {4, 0, {2}}, {5, 0, {1}}});
  }
  void TearDown() override {
    modules_.stop();
    UniversalWords::TearDown();
    conf_finalize();
  }
  KernelModules modules_;
};

TEST_F(CompoundWords, KeywordsMustShareALocation) {
  Leaf l;
  ASSERT_EQ(read(l, "*ab cd*"), 0) << msg_;
  // Record 4 has both at 2; record 3 has them at 7 and 8; record 5 lacks
  // "ab"; record 0 has "ab" alone.
  ASSERT_EQ(ids_of(l.n), (std::vector<int32_t>{4}));
  EXPECT_EQ(locations_of(l.n, 0), (std::vector<uint16_t>{2}));
  EXPECT_EQ(l.n.ranks[0], 0u);
  EXPECT_EQ(l.n.total, 1);
  ts_conf()->lang[1].use_syllable_based_word_no = 1;
  ASSERT_EQ(read(l, "*ab cd*"), 0) << msg_;
  ASSERT_EQ(ids_of(l.n), (std::vector<int32_t>{3, 4}));
  EXPECT_EQ(locations_of(l.n, 0), (std::vector<uint16_t>{8}));
  // One keyword alone: its own records.
  ASSERT_EQ(read(l, "*cd*"), 0) << msg_;
  EXPECT_EQ(ids_of(l.n), (std::vector<int32_t>{3, 4, 5}));
  // No keyword, or a keyword without a key: empty.
  ASSERT_EQ(read(l, "* *"), 0) << msg_;
  EXPECT_EQ(l.n.count, 0);
  ASSERT_EQ(read(l, "*ab zz*"), 0) << msg_;
  EXPECT_EQ(l.n.count, 0);
  EXPECT_EQ(l.n.ids, nullptr);
}

}  // namespace
