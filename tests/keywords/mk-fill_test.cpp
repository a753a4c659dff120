// Filling the lattice and ranking the top cell.
#include "mk_lattice.h"

namespace {

using mkt::candidate_at;
using mkt::readings;

struct FillTest : ::testing::Test {
  mkt::Lattice L{mkt::fixture_dir("small")};
  mkt::Pieces P;

  void put(mardok_cell* c, mardok_candidate* k) {
    ASSERT_EQ(mardok_array_reserve(&c->candidates, c->candidates.count + 1), 0);
    *candidate_at(c, c->candidates.count) = *k;
    c->candidates.count++;
  }
  // n nouns of two characters, distinct, scoring 0 except the last (-9).
  void nouns(mardok_cell* c, int n) {
    static const char* texts[] = {"가나", "다라", "마바", "사아", "자차", "카타", "파하", "거너", "더러"};
    for (int i = 0; i < n; i++) put(c, P.make((std::string(texts[i]) + "/NN").c_str(), i == n - 1 ? -9 : 0));
    c->max_score = 0;
  }
};

// A left cell of 7 passes every candidate, however weak; with 8 only those
// within 8 points of its best.
TEST_F(FillTest, WeakCandidatesArePrunedFromFullCells) {
  for (int n : {7, 8}) {
    L.lay_out("가나를");
    nouns(L.cell(2, 0), n);
    put(L.cell(1, 2), P.make("를/PP"));
    ASSERT_EQ(mardok_fill_cell(&L.lat, L.cell(3, 0), L.cell(2, 0), L.cell(1, 2), 3), 0);
    EXPECT_EQ(L.cell(3, 0)->candidates.count, n == 7 ? 7 : 7) << n;
    bool weak = false;
    for (int i = 0; i < L.cell(3, 0)->candidates.count; i++) weak = weak || candidate_at(L.cell(3, 0), i)->score < 0;
    EXPECT_EQ(weak, n == 7) << n;
  }
}

TEST_F(FillTest, OnlyTheNormalFillMovesTheBestScore) {
  L.lay_out("가나를");
  put(L.cell(2, 0), P.make("가나/NN", 4));
  put(L.cell(1, 2), P.make("를/PP"));
  ASSERT_EQ(mardok_fill_cell_recovery(&L.lat, L.cell(3, 0), L.cell(2, 0), L.cell(1, 2), 3), 0);
  EXPECT_EQ(readings(L.cell(3, 0)), (std::vector<std::string>{"가나/NN+를/PP"}));
  EXPECT_EQ(L.cell(3, 0)->max_score, -100);
  mardok_cell_clear(L.cell(3, 0));
  ASSERT_EQ(mardok_fill_cell(&L.lat, L.cell(3, 0), L.cell(2, 0), L.cell(1, 2), 3), 0);
  EXPECT_EQ(L.cell(3, 0)->max_score, 5);
  // The same reading again is merged, not counted twice.
  ASSERT_EQ(mardok_fill_cell(&L.lat, L.cell(3, 0), L.cell(2, 0), L.cell(1, 2), 3), 0);
  EXPECT_EQ(L.cell(3, 0)->candidates.count, 1);
}

// A second fill of the same lattice joins again only what changed since the
// first, and must end where one fill of the changed cells ends: with the
// pairs of a reading added, after the target was emptied, and after a
// reading of a side was raised in place by a merge, for both fills.
TEST_F(FillTest, AFillAgainEndsAsOneFillOfTheChangedCells) {
  struct change {
    const char* name;
    void (*apply)(FillTest&);
  };
  const change changes[] = {
      {"a left reading added", [](FillTest& t) { t.put(t.L.cell(2, 0), t.P.make("다라/NN", 2)); }},
      {"the target emptied", [](FillTest& t) { mardok_cell_clear(t.L.cell(3, 0)); }},
      {"a left reading raised by a merge",
       [](FillTest& t) { EXPECT_EQ(mardok_merge_duplicate(t.L.cell(2, 0), t.P.make("가나/NN", 6)), 1); }},
  };
  typedef int (*fill_fn)(mardok_lattice*, int);
  const fill_fn fills[] = {mardok_fill_lattice, mardok_fill_lattice_recovery};
  for (fill_fn fill : fills)
    for (const change& c : changes) {
      auto top = [&](bool fill_first) {
        L.lay_out("가나를");
        put(L.cell(2, 0), P.make("가나/NN", 4));
        put(L.cell(1, 2), P.make("를/PP"));
        if (fill_first) EXPECT_EQ(fill(&L.lat, 2), 0);
        c.apply(*this);
        EXPECT_EQ(fill(&L.lat, 2), 0);
        std::vector<std::string> out;
        for (int i = 0; i < L.cell(3, 0)->candidates.count; i++)
          out.push_back(mkt::reading(candidate_at(L.cell(3, 0), i)) + " " +
                        std::to_string(candidate_at(L.cell(3, 0), i)->score));
        return out;
      };
      const std::vector<std::string> once = top(false);
      EXPECT_FALSE(once.empty()) << c.name;
      EXPECT_EQ(top(true), once) << c.name << (fill == mardok_fill_lattice ? " (normal fill)" : " (recovery fill)");
    }
}

// The recovery fill keeps for the top cell only readings that can stand as
// a whole word.
TEST_F(FillTest, RecoveryFillChecksWholeWordsInTheTopCell) {
  L.lay_out("먹다");
  put(L.cell(1, 0), P.make("먹/VV"));
  put(L.cell(1, 1), P.make("다/EF"));
  put(L.cell(1, 1), P.make("다/EC", 0, 0, 7));
  ASSERT_EQ(mardok_fill_lattice_recovery(&L.lat, 2), 0);
  EXPECT_EQ(readings(L.cell(2, 0)), (std::vector<std::string>{"먹/VV+다/EF"}));
}

TEST_F(FillTest, TwoCharacterWordFillsOnlyItsTopCell) {
  L.lay_out("가나");
  put(L.cell(1, 0), P.make("가/NX"));
  put(L.cell(1, 1), P.make("나/NX"));
  ASSERT_EQ(mardok_fill_lattice(&L.lat, 2), 0);
  EXPECT_EQ(readings(L.cell(2, 0)), (std::vector<std::string>{"가나/NX"}));
  EXPECT_EQ(L.cell(1, 0)->candidates.count, 1);
  EXPECT_EQ(L.cell(1, 1)->candidates.count, 1);
}

// A pair with three morphemes more than characters is not joined.
TEST_F(FillTest, PairsWithTooManyMorphemesAreSkipped) {
  L.lay_out("가나");
  put(L.cell(1, 0), P.make("가/NX+가/NX+가/NX"));
  put(L.cell(1, 1), P.make("나/NX+나/NX"));
  ASSERT_EQ(mardok_fill_lattice_recovery(&L.lat, 2), 0);
  EXPECT_EQ(L.cell(2, 0)->candidates.count, 1);  // the recovery fill has no such limit
  mardok_cell_clear(L.cell(2, 0));
  ASSERT_EQ(mardok_fill_lattice(&L.lat, 2), 0);
  EXPECT_EQ(L.cell(2, 0)->candidates.count, 0);
}

TEST_F(FillTest, SortOrder) {
  mardok_candidate empty{};
  struct Case {
    mardok_candidate *a, *b;
    int sign;
  } cases[] = {
      {P.make("가/NN", 5), P.make("가/NN", 3), -1},
      {P.make("가/NN", 3, 0, 0, 0, 1), P.make("가/NN", 3, 0, 0, 0, 2), -1},
      {P.make("가/NN", 3), P.make("가/NN+나/NN", 3), -1},
      {P.make("가/NN+나나/NN", 3), P.make("가가/NN+나/NN", 3), -1},
      {&empty, P.make("가/NN", -90), 1},
      {P.make("가/NN", -90), &empty, -1},
  };
  for (const Case& c : cases) {
    int r = mardok_compare_candidates(c.a, c.b);
    EXPECT_EQ(r < 0 ? -1 : r > 0 ? 1 : 0, c.sign) << mkt::reading(c.a) << " vs " << mkt::reading(c.b);
  }
}

TEST_F(FillTest, RankingCutsAroundTheBest) {
  struct Case {
    std::vector<int> scores;
    int kept;
  } cases[] = {
      {{5, 4, 0, -1}, 3},              // best 5: 0 or more
      {{5, 3, 2, 1, 1, 1, 1, 1, 1, 1}, 8},  // at most 8
      {{9, 0}, 1},                     // 9 below the best goes
      {{-12, -13, -15, -16}, 3},       // best -12: from -15 up
      {{-30}, 1},
  };
  for (const Case& c : cases) {
    L.lay_out("가나");
    for (int s : c.scores) put(L.cell(2, 0), P.make("가/NN", s));
    ASSERT_EQ(mardok_rank_cell(L.cell(2, 0)), 0);
    EXPECT_EQ(L.cell(2, 0)->candidates.count, c.kept) << c.scores[0];
    EXPECT_EQ(candidate_at(L.cell(2, 0), 0)->score, c.scores[0]);
  }
}

TEST_F(FillTest, LongWordsPayForTheirMorphemes) {
  L.lay_out("가나다라마바");
  put(L.cell(6, 0), P.make("가나/NN+다라/NN+마바/NN", 0));
  put(L.cell(6, 0), P.make("가나다라마바/NN", -1));
  ASSERT_EQ(mardok_rank_cell(L.cell(6, 0)), 0);
  EXPECT_EQ(readings(L.cell(6, 0)), (std::vector<std::string>{"가나다라마바/NN", "가나/NN+다라/NN+마바/NN"}));
  EXPECT_EQ(candidate_at(L.cell(6, 0), 0)->score, -3);
  EXPECT_EQ(candidate_at(L.cell(6, 0), 1)->score, -6);
}

TEST_F(FillTest, SplitReadingIsPromoted) {
  L.lay_out("가나다라마바");
  put(L.cell(6, 0), P.make("가나/NN+다라/NC+마바/NR", 30));
  put(L.cell(6, 0), P.make("가나/NN+다라마/NN+바/PP", 10));
  put(L.cell(6, 0), P.make("가나/NN+다라/NN+마/SN+바/PN", 0));
  ASSERT_EQ(mardok_rank_cell(L.cell(6, 0)), 0);
  std::vector<std::string> r = readings(L.cell(6, 0));
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[1], "가나/NN+다라/NN+마/SN+바/PN");
  EXPECT_EQ(candidate_at(L.cell(6, 0), 1)->score, candidate_at(L.cell(6, 0), 0)->score - 1);
  // Nothing is promoted after a best reading of another shape.
  L.lay_out("가나다라마바");
  put(L.cell(6, 0), P.make("가나다/NN+라마바/NN", 30));
  put(L.cell(6, 0), P.make("가나/NN+다라/NN+마/SN+바/PN", 0));
  int promoted = 1;
  ASSERT_EQ(mardok_promote_split_reading(L.cell(6, 0), &promoted), 0);
  EXPECT_EQ(promoted, 0);
}

// The fill of a long word of many joinable readings stops at its join
// budget or when its pool runs out, whichever comes first, and no cell
// passes its bound.
TEST_F(FillTest, LongWordsEndTheirFillWithinBounds) {
  std::string w;
  for (int i = 0; i < MARDOK_LATTICE_MAX; i++) w += "가";
  L.lay_out(w.c_str());
  for (int s = 0; s < MARDOK_LATTICE_MAX; s++)
    for (const char* t : {"가/NN", "가/NC", "가/NR", "가/NX", "가/NU", "가/NM"}) put(L.cell(1, s), P.make(t));
  int rc = mardok_fill_lattice_recovery(&L.lat, 2);
  EXPECT_TRUE(rc == 0 || rc == -8) << rc;
  EXPECT_LE(L.lat.joins, MARDOK_WORD_JOINS + 1);
  for (int len = 1; len <= MARDOK_LATTICE_MAX; len++)
    for (int s = 0; s + len <= MARDOK_LATTICE_MAX; s++) ASSERT_LE(L.cell(len, s)->candidates.count, MARDOK_CELL_MAX);
}

}  // namespace
