// The analysis lattice: layout, seeding, the candidate join and duplicate
// merging, and the bounds that keep a word from overflowing it.
#include "mk_lattice.h"

namespace {

using mkt::candidate_at;
using mkt::readings;

struct LatticeTest : ::testing::Test {
  mkt::Lattice L{mkt::fixture_dir("small")};
  mkt::Pieces P;
  mardok_lookup_result r;

  // A lookup result made by hand: entries of (start, length, readings).
  void result(int status, int user, std::vector<std::tuple<int, int, std::vector<mardok_candidate*>>> entries) {
    mardok_lookup_result_init(&r, &P.mbl);
    for (auto& [start, length, cands] : entries) {
      int i = mardok_add_match(&r, 0, length, start, start + length - 1, 0);
      ASSERT_GE(i, 0);
      mardok_lookup_entry* e = mardok_array_at<mardok_lookup_entry>(&r.entries, i);
      for (mardok_candidate* c : cands) {
        *mardok_add_candidate(e) = *c;
      }
    }
    r.user_matches = user;
    r.status = status;
  }
};

TEST_F(LatticeTest, LayoutOfRowsAndCells) {
  L.lay_out("꽃");
  EXPECT_EQ(L.lat.m_dim, 1);
  EXPECT_EQ(mardok_top_cell(&L.lat), L.cell(1, 0));
  L.lay_out("가나다라마");
  for (int len = 1; len <= 5; len++)
    for (int s = 0; s + len <= 5; s++) {
      mardok_cell* c = L.cell(len, s);
      ASSERT_NE(c, nullptr);
      EXPECT_EQ(c->length, len);
      EXPECT_EQ(c->start, s);
      EXPECT_EQ(c->max_score, -100);
      EXPECT_EQ(c->candidates.count, 0);
    }
  EXPECT_EQ(L.cell(6, 0), nullptr);
  EXPECT_EQ(L.cell(2, 4), nullptr);
  EXPECT_EQ(L.cell(0, 0), nullptr);
  EXPECT_EQ(L.cell(1, -1), nullptr);
}

// Words the lattice cannot hold are refused before anything is laid out.
TEST_F(LatticeTest, WordsOutsideTheBoundsAreRefused) {
  std::vector<uint32_t> w(MARDOK_LATTICE_MAX + 2, 0xB0A1);
  w.back() = 0;
  EXPECT_EQ(mardok_lattice_init(&L.lat, w.data(), MARDOK_LATTICE_MAX + 1), -1);
  EXPECT_EQ(L.lat.ready, 0);
  EXPECT_EQ(mardok_lattice_init(&L.lat, w.data(), 0), -1);
  EXPECT_EQ(mardok_lattice_init(&L.lat, w.data(), MARDOK_LATTICE_MAX), 0);
  EXPECT_EQ(L.lat.ready, 1);
  EXPECT_NE(L.cell(MARDOK_LATTICE_MAX, 0), nullptr);
  int count = -1;
  EXPECT_EQ(mardok_analyze_word(&L.lat, &count, w.data(), MARDOK_LATTICE_MAX + 1, 0), -1);
  EXPECT_EQ(count, 0);
}

TEST_F(LatticeTest, SeedScoresWholeWordsAndUserEntries) {
  L.lay_out("학교");
  result(MARDOK_LOOKUP_WHOLE, 0, {{0, 2, {P.make("학교/NN")}}, {0, 1, {P.make("학/NN")}}});
  ASSERT_EQ(mardok_seed_cells(&L.lat, &r), 0);
  EXPECT_EQ(candidate_at(L.cell(2, 0), 0)->score, 5);
  EXPECT_EQ(candidate_at(L.cell(2, 0), 0)->pieces, 1);
  EXPECT_EQ(candidate_at(L.cell(1, 0), 0)->score, 0);
  L.lay_out("학교");
  result(MARDOK_LOOKUP_SEARCHED, 1, {{0, 2, {P.make("학교/NN")}}, {0, 1, {P.make("학/NN", 0, 0, 7)}}});
  ASSERT_EQ(mardok_seed_cells(&L.lat, &r), 0);
  EXPECT_EQ(candidate_at(L.cell(2, 0), 0)->score, 36);  // 6, plus 30 from the user dictionary
  // A part of the word costs its classes (N: 1).
  EXPECT_EQ(candidate_at(L.cell(1, 0), 0)->score, 1);
}

TEST_F(LatticeTest, SeedKeepsClassesAndTagsOffTheWordEdges) {
  L.lay_out("학교에서");
  result(MARDOK_LOOKUP_PART, 0,
         {{0, 1, {P.make("학/NN", 0, 7, 0), P.make("학/PP"), P.make("학/NN")}},
          {2, 2, {P.make("에서/PP", 0, 0, 1), P.make("에서/PP", 0, 7, 0), P.make("에서/NP")}}});
  ASSERT_EQ(mardok_seed_cells(&L.lat, &r), 0);
  // A left class at the start, a particle starting the word, a right class
  // at the end never enter; a tag that cannot end a word neither.
  EXPECT_EQ(readings(L.cell(1, 0)), (std::vector<std::string>{"학/NN"}));
  ASSERT_EQ(L.cell(2, 2)->candidates.count, 2);
  EXPECT_EQ(candidate_at(L.cell(2, 2), 0)->left, 7);
  L.lay_out("학교에서");
  L.lat.short_query = 1;
  result(MARDOK_LOOKUP_PART, 0, {{2, 2, {P.make("에서/PP"), P.make("에서/NN")}}});
  ASSERT_EQ(mardok_seed_cells(&L.lat, &r), 0);
  EXPECT_EQ(readings(L.cell(2, 2)), (std::vector<std::string>{"에서/NN"}));
}

TEST_F(LatticeTest, SeedPrefersANounPairWithThreeEntries) {
  auto seed = [&](int entries) {
    L.lay_out("학교생활");
    std::vector<std::tuple<int, int, std::vector<mardok_candidate*>>> e = {
        {0, 4, {P.make("학교생활/NN"), P.make("학교/NN+생활/NC"), P.make("학교생활/VV")}}};
    if (entries >= 2) e.push_back({0, 2, {P.make("학교/NN")}});
    if (entries >= 3) e.push_back({0, 1, {P.make("학/NN")}});
    result(MARDOK_LOOKUP_WHOLE, 0, e);
    EXPECT_EQ(mardok_seed_cells(&L.lat, &r), 0);
    return readings(L.cell(4, 0));
  };
  EXPECT_EQ(seed(2), (std::vector<std::string>{"학교생활/NN", "학교/NN+생활/NC"}));
  EXPECT_EQ(seed(3), (std::vector<std::string>{"학교/NN+생활/NC"}));
}

// One morpheme more than characters counts as a contraction; a join of two
// nouns (value 1) is then refused.
TEST_F(LatticeTest, ContractionsBarWeakJunctions) {
  L.lay_out("했학");
  result(MARDOK_LOOKUP_PART, 0, {{0, 1, {P.make("하/NN+었/NN")}}, {1, 1, {P.make("학/NN")}}});
  ASSERT_EQ(mardok_seed_cells(&L.lat, &r), 0);
  const mardok_candidate* a = candidate_at(L.cell(1, 0), 0);
  EXPECT_EQ(a->contractions, 1);
  mardok_candidate* out = mardok_cell_reserve(&L.lat, L.cell(2, 0));
  EXPECT_EQ(mardok_join_main(&L.lat, out, a, candidate_at(L.cell(1, 1), 0), 1, 1, 2), 1);
}

TEST_F(LatticeTest, JoinAbsorbsTheMorphemeAClassTakes) {
  L.lay_out("가아서");
  mardok_candidate* left = P.make("가/VV+아/EC", 0, 0, 0, 0, 1);
  mardok_candidate* right = P.make("서/EC", 0, 18, 0, 0, 1);  // V<아/EC>
  mardok_candidate* out = mardok_cell_reserve(&L.lat, L.cell(3, 0));
  ASSERT_EQ(mardok_join_main(&L.lat, out, left, right, 2, 1, 3), 0);
  EXPECT_EQ(mkt::reading(out), "가/VV+서/EC");
  EXPECT_EQ(out->pieces, 2);
  EXPECT_EQ(out->score, 1);  // VV>EC
  EXPECT_EQ(mkt::reading(left), "가/VV+아/EC");
  // The class refuses what it cannot absorb, and a candidate it would
  // leave empty.
  mardok_candidate* other = P.make("가/VV+어/EC");
  EXPECT_EQ(mardok_join_main(&L.lat, out, other, right, 2, 1, 3), 1);
  mardok_candidate* alone = P.make("아/EC");
  EXPECT_EQ(mardok_join_main(&L.lat, out, alone, right, 1, 1, 2), 1);
}

TEST_F(LatticeTest, JoinMergesTwoSingleCharacters) {
  L.lay_out("사람");
  mardok_candidate* a = P.make("사/NX", 2);
  mardok_candidate* b = P.make("람/NX", 3);
  mardok_candidate* out = mardok_cell_reserve(&L.lat, L.cell(2, 0));
  ASSERT_EQ(mardok_join_main(&L.lat, out, a, b, 1, 1, 2), 0);
  EXPECT_EQ(mkt::reading(out), "사람/NX");
  EXPECT_EQ(out->score, 2 + 3 - 5 - 10);  // NX>NX scores -5, the merge 10 more
  EXPECT_EQ(mkt::reading(a), "사/NX");
  EXPECT_EQ(mkt::reading(b), "람/NX");
}

TEST_F(LatticeTest, JoinRefusals) {
  L.lay_out("학교를사과");
  mardok_candidate* out = mardok_cell_reserve(&L.lat, L.cell(5, 0));
  // PP>NC: only in words of 6 or more characters, never in recovery.
  mardok_candidate* pp = P.make("를/PP");
  mardok_candidate* nc = P.make("사과/NC");
  EXPECT_EQ(mardok_join_main(&L.lat, out, pp, nc, 1, 2, 5), 1);
  EXPECT_EQ(mardok_join_recovery(&L.lat, out, pp, nc, 1, 2, 6), 1);
  // An unknown tag byte connects to nothing.
  mardok_candidate* odd = P.make("학교/NN");
  mardok_array_at<mardok_lattice_morpheme>(&odd->morphemes, 0)->tag = 99;
  EXPECT_EQ(mardok_join_main(&L.lat, out, odd, P.make("를/PP"), 2, 1, 5), 1);
  // A candidate without morphemes joins nothing.
  mardok_candidate empty{};
  EXPECT_EQ(mardok_join_main(&L.lat, out, &empty, nc, 1, 2, 5), 1);
}

// Scores are 32-bit all the way: a cell's best score goes past 127.
TEST_F(LatticeTest, ScoresDoNotWrap) {
  L.lay_out("학교를");
  mardok_candidate* a = P.make("학교/NN", 120);
  mardok_candidate* b = P.make("를/PP", 120);
  ASSERT_EQ(mardok_array_reserve(&L.cell(2, 0)->candidates, 1), 0);
  *candidate_at(L.cell(2, 0), 0) = *a;
  L.cell(2, 0)->candidates.count = 1;
  ASSERT_EQ(mardok_array_reserve(&L.cell(1, 2)->candidates, 1), 0);
  *candidate_at(L.cell(1, 2), 0) = *b;
  L.cell(1, 2)->candidates.count = 1;
  ASSERT_EQ(mardok_fill_lattice(&L.lat, 2), 0);
  ASSERT_EQ(L.cell(3, 0)->candidates.count, 1);
  EXPECT_EQ(candidate_at(L.cell(3, 0), 0)->score, 241);  // NN>PP adds 1
  EXPECT_EQ(L.cell(3, 0)->max_score, 241);
  int yes = 0;
  // A back-off decision compares the wide scores too.
  EXPECT_EQ(mardok_should_back_off(&L.lat, L.word.data(), 3, 3, &yes), 0);
}

TEST_F(LatticeTest, DuplicatesKeepTheBetterScoreAndFewerPieces) {
  L.lay_out("학교");
  mardok_cell* c = L.cell(2, 0);
  mardok_candidate* s = mardok_cell_reserve(&L.lat, c);
  *s = *P.make("학교/NN", 3, 0, 0, 0, 2);
  mardok_cell_commit(c);
  mardok_candidate* better = P.make("학교/NN", 5, 0, 0, 0, 3);
  EXPECT_EQ(mardok_merge_duplicate(c, better), 1);
  EXPECT_EQ(candidate_at(c, 0)->score, 5);
  EXPECT_EQ(candidate_at(c, 0)->pieces, 2);
  mardok_candidate* worse = P.make("학교/NN", 1, 0, 0, 0, 1);
  EXPECT_EQ(mardok_merge_duplicate(c, worse), 1);
  EXPECT_EQ(candidate_at(c, 0)->score, 5);
  EXPECT_EQ(candidate_at(c, 0)->pieces, 1);
  EXPECT_EQ(c->candidates.count, 1);
  EXPECT_EQ(mardok_merge_duplicate(c, P.make("학교/NC")), 0);
  EXPECT_EQ(mardok_merge_duplicate(c, P.make("학교/NN", 0, 0, 7)), 0);
  EXPECT_EQ(mardok_merge_duplicate(c, P.make("학/NN+교/NN")), 0);
  EXPECT_FALSE(mardok_same_candidate(P.make("학교/NN"), P.make("학생/NN")));
}

TEST_F(LatticeTest, CellsAndCandidatesStayWithinTheirBounds) {
  L.lay_out("학교");
  mardok_cell* c = L.cell(2, 0);
  for (int i = 0; i < MARDOK_CELL_MAX; i++) {
    ASSERT_NE(mardok_cell_reserve(&L.lat, c), nullptr);
    mardok_cell_commit(c);
  }
  EXPECT_EQ(mardok_cell_reserve(&L.lat, c), nullptr);
  // A join that would pass the morpheme bound is refused.
  std::string many;
  for (int i = 0; i < MARDOK_CANDIDATE_MORPHEMES; i++) many += i ? "+가/NN" : "가/NN";
  mardok_candidate* big = P.make(many.c_str());
  mardok_candidate* out = mardok_cell_reserve(&L.lat, L.cell(1, 0));
  EXPECT_EQ(mardok_join_recovery(&L.lat, out, big, P.make("를/PP"), 1, 1, 2), 1);
}

TEST_F(LatticeTest, GuessesAndTheLongestCell) {
  L.lay_out("가나다라");
  mardok_candidate* g = mardok_cell_reserve(&L.lat, L.cell(2, 1));
  ASSERT_EQ(mardok_new_guess(g, L.word.data(), 1, 2, MARDOK_TAG_NC), 0);
  EXPECT_EQ(mkt::reading(g), "나다/NC");
  EXPECT_EQ(g->score, -20);
  EXPECT_EQ(g->pieces, 0);
  EXPECT_EQ(mardok_longest_cell(&L.lat, 1), 0);  // not counted in yet
  mardok_cell_commit(L.cell(2, 1));
  EXPECT_EQ(mardok_longest_cell(&L.lat, 1), 2);
  EXPECT_EQ(mardok_longest_cell(&L.lat, 0), 0);
  EXPECT_EQ(mardok_longest_cell(&L.lat, 4), 0);
  EXPECT_TRUE(mardok_can_start_word(MARDOK_TAG_NN));
  EXPECT_FALSE(mardok_can_start_word(MARDOK_TAG_PP));
  EXPECT_TRUE(mardok_can_end_word(MARDOK_TAG_EF));
  EXPECT_FALSE(mardok_can_end_word(MARDOK_TAG_VV));
}

TEST_F(LatticeTest, WholeWordTagSequences) {
  EXPECT_TRUE(mardok_valid_tag_sequence(P.make("학교/NN+를/PP")));
  EXPECT_TRUE(mardok_valid_tag_sequence(P.make("먹/VV+었/EP+다/EF")));
  EXPECT_FALSE(mardok_valid_tag_sequence(P.make("먹/VV")));          // a stem cannot end a word
  EXPECT_FALSE(mardok_valid_tag_sequence(P.make("를/PP+학교/NN")));  // nor a particle start it
  EXPECT_FALSE(mardok_valid_tag_sequence(P.make("학교/NN", 0, 0, 7)));
}

}  // namespace
