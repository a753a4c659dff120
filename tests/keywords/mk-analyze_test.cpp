// The word analysis driver and the recovery passes, on the small test
// dictionary, and unknown words on the built one.
#include "mk_lattice.h"

namespace {

using mkt::candidate_at;
using mkt::readings;
using V = std::vector<std::string>;

bool marked(const mardok_lookup_cursor& c, int i) { return (c.searched[i / 8] & (0x80 >> (i % 8))) != 0; }
bool any_marked(const mardok_lookup_cursor& c) {
  for (int i = 0; i < 64; i++)
    if (marked(c, i)) return true;
  return false;
}

struct AnalyzeTest : ::testing::Test {
  mkt::Lattice L{mkt::fixture_dir("small")};
};

TEST_F(AnalyzeTest, OneCharacterWordIsNeverLookedUpBackwards) {
  EXPECT_EQ(L.analyze("꽃"), V{"꽃/NN"});
  EXPECT_FALSE(any_marked(L.lat.backward));
  EXPECT_TRUE(marked(L.lat.forward, 0));
}

// A whole-word entry ends the analysis at once, its readings unranked; a
// word of 4 or more that a forward entry covers is not looked up
// backwards, and with three entries of the lookup the one-noun reading
// gives way to the noun pair.
TEST_F(AnalyzeTest, WholeWordHits) {
  mardok_analysis_stats before = mardok_read_stats();
  EXPECT_EQ(L.analyze("사과"), V{"사과/NN"});
  EXPECT_EQ(candidate_at(mardok_top_cell(&L.lat), 0)->score, 5);
  EXPECT_FALSE(any_marked(L.lat.backward));
  EXPECT_EQ(L.analyze("학교생활"), V{"학교/NN+생활/NN"});
  EXPECT_FALSE(any_marked(L.lat.backward));
  mardok_analysis_stats after = mardok_read_stats();
  EXPECT_EQ(after.analyses - before.analyses, 2);
  EXPECT_EQ(after.whole_hits - before.whole_hits, 1);
  EXPECT_EQ(after.hit_characters - before.hit_characters, 2);
}

TEST_F(AnalyzeTest, JoinsForwardAndBackwardReadings) {
  V r = L.analyze("학교에서");
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0], "학교/NN+에서/PP");
  EXPECT_TRUE(marked(L.lat.backward, 3));
  r = L.analyze("새해는");
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0], "새/DT+해/NN+는/PP");
}

TEST_F(AnalyzeTest, QuickAnalysisCopiesBackwardReadings) {
  std::vector<uint32_t> w = mkt::codes("학교에서");
  int count = -1;
  ASSERT_EQ(mardok_analyze_word_quick(&L.lat, &count, w.data(), 4), 0);
  EXPECT_EQ(count, 0);  // nothing in the backward dictionary covers it
  EXPECT_EQ(readings(L.cell(2, 2)), V{"에서/PP"});
  w = mkt::codes("는");
  ASSERT_EQ(mardok_analyze_word_quick(&L.lat, &count, w.data(), 1), 0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(readings(mardok_top_cell(&L.lat)), V{"는/PP"});
  EXPECT_EQ(L.lat.short_query, 0);
}

TEST_F(AnalyzeTest, DictionaryWordTest) {
  std::vector<uint32_t> w = mkt::codes("사과");
  EXPECT_EQ(mardok_is_dictionary_word(&L.lat, w.data(), 2), 1);
  w = mkt::codes("학교");  // an entry for parts of words only
  EXPECT_EQ(mardok_is_dictionary_word(&L.lat, w.data(), 2), 0);
  w = mkt::codes("학교에서");
  EXPECT_EQ(mardok_is_dictionary_word(&L.lat, w.data(), 4), 0);
  EXPECT_EQ(mardok_is_dictionary_word(&L.lat, w.data(), 0), 0);
}

// Words the dictionary does not cover get a noun reading from the guesses.
TEST_F(AnalyzeTest, UncoveredWordsAreGuessedAsNouns) {
  int rc = 0;
  V r = L.analyze("퀭퀭퀭퀭퀭", &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_EQ(r, V{"퀭퀭퀭퀭퀭/NN"});
  EXPECT_EQ(candidate_at(mardok_top_cell(&L.lat), 0)->score, -40);
  // Unknown stem and a particle: the guessed noun with the particle, and
  // (three characters at most) the whole word as one noun.
  r = L.analyze("퀭퀭은");
  EXPECT_EQ(r, (V{"퀭퀭/NN+은/PP", "퀭퀭은/NC"}));
  // Longer words go through the gap guesses.
  r = L.analyze("퀭퀭퀭퀭학교는", &rc);
  EXPECT_EQ(rc, 0);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].rfind("퀭퀭퀭퀭", 0), 0u) << r[0];
}

TEST_F(AnalyzeTest, ExtendedSyllablesBecomeOneSymbol) {
  // Three code page 949 extension syllables (lead bytes below 0xA1).
  std::vector<uint32_t> w = {0x8141, 0x8142, 0x8143, 0};
  int count = 0;
  ASSERT_EQ(mardok_analyze_word(&L.lat, &count, w.data(), 3, 0), 0);
  ASSERT_EQ(count, 1);
  const mardok_candidate* c = candidate_at(mardok_top_cell(&L.lat), 0);
  ASSERT_EQ(c->morphemes.count, 1);
  EXPECT_EQ(mardok_array_at<mardok_lattice_morpheme>(&c->morphemes, 0)->tag, MARDOK_TAG_SY);
  EXPECT_EQ(c->score, -20);
  EXPECT_TRUE(mardok_is_extended_hangul(w.data(), 3));
  std::vector<uint32_t> mixed = {0x8141, 0xB0A1, 0xB0A1, 0xB0A1, 0};
  EXPECT_FALSE(mardok_is_extended_hangul(mixed.data(), 4));
  mixed[1] = 0x8142;
  EXPECT_TRUE(mardok_is_extended_hangul(mixed.data(), 4));
}

TEST_F(AnalyzeTest, KnownEndingsGetTheirStemGuessed) {
  L.lay_out("퀭퀭라가");
  ASSERT_EQ(mardok_window_relookup(&L.lat, L.word.data(), 4, 1), 0);
  EXPECT_EQ(readings(L.cell(2, 0)), V{"퀭퀭/NC"});
  EXPECT_EQ(L.lat.short_query, 0);
  L.lay_out("퀭퀭라나");
  ASSERT_EQ(mardok_window_relookup(&L.lat, L.word.data(), 4, 1), 0);
  EXPECT_EQ(readings(L.cell(2, 0)), V{});
}

TEST_F(AnalyzeTest, WindowLimits) {
  struct Case {
    int a, n, limit;
  } cases[] = {{1, 9, 1}, {2, 4, 2}, {2, 5, 3}, {2, 9, 4}, {3, 5, 2}, {3, 6, 3}, {3, 9, 4}, {4, 9, 4}};
  for (const Case& c : cases) EXPECT_EQ(mardok_lookup_window_limit(c.a, c.n), c.limit) << c.a << "," << c.n;
}

TEST_F(AnalyzeTest, FallbackTakesALongPrefix) {
  L.lay_out("가나다라마바사아자차");
  EXPECT_EQ(mardok_fallback_prefix(&L.lat, L.word.data(), 10, 1), 0);  // no prefix: the guess pass
  EXPECT_EQ(readings(mardok_top_cell(&L.lat)).size(), 1u);
  L.lay_out("가나다라마바사아자차");
  mkt::Pieces P;
  mardok_candidate* s = mardok_cell_reserve(&L.lat, L.cell(8, 0));
  *s = *P.make("가나다라마바사아/NN");
  mardok_cell_commit(L.cell(8, 0));
  EXPECT_EQ(mardok_fallback_prefix(&L.lat, L.word.data(), 10, 1), 0);
  EXPECT_EQ(readings(mardok_top_cell(&L.lat)), V{"가나다라마바사아/NN"});
  L.lat.ready = 0;
  EXPECT_EQ(mardok_fallback_prefix(&L.lat, L.word.data(), 10, 1), -16);
}

TEST_F(AnalyzeTest, BackOffAfterABreakInThePrefix) {
  L.lay_out("학교는사과");
  mkt::Pieces P;
  mardok_candidate* s = mardok_cell_reserve(&L.lat, L.cell(2, 0));
  *s = *P.make("학/NN+교/PN");
  mardok_cell_commit(L.cell(2, 0));
  s = mardok_cell_reserve(&L.lat, L.cell(3, 0));
  *s = *P.make("학교는/NN");
  mardok_cell_commit(L.cell(3, 0));
  int yes = 0;
  ASSERT_EQ(mardok_should_back_off(&L.lat, L.word.data(), 5, 3, &yes), 0);
  EXPECT_EQ(yes, 1);
  ASSERT_EQ(mardok_should_back_off(&L.lat, L.word.data(), 5, 1, &yes), 0);
  EXPECT_EQ(yes, 0);
}

// Any sequence of syllables up to the lattice's bound is analysed without
// an error other than running out of room, and gives a reading.
TEST_F(AnalyzeTest, EveryLengthUpToTheBound) {
  std::vector<uint32_t> syllables = mkt::codes("학교에서사과는새해정보검색가나다라마바꽃먹했이다");
  for (int n = 1; n <= MARDOK_LATTICE_MAX; n++) {
    std::vector<uint32_t> w;
    for (int i = 0; i < n; i++) w.push_back(syllables[(i * 7 + n) % (syllables.size() - 1)]);
    w.push_back(0);
    int count = -1;
    int rc = mardok_analyze_word(&L.lat, &count, w.data(), n, n % 2);
    EXPECT_TRUE(rc == 0 || rc == -8) << n << ": " << rc;
    if (rc == 0) {
      EXPECT_GE(count, 1) << n;
    }
  }
}

// The built dictionary: names and new loanwords become nouns.
TEST(UnknownWords, NamesAndLoanwordsGetANounReading) {
  mkt::Lattice L(mkt::data_dir());
  for (const char* w : {"크롬캐스트를", "홍길동은", "블록체인이", "퀭뉨"}) {
    V r = L.analyze(w);
    ASSERT_FALSE(r.empty()) << w;
    const mardok_candidate* c = candidate_at(mardok_top_cell(&L.lat), 0);
    int tag = mardok_array_at<mardok_lattice_morpheme>(&c->morphemes, 0)->tag;
    EXPECT_TRUE(tag == MARDOK_TAG_NN || tag == MARDOK_TAG_NC || tag == MARDOK_TAG_NR) << w << ": " << r[0];
  }
}

}  // namespace
