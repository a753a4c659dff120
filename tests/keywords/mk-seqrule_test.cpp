// The class-sequence rules, run on their own (as when no pattern handled
// the analysis): Korean nouns, compounds, suffixes, determiners, verbs and
// dependent nouns; alphabetic words and numbers with their symbols.
#include "keywords/mk-seqrule.h"

#include "mk_terms.h"

namespace {

using mkt::M;
using mkt::S;

// Each run sets the word with its morphemes, applies the rules and returns the terms as text/type
// strings. The recognizer r lives as long as the test, so query_call() or a changed stop class
// holds for the later runs too.
struct ClassRules : mkt::TermRules {
  S run(const char* surface, const std::vector<M>& ms) {
    set(surface, ms);
    mardok_class_rules(&r, 0);
    return terms();
  }
};

const M kEr = mkt::ending("을", MARDOK_TAG_ER);

// Two nouns of two syllables give only the parts, but 한 + 국어, with a part of one syllable, gives
// the whole first and then both parts. Suffixes come off one at a time from the end: 학생들님, 학생들,
// 학생. After query_call() the same words give the whole alone, while three nouns in a row give
// their parts.
TEST_F(ClassRules, NounsAndCompounds) {
  EXPECT_EQ(run("대한민국", {mkt::noun("대한"), mkt::noun("민국")}), (S{"대한/0", "민국/0"}));
  EXPECT_EQ(run("한국어", {mkt::noun("한"), mkt::noun("국어")}), (S{"한국어/0", "한/0", "국어/0"}));
  EXPECT_EQ(run("학생들님", {mkt::noun("학생"), mkt::suffix("들"), mkt::suffix("님")}),
            (S{"학생들님/0", "학생들/0", "학생/0"}));
  EXPECT_EQ(run("새학교", {mkt::determiner("새"), mkt::noun("학교")}), (S{"학교/0", "새학교/0"}));
  query_call();
  EXPECT_EQ(run("한국어", {mkt::noun("한"), mkt::noun("국어")}), (S{"한국어/0"}));
  EXPECT_EQ(run("가나다라", {mkt::noun("가"), mkt::noun("나다"), mkt::noun("라")}), (S{"가/0", "나다/0", "라/0"}));
  EXPECT_EQ(run("학생들님", {mkt::noun("학생"), mkt::suffix("들"), mkt::suffix("님")}), (S{"학생들님/0"}));
  EXPECT_EQ(run("새학교", {mkt::determiner("새"), mkt::noun("학교")}), (S{"새학교/0"}));
}

TEST_F(ClassRules, VerbsAdverbsAndDependentNouns) {
  // The stem and the stem with its ER ending are verb terms of type 4. The ending also ties the
  // verb to the noun after it, which adds 먹을밥 before 밥.
  EXPECT_EQ(run("먹을밥", {mkt::verb("먹"), kEr, mkt::noun("밥")}), (S{"먹/4", "먹을/4", "먹을밥/0", "밥/0"}));
  EXPECT_EQ(run("기다리고", {mkt::verb("기다리"), mkt::ending("고")}), (S{"기다리/4"}));
  EXPECT_EQ(run("것", {{"것", MARDOK_OUT_NX, MARDOK_TAG_NX, 2}}), (S{}));
  EXPECT_EQ(run("때문", {{"때문", MARDOK_OUT_NX, MARDOK_TAG_NX, 2}}), (S{"때문/2"}));
  // With this class stopped, an adverb at the head removes the noun behind it as well. The flag is
  // set back because r is shared with the runs below.
  r.stop_kad = 1;
  EXPECT_EQ(run("매우학교", {{"매우", MARDOK_OUT_AD, MARDOK_TAG_AD, 2}, mkt::noun("학교")}), (S{}));
  r.stop_kad = 0;
  query_call();
  // A "-" is a blanked entry that keeps its place: the query drops both verb terms and leaves the
  // joined word.
  EXPECT_EQ(run("먹을밥", {mkt::verb("먹"), kEr, mkt::noun("밥")}), (S{"-", "-", "먹을밥/0"}));
  // A contracted ending (no byte of its own) leaves the stem's term, not a
  // blank: the query word still has a term.
  EXPECT_EQ(run("간", {mkt::verb("가"), mkt::ending("ㄴ", MARDOK_TAG_ER)}), (S{"간/4"}));
}

// A lone letter gives nothing, but a symbol after it is enough to make it a term. Commas count as
// grouping in 1,234,567, which also gives 1234567; in 12345,678 the first group has five digits,
// so the number splits at the comma. 1.2.3 stays whole, while 2007.03.30 gives 2007 and 03.30.
TEST_F(ClassRules, AlphabeticWordsAndNumbers) {
  struct Case {
    const char* word;
    std::vector<M> ms;
    S terms;
  } cases[] = {
      {"a", {mkt::latin("a")}, {}},
      {"a,", {mkt::latin("a"), mkt::symbol(",")}, {"a/11"}},
      {"MP3", {mkt::latin("MP"), mkt::digits("3")}, {"MP3/11"}},
      {"C++", {mkt::latin("C"), mkt::symbol("++")}, {"C++/11"}},
      {"AT&T", {mkt::latin("AT"), mkt::symbol("&"), mkt::latin("T")}, {"AT&T/11"}},
      {"U.S.A",
       {mkt::latin("U"), mkt::symbol("."), mkt::latin("S"), mkt::symbol("."), mkt::latin("A")},
       {"U.S.A/11"}},
      {"www.example.com",
       {mkt::latin("www"), mkt::symbol("."), mkt::latin("example"), mkt::symbol("."), mkt::latin("com")},
       {"www/11", "example/11", "com/11"}},
      {"John's", {mkt::latin("John"), mkt::symbol("'"), mkt::latin("s")}, {"John/11"}},
      {"1,234,567",
       {mkt::digits("1"), mkt::symbol(","), mkt::digits("234"), mkt::symbol(","), mkt::digits("567")},
       {"1,234,567/12", "1234567/12"}},
      {"12345,678", {mkt::digits("12345"), mkt::symbol(","), mkt::digits("678")}, {"12345/12", "678/12"}},
      {"3.14", {mkt::digits("3"), mkt::symbol("."), mkt::digits("14")}, {"3.14/12"}},
      {"1.2.3",
       {mkt::digits("1"), mkt::symbol("."), mkt::digits("2"), mkt::symbol("."), mkt::digits("3")},
       {"1.2.3/12"}},
      {"2007.03.30",
       {mkt::digits("2007"), mkt::symbol("."), mkt::digits("03"), mkt::symbol("."), mkt::digits("30")},
       {"2007/12", "03.30/12"}},
      {"3개", {mkt::digits("3"), {"개", MARDOK_OUT_NX, MARDOK_TAG_NX, 2}}, {"3개/12"}},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.word, c.ms), c.terms) << c.word;
  query_call();
  // A query keeps the number as written and does not add 1234.
  EXPECT_EQ(run("1,234", {mkt::digits("1"), mkt::symbol(","), mkt::digits("234")}), (S{"1,234/12"}));
}

}  // namespace
