// The alphabetic actions: the terms of each kind of row (a lone word, a
// letter and a Hangul noun, letters run into digits, symbols and further
// letters, dotted and hyphenated runs), what stop_enn takes away, the
// advance to the noun after a word and a digit, the exact set of pattern
// numbers the action knows, and the cut of long words.
#include <set>

#include "keywords/mk-pattern.h"
#include "mk_terms.h"

namespace {

using mkt::M;
using mkt::S;

M dep(const char* t) { return {t, MARDOK_OUT_NX, MARDOK_TAG_NX, 2}; }
M lat(const char* t) { return mkt::latin(t); }
M sym(const char* t) { return mkt::symbol(t); }
M dig(const char* t) { return mkt::digits(t); }

struct Alpha : mkt::TermRules {
  int act(int32_t p, int* advance) {
    r.buffer.count = 0;
    return mardok_alpha_action(&r, p, 0, advance);
  }
};

using Row = mkt::ActionRow;

const std::vector<Row>& rows() {
  static const std::vector<Row> v = {
      {"A", {lat("A")}, 20, {"A/11"}, 1},
      {"OK", {lat("OK")}, 21, {"OK/11"}, 1},
      {"Linux", {lat("Linux")}, 22, {"Linux/11"}, 1},
      {"A형", {lat("A"), mkt::noun("형")}, 1281, {"A형/0"}, 1},
      {"A학점", {lat("A"), mkt::noun("학점")}, 1282, {"A/0", "학점/0"}, 1},
      {"A씨", {lat("A"), dep("씨")}, 1286, {"A씨/0"}, 1},
      {"X1", {lat("X"), dig("1")}, 1296, {"X1/11"}, 1},
      {"MP3", {lat("MP"), dig("3")}, 1360, {"MP3/11"}, 1},
      {"Win7", {lat("Win"), dig("7")}, 1424, {"Win/11", "Win7/11"}, 1},
      {"A12", {lat("A"), dig("12")}, 1297, {"A12/11"}, 1},
      {"A380", {lat("A"), dig("380")}, 1298, {"A380/11"}, 1},
      {"C+", {lat("C"), sym("+")}, 1311, {"C+/11"}, 1},
      {"Notepad+", {lat("Notepad"), sym("+")}, 1439, {"Notepad/11", "Notepad+/11"}, 1},
      {"UV-", {lat("UV"), sym("-")}, 1376, {"UV-/11"}, 1},
      {"C#", {lat("C"), sym("#")}, 1318, {"C#/11"}, 1},
      {"A4B", {lat("A"), dig("4"), lat("B")}, 82964, {"A4B/11"}, 1},
      {"B2Bnet", {lat("B"), dig("2"), lat("Bnet")}, 82966, {"B2/11", "Bnet/11"}, 1},
      {"MP3dec", {lat("MP"), dig("3"), lat("dec")}, 87062, {"MP3dec/11"}, 1},
      {"MP3CD", {lat("MP"), dig("3"), lat("CD")}, 87061, {"MP3CD/11"}, 1},
      {"MP3파일", {lat("MP"), dig("3"), mkt::noun("파일")}, 87042, {"MP/11", "3/11", "MP3/11"}, 2},
      {"Win7판", {lat("Win"), dig("7"), mkt::noun("판")}, 91137, {}, 0},  // (22, 16, 1): no row
      {"F-1", {lat("F"), sym("-"), dig("1")}, 83984, {"F-1/11"}, 1},
      {"Win-7", {lat("Win"), sym("-"), dig("7")}, 92176, {"Win/11", "Win-7/11"}, 1},
      {"F-15", {lat("F"), sym("-"), dig("15")}, 83985, {"F-15/11"}, 1},
      {"KF-16", {lat("KF"), sym("-"), dig("16")}, 88081, {"KF/11", "16/11"}, 1},
      {"TV-CD", {lat("TV"), sym("-"), lat("CD")}, 88085, {"TV/11", "CD/11"}, 1},
      {"OS/2", {lat("OS"), sym("/"), dig("2")}, 88208, {"OS/2/11"}, 1},
      {"A/B", {lat("A"), sym("/"), lat("B")}, 84116, {"A/B/11"}, 1},
      {"A/DC", {lat("A"), sym("/"), lat("DC")}, 84117, {"A/DC/11"}, 1},
      {"v.2", {lat("v"), sym("."), dig("2")}, 84176, {"v.2/11"}, 1},
      {"ver.2", {lat("ver"), sym("."), dig("2")}, 92368, {"ver/11", "ver.2/11"}, 1},
      {"v.10", {lat("v"), sym("."), dig("10")}, 84177, {"v.10/11"}, 1},
      {"U.S", {lat("U"), sym("."), lat("S")}, 84180, {"U.S/11"}, 1},
      {"www.naver", {lat("www"), sym("."), lat("naver")}, 92374, {"www/11", "naver/11"}, 1},
      {"R&D", {lat("R"), sym("&"), lat("D")}, 84308, {"R&D/11"}, 1},
      {"AT&T", {lat("AT"), sym("&"), lat("T")}, 88404, {"AT&T/11"}, 1},
      {"O'Reilly", {lat("O"), sym("'"), lat("Reilly")}, 84438, {"O'Reilly/11"}, 1},
      {"MS-3D", {lat("MS"), sym("-"), dig("3"), lat("D")}, 5637140, {"MS/11", "3D/11"}, 1},
      {"ISO-R2", {lat("ISO"), sym("-"), lat("R"), dig("2")}, 5899536, {"ISO/11", "R2/11"}, 1},
      {"www.naver.", {lat("www"), sym("."), lat("naver"), sym(".")}, 5911971, {"www/11", "naver/11"}, 1},
      {"F-1A", {lat("F"), sym("-"), dig("1"), lat("A")}, 5374996, {}, 0},  // four-part hyphen rows: L = 21, 22
  };
  return v;
}

TEST_F(Alpha, EachKindOfRow) {
  for (const Row& c : rows()) {
    set(c.word, c.parts);
    ASSERT_EQ(whole_pattern(), c.pat_no) << c.word;
    int advance = 0;
    EXPECT_EQ(act(c.pat_no, &advance), c.advance == 0 ? 1 : 0) << c.word;
    EXPECT_EQ(terms(), c.terms) << c.word;
    EXPECT_EQ(advance, c.advance == 0 ? 1 : c.advance) << c.word;
  }
}

TEST_F(Alpha, StopEnnKeepsOnlyALetterWithAHangulNoun) {
  r.stop_enn = 1;
  const std::set<int32_t> kept = {1281, 1282, 1286};
  for (const Row& c : rows()) {
    if (c.advance == 0) continue;
    set(c.word, c.parts);
    int advance = 0;
    EXPECT_EQ(act(c.pat_no, &advance), 0) << c.word;
    EXPECT_EQ(terms(), kept.count(c.pat_no) ? c.terms : S{}) << c.word;
    EXPECT_EQ(advance, 1) << c.word;  // also the row that moves on to the noun
  }
}

TEST_F(Alpha, ExactlyTheKnownPatternNumbers) {
  std::set<int32_t> known = {
      20, 21, 22, 1281, 1282, 1286, 1296, 1360, 1424, 1297, 1298, 1311, 1375, 1439, 1312, 1376, 1440, 1313, 1377,
      1441, 1318, 1382, 1446, 82964, 87060, 83028, 87124, 83092, 87188, 82966, 87062, 83030, 87126, 83094, 87190,
      87061, 87125, 87189, 87041, 87042, 87043, 91138, 91139, 83984, 88080, 92176, 83988, 88084, 92180, 83985,
      88081, 92177, 83986, 88082, 92178, 83990, 88086, 92182, 88085, 92181, 84112, 88208, 92304, 84116, 88212,
      84117, 84176, 92368, 84177, 84178, 84180, 88277, 92373, 88278, 92374, 84308, 88404, 84309, 84438, 5649763,
      5911907, 5649827, 5911971};
  for (int32_t lo : {5637140, 5637204, 5637268, 5637392, 5637456, 5637520, 5899284, 5899348, 5899412, 5899536,
                     5899600, 5899664})
    for (int32_t k = 0; k < 3; k++) known.insert(lo + k);
  ASSERT_EQ(known.size(), 119u);
  std::set<int32_t> suppressed = known;
  for (int32_t p : {1281, 1282, 1286}) suppressed.erase(p);
  set("abcd", {lat("a"), lat("b"), lat("c"), lat("d")});
  std::set<int32_t> handled, silent;
  for (int32_t l = 20; l <= 22; l++) {
    std::vector<int32_t> ps = {l};
    for (int len = 2; len <= 4; len++) {
      std::vector<int32_t> longer;
      for (int32_t p : ps)
        if (p >= l << (6 * (len - 2)))
          for (int32_t c = 1; c <= 44; c++) longer.push_back(p * 64 + c);
      ps.insert(ps.end(), longer.begin(), longer.end());
    }
    for (int32_t p : ps) {
      int advance = 0;
      r.stop_enn = 0;
      if (act(p, &advance) == 0) handled.insert(p);
      else EXPECT_EQ(r.buffer.count, 0) << p;
      r.stop_enn = 1;
      if (act(p, &advance) == 0 && r.buffer.count == 0) silent.insert(p);
    }
  }
  EXPECT_EQ(handled, known);
  EXPECT_EQ(silent, suppressed);
}

TEST_F(Alpha, ThePass) {
  struct Case {
    const char* word;
    std::vector<M> parts;
    bool stop_enn;
    S terms;
  } cases[] = {
      // The pass moves on to the noun: no "3파일" from the digit.
      {"MP3파일", {lat("MP"), dig("3"), mkt::noun("파일")}, false, {"MP/11", "3/11", "MP3/11", "파일/0"}},
      // Suppressed, it moves on by one, and the digit takes the noun.
      {"MP3파일", {lat("MP"), dig("3"), mkt::noun("파일")}, true, {"3/12", "파일/12", "3파일/0"}},
      // A letter and a Hangul noun stay with stop_enn.
      {"A학점", {lat("A"), mkt::noun("학점")}, true, {"A/0", "학점/0"}},
      {"Linux", {lat("Linux")}, true, {}},
      // (20, 32, 16, 20) is no row: (20, 32, 16) is taken, then the number
      // and the letter, then the letter.
      {"F-1A", {lat("F"), sym("-"), dig("1"), lat("A")}, false, {"F-1/11", "1A/11", "A/11"}},
      // (22, 31, 31) is no row: the word and the first "+".
      {"Notepad++", {lat("Notepad"), sym("+"), sym("+")}, false, {"Notepad/11", "Notepad+/11"}},
      // A dotted run of words: each word alone, nothing joined; the dot
      // and the word after it then meet the fallback row of (35, 22).
      {"www.naver.", {lat("www"), sym("."), lat("naver"), sym(".")}, false, {"www/11", "naver/11", ".naver/11"}},
  };
  for (const Case& c : cases) {
    r.stop_enn = c.stop_enn;
    set(c.word, c.parts);
    EXPECT_EQ(mardok_pattern_pass(&r), 0) << c.word;
    EXPECT_EQ(terms(), c.terms) << c.word << (c.stop_enn ? " stop_enn" : "");
  }
}

// A lone word of 40 bytes or more is stored as pieces of 20 bytes; one of
// 39 bytes whole.
TEST_F(Alpha, LongWordsAreCutAtTwentyBytes) {
  std::string w39 = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM";
  std::string w40 = w39 + "N";
  set(w39.c_str(), {lat(w39.c_str())});
  EXPECT_EQ(mardok_pattern_pass(&r), 0);
  EXPECT_EQ(terms(), (S{w39 + "/11"}));
  set(w40.c_str(), {lat(w40.c_str())});
  EXPECT_EQ(mardok_pattern_pass(&r), 0);
  EXPECT_EQ(terms(), (S{"abcdefghijklmnopqrst/11", "uvwxyzABCDEFGHIJKLMN/11"}));
}

}  // namespace
