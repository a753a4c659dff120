// The prefix actions: the terms of each kind of row at the compound levels
// that change them, nothing (but handled) outside levels 1-5, the exact set
// of pattern numbers each length knows, and shorter patterns tried through
// the pass when a longer one is not a row.
#include <set>

#include "keywords/mk-pattern.h"
#include "mk_terms.h"

namespace {

using mkt::M;
using mkt::S;

M pf(const char* t) { return {t, MARDOK_OUT_PF, MARDOK_TAG_PF, 2}; }
M nn(const char* t) { return mkt::noun(t); }
M sf(const char* t) { return mkt::suffix(t); }

struct Prefixes : mkt::TermRules {
  int act(int32_t p, int length, int level) {
    r.buffer.count = 0;
    r.index_compound_level = level;
    return mardok_prefix_action(&r, p, 0, length);
  }
};

struct Row {
  const char* word;
  std::vector<M> parts;
  int32_t pat_no;
  int level;
  S terms;
};

TEST_F(Prefixes, EachKindOfRowByLevel) {
  const std::vector<M> p22 = {pf("신"), nn("학기"), nn("계획")};
  const std::vector<M> p23 = {pf("신"), nn("학기"), nn("교과서")};
  const std::vector<M> p2225 = {pf("신"), nn("학기"), nn("계획"), sf("서")};
  const std::vector<M> pp22 = {pf("초"), pf("고"), nn("성능"), nn("기계")};
  const std::vector<M> pp23 = {pf("초"), pf("고"), nn("성능"), nn("컴퓨터")};
  const Row rows[] = {
      {"새집", {pf("새"), nn("집")}, 1537, 1, {"새집/0", "집/0"}},
      {"새학기", {pf("새"), nn("학기")}, 1538, 2, {"새학기/0", "학기/0"}},
      {"비공식적", {pf("비"), nn("공식"), sf("적")}, 98457, 1, {"비공식적/0", "비공식/0", "공식/0", "공식적/0"}},
      {"신학기계획", p22, 98434, 5, {"신학기계획/0", "학기계획/0", "신학기/0", "학기/0", "계획/0"}},
      {"신학기계획", p22, 98434, 4, {"학기계획/0", "신학기/0", "학기/0", "계획/0"}},
      {"신학기계획", p22, 98434, 3, {"신학기/0", "학기/0", "계획/0"}},
      {"신학기교과서", p23, 98435, 5, {"학기교과서/0", "신학기/0", "학기/0", "교과서/0"}},
      {"신학기교과서", p23, 98435, 4, {"신학기/0", "학기/0", "교과서/0"}},
      {"신학기수업계획", {pf("신"), nn("학기"), nn("수업계획")}, 98436, 5, {"신학기/0", "학기/0", "수업계획/0"}},
      // Two prefixes are never joined alone.
      {"초고압", {pf("초"), pf("고"), nn("압")}, 99841, 1, {"초고압/0", "고압/0", "압/0"}},
      {"신학기계획서",
       p2225,
       6299801,
       5,
       {"신학기계획/0", "학기계획서/0", "학기계획/0", "신학기/0", "학기/0", "계획/0", "계획서/0"}},
      {"신학기계획서", p2225, 6299801, 4, {"학기계획/0", "신학기/0", "학기/0", "계획/0", "계획서/0"}},
      {"신학기계획서", p2225, 6299801, 3, {"신학기/0", "학기/0", "계획/0", "계획서/0"}},
      {"초고속도화",
       {pf("초"), pf("고"), nn("속도"), sf("화")},
       6389913,
       1,
       {"초고속도/0", "초고속도화/0", "고속도/0", "고속도화/0", "속도/0", "속도화/0"}},
      {"초고성능기계", pp22, 6389890, 5, {"고성능기계/0", "성능기계/0", "초고성능/0", "고성능/0", "성능/0", "기계/0"}},
      {"초고성능기계", pp22, 6389890, 4, {"성능기계/0", "초고성능/0", "고성능/0", "성능/0", "기계/0"}},
      {"초고성능기계", pp22, 6389890, 3, {"초고성능/0", "고성능/0", "성능/0", "기계/0"}},
      {"초고성능컴퓨터", pp23, 6389891, 5, {"성능컴퓨터/0", "초고성능/0", "고성능/0", "성능/0", "컴퓨터/0"}},
      {"초고성능컴퓨터", pp23, 6389891, 4, {"초고성능/0", "고성능/0", "성능/0", "컴퓨터/0"}},
      {"초고해상도분석기술",
       {pf("초"), pf("고"), nn("해상도분석"), nn("기술")},
       6390082,
       5,
       {"초고해상도분석/0", "고해상도분석/0", "해상도분석/0", "기술/0"}},
  };
  for (const Row& c : rows) {
    set(c.word, c.parts);
    int parts = 0;
    ASSERT_EQ(whole_pattern(&parts), c.pat_no) << c.word;
    EXPECT_EQ(act(c.pat_no, parts, c.level), 0) << c.word;
    EXPECT_EQ(terms(), c.terms) << c.word << " at level " << c.level;
    // Outside the levels 1-5: handled, nothing added.
    for (int level : {0, 6, -1}) {
      EXPECT_EQ(act(c.pat_no, parts, level), 0) << c.word;
      EXPECT_TRUE(terms().empty()) << c.word << " at level " << level;
    }
  }
}

TEST_F(Prefixes, ExactlyTheKnownPatternNumbers) {
  const std::set<int32_t> known[3] = {
      {1537, 1538, 1539, 1540, 1541},
      {98393, 98457, 98521, 98585, 98649, 98434, 98435, 98436, 98437, 99841, 99842, 99843, 99844, 99845},
      {6299801, 6389849, 6389913, 6389977, 6390041, 6390105, 6389890, 6389891, 6389954, 6389892, 6389893, 6389955,
       6389956, 6389957, 6390018, 6390019, 6390020, 6390021, 6390081, 6390082, 6390083, 6390084, 6390085},
  };
  ASSERT_EQ(known[0].size() + known[1].size() + known[2].size(), 42u);
  set("가나다라", {nn("가"), nn("나"), nn("다"), nn("라")});
  std::vector<int32_t> ps = {24};
  for (int len = 2; len <= 4; len++) {
    std::vector<int32_t> longer;
    for (int32_t p : ps)
      for (int32_t c = 1; c <= 44; c++) longer.push_back(p * 64 + c);
    std::set<int32_t> handled;
    for (int32_t p : longer) {
      // Each length's action knows its own rows only.
      for (int other = 2; other <= 4; other++)
        if (other != len) {
          EXPECT_EQ(act(p, other, 5), 1) << p;
        }
      if (act(p, len, 5) == 0) {
        handled.insert(p);
        EXPECT_GT(r.buffer.count, 0) << p;
      } else {
        EXPECT_EQ(r.buffer.count, 0) << p;
      }
    }
    EXPECT_EQ(handled, known[len - 2]) << len << " parts";
    ps = longer;
  }
}

TEST_F(Prefixes, ThePass) {
  struct Case {
    const char* word;
    std::vector<M> parts;
    int level;
    S terms;
  } cases[] = {
      // A lone prefix is handled and adds nothing.
      {"새", {pf("새")}, 2, {}},
      // (24, 1, 1) is not a row: (24, 1) is taken, then the two nouns.
      {"새집문", {pf("새"), nn("집"), nn("문")}, 2, {"새집/0", "집/0", "집문/0", "문/0"}},
      // (24, 24, 1, 1) is not a row: (24, 24, 1) is taken; the second
      // prefix then starts (24, 1, 1), not a row, and (24, 1).
      {"초고압관", {pf("초"), pf("고"), nn("압"), nn("관")}, 1, {"초고압/0", "고압/0", "압/0", "관/0"}},
      // At level 0 the prefix rows are handled with nothing added; the
      // noun still starts a pattern of its own, which at level 0 adds it.
      {"새학기", {pf("새"), nn("학기")}, 0, {"학기/0"}},
  };
  for (const Case& c : cases) {
    set(c.word, c.parts);
    r.index_compound_level = c.level;
    EXPECT_EQ(mardok_pattern_pass(&r), 0) << c.word;
    EXPECT_EQ(terms(), c.terms) << c.word;
  }
}

}  // namespace
