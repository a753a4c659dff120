// The number actions: the terms of each kind of row (bare number, number
// and noun, "%", ranges, decimals, thousands, digits run into letters),
// what stop_nud takes away, the advance past a range, the exact set of
// pattern numbers the action knows, and shorter patterns tried through the
// pass when a longer one is not a row.
#include <set>

#include "keywords/mk-pattern.h"
#include "mk_terms.h"

namespace {

using mkt::M;
using mkt::S;

M dep(const char* t) { return {t, MARDOK_OUT_NX, MARDOK_TAG_NX, 2}; }

struct Numbers : mkt::TermRules {
  int act(int32_t p, int* advance) {
    r.buffer.count = 0;
    return mardok_numeral_action(&r, p, 0, advance);
  }
};

using Row = mkt::ActionRow;

// The rows as the action alone gives them, at the word's start.
const std::vector<Row>& rows() {
  static const std::vector<Row> v = {
      {"7", {mkt::digits("7")}, 16, {"7/12"}, 1},
      {"3층", {mkt::digits("3"), mkt::noun("층")}, 1025, {"3층/0"}, 1},
      {"12층", {mkt::digits("12"), mkt::noun("층")}, 1089, {"12층/0", "12/12"}, 1},
      {"3명", {mkt::digits("3"), dep("명")}, 1030, {"3명/0"}, 1},
      {"100명", {mkt::digits("100"), dep("명")}, 1158, {"100명/0", "100/12"}, 1},
      {"3학년", {mkt::digits("3"), mkt::noun("학년")}, 1026, {"3/12", "학년/12", "3학년/0"}, 1},
      {"12학년", {mkt::digits("12"), mkt::noun("학년")}, 1090, {"12/12", "학년/12"}, 1},
      {"3개월", {mkt::digits("3"), dep("개월")}, 1031, {"3/12", "개월/12", "3개월/0"}, 1},
      {"3D", {mkt::digits("3"), mkt::latin("D")}, 1044, {"3D/11"}, 1},
      {"12D", {mkt::digits("12"), mkt::latin("D")}, 1108, {"12D/11", "D/11"}, 1},
      {"100D", {mkt::digits("100"), mkt::latin("D")}, 1172, {"100/11", "100D/11"}, 1},
      {"3GB", {mkt::digits("3"), mkt::latin("GB")}, 1045, {"3GB/11"}, 1},
      {"12GB", {mkt::digits("12"), mkt::latin("GB")}, 1109, {"12/11", "GB/11"}, 1},
      {"3DES", {mkt::digits("3"), mkt::latin("DES")}, 1046, {"3DES/11", "DES/11"}, 1},
      {"100Mbps", {mkt::digits("100"), mkt::latin("Mbps")}, 1174, {"100/11", "Mbps/11"}, 1},
      {"50%", {mkt::digits("50"), mkt::symbol("%")}, 1128, {"50/0", "50%/0"}, 1},
      {"3학년반장", {mkt::digits("3"), mkt::noun("학년"), mkt::noun("반장")}, 65666, {"3/12", "학년/0", "반장/0"}, 1},
      {"3학년생",
       {mkt::digits("3"), mkt::noun("학년"), mkt::suffix("생")},
       65689,
       {"3/12", "학년/12", "3학년/0", "3학년생/0"},
       1},
      {"3개국어", {mkt::digits("3"), dep("개"), mkt::noun("국어")}, 65922, {"3/0", "3개/0", "국어/0"}, 1},
      {"2시5", {mkt::digits("2"), dep("시"), mkt::digits("5")}, 65936, {"2/12", "5/12", "2시/0"}, 1},
      {"3번째", {mkt::digits("3"), dep("번"), mkt::suffix("째")}, 65945, {"3/12", "3번/0", "3번째/0"}, 1},
      {"3개월간",
       {mkt::digits("3"), dep("개월"), mkt::noun("간")},
       65985,
       {"3/0", "개월/0", "간/0", "3개월/0"},
       1},
      {"3-5", {mkt::digits("3"), mkt::symbol("-"), mkt::digits("5")}, 67600, {"3/0", "5/0", "3-5/0"}, 3},
      {"3.14", {mkt::digits("3"), mkt::symbol("."), mkt::digits("14")}, 67793, {"3.14/0"}, 1},
      {"100,000", {mkt::digits("100"), mkt::symbol(","), mkt::digits("000")}, 76050, {"100,000/0"}, 1},
      {"1인가구용",
       {mkt::digits("1"), mkt::noun("인"), mkt::noun("가구"), mkt::suffix("용")},
       4198553,
       {"1인/0", "가구/0", "가구용/0"},
       1},
      {"3학년반장선거",
       {mkt::digits("3"), mkt::noun("학년"), mkt::noun("반장"), mkt::noun("선거")},
       4202626,
       {"3/12", "학년/12", "반장/12", "선거/12"},
       1},
      {"3차산업화",
       {mkt::digits("3"), dep("차"), mkt::noun("산업"), mkt::suffix("화")},
       4219033,
       {"3차/0", "산업/0", "산업화/0"},
       1},
      {"3개년계획",
       {mkt::digits("3"), dep("개"), dep("년"), mkt::noun("계획")},
       4219266,
       {"3개년/0", "계획/12"},
       1},
      {"2시5분",
       {mkt::digits("2"), dep("시"), mkt::digits("5"), dep("분")},
       4219910,
       {"2/12", "5/12", "2시/0", "5분/0"},
       1},
      {"3개월학습과정",
       {mkt::digits("3"), dep("개월"), mkt::noun("학습"), mkt::noun("과정")},
       4223106,
       {"3/0", "개월/0", "학습/0", "과정/0", "3개월/0"},
       1},
      {"3D-X",
       {mkt::digits("3"), mkt::latin("D"), mkt::symbol("-"), mkt::latin("X")},
       4278292,
       {"3D/11", "D-X/11", "3D-X/11"},
       1},
      {"2.5D",
       {mkt::digits("2"), mkt::symbol("."), mkt::digits("5"), mkt::latin("D")},
       4338708,
       {"2.5/12", "2.5D/12"},
       1},
  };
  return v;
}

TEST_F(Numbers, EachKindOfRow) {
  for (const Row& c : rows()) {
    set(c.word, c.parts);
    ASSERT_EQ(whole_pattern(), c.pat_no) << c.word;
    int advance = 0;
    EXPECT_EQ(act(c.pat_no, &advance), 0) << c.word;
    EXPECT_EQ(terms(), c.terms) << c.word;
    EXPECT_EQ(advance, c.advance) << c.word;
  }
}

TEST_F(Numbers, StopNudTakesAwayBareNumbersAndSymbolRowsOnly) {
  r.stop_nud = 1;
  const std::set<int32_t> suppressed = {16, 67600, 67793, 76050, 1128, 4338708};
  for (const Row& c : rows()) {
    set(c.word, c.parts);
    int advance = 0;
    EXPECT_EQ(act(c.pat_no, &advance), 0) << c.word;  // handled either way
    EXPECT_EQ(terms(), suppressed.count(c.pat_no) ? S{} : c.terms) << c.word;
    EXPECT_EQ(advance, suppressed.count(c.pat_no) ? 1 : c.advance) << c.word;
  }
}

// Every pattern that starts with a number, of one to four parts: the action
// handles exactly these, and with stop_nud on adds nothing for exactly the
// suppressed ones.
TEST_F(Numbers, ExactlyTheKnownPatternNumbers) {
  std::set<int32_t> known = {
      16, 17, 18, 1025, 1089, 1153, 1030, 1094, 1158, 1026, 1090, 1154, 1029, 1093, 1157, 1031, 1095, 1159, 1032,
      1096, 1160, 1044, 1108, 1172, 1045, 1109, 1173, 1046, 1110, 1174, 1064, 1128, 1192, 65666, 69762, 73858,
      65669, 69765, 73861, 65858, 69954, 74050, 65861, 69957, 74053, 65689, 65881, 66009, 66073, 65922, 70018,
      74114, 65925, 70021, 74117, 65936, 70032, 74128, 65937, 70033, 74129, 65938, 70034, 74130, 65945, 70041,
      74137, 65985, 70081, 74177, 65986, 70082, 74178, 67600, 71696, 75792, 67792, 71888, 75984, 67793, 71889,
      75985, 67794, 71890, 75986, 67858, 71954, 76050, 4198553, 4198745, 4202626, 4464770, 4726914, 4202629,
      4464773, 4726917, 4202818, 4464962, 4727106, 4202821, 4464965, 4727109, 4214914, 4477058, 4739202, 4214917,
      4477061, 4739205, 4215106, 4477250, 4739394, 4215109, 4477253, 4739397, 4219033, 4481177, 4743321, 4219225,
      4481369, 4743513, 4219266, 4481410, 4743554, 4219269, 4481413, 4743557, 4219910, 4482054, 4744198, 4219974,
      4482118, 4744262, 4220038, 4482182, 4744326, 4223106, 4485250, 4747394, 4278292, 4338708};
  ASSERT_EQ(known.size(), 140u);
  std::set<int32_t> suppressed = {16, 17, 18, 1064, 1128, 1192, 67600, 71696, 75792, 67792, 71888, 75984, 67793,
                                  71889, 75985, 67794, 71890, 75986, 67858, 71954, 76050, 4338708};
  // Four located digit morphemes, so that every add of any row succeeds.
  set("1234", {mkt::digits("1"), mkt::digits("2"), mkt::digits("3"), mkt::digits("4")});
  std::set<int32_t> handled, silent;
  for (int32_t n0 = 16; n0 <= 18; n0++) {
    std::vector<int32_t> ps = {n0};
    for (int len = 2; len <= 4; len++) {
      std::vector<int32_t> longer;
      for (int32_t p : ps)
        if (p >= n0 << (6 * (len - 2)))
          for (int32_t c = 1; c <= 44; c++) longer.push_back(p * 64 + c);
      ps.insert(ps.end(), longer.begin(), longer.end());
    }
    for (int32_t p : ps) {
      int advance = 0;
      r.stop_nud = 0;
      int rc = act(p, &advance);
      if (rc == 0) handled.insert(p);
      else EXPECT_EQ(r.buffer.count, 0) << p;
      r.stop_nud = 1;
      if (act(p, &advance) == 0 && r.buffer.count == 0) silent.insert(p);
    }
  }
  EXPECT_EQ(handled, known);
  EXPECT_EQ(silent, suppressed);
}

// Through the whole pass of the word.
TEST_F(Numbers, ThePass) {
  struct Case {
    const char* word;
    std::vector<M> parts;
    bool stop_nud;
    S terms;
  } cases[] = {
      // After a range the pass goes on past it: no "5층" from the second
      // number.
      {"3-5층",
       {mkt::digits("3"), mkt::symbol("-"), mkt::digits("5"), mkt::noun("층")},
       false,
       {"3/0", "5/0", "3-5/0", "층/0"}},
      // Suppressed, the range moves the pass on by one only; the second
      // number then starts a pattern of its own.
      {"3-5층", {mkt::digits("3"), mkt::symbol("-"), mkt::digits("5"), mkt::noun("층")}, true, {"5층/0", "층/0"}},
      // (17, 32, 17) and (17, 32) are no rows: each number stands alone.
      {"12-34", {mkt::digits("12"), mkt::symbol("-"), mkt::digits("34")}, false, {"12/12", "34/12"}},
      // (18, 36, 17) is no row either.
      {"100,00", {mkt::digits("100"), mkt::symbol(","), mkt::digits("00")}, false, {"100/12", "00/12"}},
      // The thousands group starts a bare number of its own.
      {"100,000", {mkt::digits("100"), mkt::symbol(","), mkt::digits("000")}, false, {"100,000/0", "000/12"}},
      // (17, 2, 25) is a row for one-digit numbers only: (17, 2) is taken,
      // then the noun and its suffix.
      {"12학년생",
       {mkt::digits("12"), mkt::noun("학년"), mkt::suffix("생")},
       false,
       {"12/12", "학년/12", "학년생/0"}},
      // A number and a dependent noun: the noun stands alone afterwards.
      {"3명", {mkt::digits("3"), dep("명")}, false, {"3명/0", "명/0"}},
  };
  for (const Case& c : cases) {
    r.stop_nud = c.stop_nud;
    set(c.word, c.parts);
    EXPECT_EQ(mardok_pattern_pass(&r), 0) << c.word;
    EXPECT_EQ(terms(), c.terms) << c.word << (c.stop_nud ? " stop_nud" : "");
  }
  // A lone number with stop_nud: no term, still handled, so the
  // class-sequence rules never see it.
  r.stop_nud = 1;
  set("7", {mkt::digits("7")});
  EXPECT_EQ(mardok_pattern_pass(&r), 0);
  EXPECT_TRUE(terms().empty());
}

TEST_F(Numbers, TheCompoundLevelPlaysNoPart) {
  for (int level : {0, 1, 5, 6}) {
    r.index_compound_level = level;
    set("3학년", {mkt::digits("3"), mkt::noun("학년")});
    EXPECT_EQ(mardok_pattern_pass(&r), 0);
    EXPECT_EQ(terms(), (S{"3/12", "학년/12", "3학년/0"})) << level;
  }
}

// Digits run into letters are cut at 20 bytes, not 18: a 40-byte run is two
// pieces of 20, the 39-byte word after the digit stays whole.
TEST_F(Numbers, LettersAfterDigitsUseTheAlphabeticCut) {
  std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklm";  // 39
  set(("3" + letters).c_str(), {mkt::digits("3"), mkt::latin(letters.c_str())});
  int advance = 0;
  EXPECT_EQ(act(1046, &advance), 0);
  EXPECT_EQ(terms(), (S{"3ABCDEFGHIJKLMNOPQRS/11", "TUVWXYZabcdefghijklm/11", letters + "/11"}));
}

}  // namespace
