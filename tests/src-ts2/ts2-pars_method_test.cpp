// Search methods and options: every keyword gives its number, abbreviations
// take the first keyword of the lookup order, whole-word and option tests,
// and the rules that settle a condition's method.
#include "src-ts2/ts2-pars-method.h"

#include <gtest/gtest.h>
#include <string.h>

#include <set>
#include <string>

#include "src-ts/ts-ftbl0-types.h"

namespace {

// Ordered by number, which is not the order of the lookup: ALLIN25 stands before ALLIN5 here, yet
// "ALLIN" finds ALLIN5. The numbers 28 and 29 are unused.
const std::pair<const char*, int> kAll[] = {
    {"NATURAL", 0},           {"ANYWORD", 1},           {"SOMEWORD", 2},
    {"ALLWORD", 3},           {"ALLORDER", 4},          {"ALLIN25", 5},
    {"ALLORDERIN25", 6},      {"ALLADJACENT", 7},       {"ALLORDERADJACENT", 8},
    {"BOOLEAN", 9},           {"SELECT", 10},           {"SIMILAR", 11},
    {"ALLWORDTHRUINDEX", 12}, {"SOMEWORDTHRUINDEX", 13}, {"NATURALTHRUINDEX", 14},
    {"ALLWORDNORANK", 15},    {"ANYWORDNORANK", 16},    {"ALLIN5", 17},
    {"ALLORDERIN5", 18},      {"EXACT", 19},            {"SUBKEYMATCH", 20},
    {"SUPERKEYMATCH", 21},    {"PROXKEYMATCH", 22},     {"BIPARTKEYMATCH", 23},
    {"TRIPARTKEYMATCH", 24},  {"QUADRAPARTKEYMATCH", 25}, {"ALLIN10", 26},
    {"ALLORDERIN10", 27},     {"NATURAL1", 30},         {"NATURAL2", 31},
    {"NATURAL3", 32},         {"NATURAL21", 33},        {"NATURAL32", 34},
    {"NATURAL321", 35},       {"ALLWORDSYN", 36},       {"ALLWORDTHRUINDEXSYN", 37},
};

TEST(SearchMethods, EveryKeywordGivesItsOwnNumberInAnyCase) {
  std::set<int> numbers;
  for (const auto& [word, number] : kAll) {
    EXPECT_EQ(qxeva_method_number(word, (int)strlen(word)), number) << word;
    std::string lower = word;
    // The cast matters because tolower is undefined for negative values other than EOF, and char
    // may be signed.
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    EXPECT_EQ(qxeva_method_number(lower.c_str(), (int)lower.size()), number) << lower;
    EXPECT_EQ(qscan_is_method_word(lower.c_str()), 1) << lower;
    // The way back gives the upper-case keyword, whatever case was looked up.
    EXPECT_STREQ(srch_method_keyword(number), word);
    numbers.insert(number);
  }
  // A set drops duplicates, so 36 numbers from 36 keywords means that no two share one.
  EXPECT_EQ(numbers.size(), 36u);
  EXPECT_EQ(numbers.count(28) + numbers.count(29), 0u);
  EXPECT_EQ(srch_method_keyword(28), nullptr);
  EXPECT_EQ(srch_method_keyword(29), nullptr);
}

// An abbreviation is any beginning of a keyword. "ALLIN" fits ALLIN25, ALLIN5 and ALLIN10 and
// gives 17, so ALLIN5 comes first; "allin1" leaves only ALLIN10, 26. "NATURAL3" gives 32, although
// NATURAL32 and NATURAL321 begin with it too. A change to the lookup order changes these answers.
TEST(SearchMethods, AbbreviationsTakeTheFirstKeywordOfTheLookupOrder) {
  const std::pair<const char*, int> cases[] = {
      {"NAT", 0},    {"ALLIN", 17},   {"allin1", 26},   {"ALLW", 3},       {"ALLWORDS", 36}, {"ALLO", 4},
      {"ALLORDERI", 18}, {"S", 2},    {"SE", 10},       {"SI", 11},        {"NATURALT", 14}, {"NATURAL3", 32},
      {"B", 9},      {"ALLWORDT", 12}, {"ALLWORDTHRUINDEXS", 37}, {"A", 1}, {"Q", 25},
  };
  for (const auto& [word, number] : cases) EXPECT_EQ(qxeva_method_number(word, (int)strlen(word)), number) << word;
  // The length bounds the comparison: the rest of the text is not read.
  EXPECT_EQ(qxeva_method_number("EXACT AND more", 5), 19);
  // The text must be a beginning of the keyword, not the other way round, so NATURAL3210 fails
  // although it starts with NATURAL321.
  for (const char* none : {"X", "NATURAL4", "ALLWORDX", "NATURAL3210"})
    EXPECT_EQ(qxeva_method_number(none, (int)strlen(none)), -1) << none;
  // An empty text begins every keyword and would match the first one, so it has to be refused on
  // its own.
  EXPECT_EQ(qxeva_method_number("", 0), -1);
  EXPECT_EQ(qxeva_method_number(nullptr, 3), -1);
  // Only whole keywords are method words.
  EXPECT_EQ(qscan_is_method_word("ALLIN"), 0);
  EXPECT_EQ(qscan_is_method_word("NAT"), 0);
}

// CL1 to CL5 take neighbouring bits from 0x10 upwards, so CL5 is 0x10 shifted by 4, 0x100. Options
// know no abbreviations: SYN gives 0.
TEST(SearchMethods, OptionWordsAndTheirBits) {
  const std::pair<const char*, uint32_t> cases[] = {{"SYNONYM", 0x01}, {"hexa", 0x04}, {"CL1", 0x10}, {"Cl2", 0x20},
                                                    {"CL3", 0x40},     {"cl4", 0x80},  {"CL5", 0x100}};
  for (const auto& [word, bit] : cases) {
    EXPECT_EQ(qscan_option_bit(word), bit) << word;
    EXPECT_EQ(qscan_is_option_word(word), 1) << word;
  }
  for (const char* none : {"CL6", "SYN", "SOMEWORD", ""}) {
    EXPECT_EQ(qscan_option_bit(none), 0u) << none;
    EXPECT_EQ(qscan_is_option_word(none), 0) << none;
  }
}

// With eq at 0 the method falls back to SM_SELECT. With eq at 1 a word method stays on text, image
// and audio fields but becomes SM_SELECT on strings and numbers, while SM_EXACT, SM_SIMILAR and
// SM_PROXKEYMATCH stay on the string and date fields tried. In these cases like is 1 exactly when
// eq is 1 and the outcome is SM_SELECT.
TEST(SearchMethods, TheRulesSettleAConditionsMethod) {
  struct Case {
    int method;
    int eq;
    uint32_t flags;
    int want;
    int like;
  };
  const Case cases[] = {
      {SM_ALLWORD, 1, FT_TEXT, SM_ALLWORD, 0},
      {SM_ALLWORD, 0, FT_TEXT, SM_SELECT, 0},
      {SM_ALLWORD, 1, FT_STRING, SM_SELECT, 1},
      {SM_NATURAL, 1, FT_INT32, SM_SELECT, 1},
      {SM_EXACT, 1, FT_STRING, SM_EXACT, 0},
      {SM_SIMILAR, 1, FT_DATE, SM_SIMILAR, 0},
      {SM_PROXKEYMATCH, 1, FT_STRING, SM_PROXKEYMATCH, 0},
      {SM_EXACT, 0, FT_STRING, SM_SELECT, 0},
      {SM_SELECT, 1, FT_TEXT, SM_SELECT, 1},
      {SM_ANYWORD, 1, FT_IMAGE, SM_ANYWORD, 0},
      {SM_ANYWORD, 1, FT_AUDIO | FT_NULL, SM_ANYWORD, 0},
      {SM_SOMEWORD, 1, FT_TEXT, SM_SOMEWORD, 0},
  };
  for (const Case& c : cases) {
    // Starts with both bits set, to show that SO_SOMEWORD is cleared unless the method ends as
    // SM_SOMEWORD, and that SO_SYNONYM is left alone.
    uint32_t options = SO_SOMEWORD | SO_SYNONYM;
    // Neither 0 nor 1, so a call that leaves it unwritten fails the check.
    int like = -1;
    EXPECT_EQ(srch_settle_method(c.method, c.eq, c.flags, &options, &like), c.want) << c.method;
    EXPECT_EQ(like, c.like) << c.method;
    EXPECT_EQ(options, c.want == SM_SOMEWORD ? (SO_SOMEWORD | SO_SYNONYM) : SO_SYNONYM) << c.method;
  }
  uint32_t options = 0;
  // From empty options the bit must be set, not just kept. The last argument may be null when the
  // caller has no use for it.
  srch_settle_method(SM_SOMEWORD, 1, FT_TEXT, &options, nullptr);
  EXPECT_EQ(options, SO_SOMEWORD);
}

}  // namespace
