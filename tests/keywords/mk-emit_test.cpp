// Found-term output: spellings, stems, stop words, plain digits, initial
// consonants, the Hangul reading and the written form, positions; and the
// English stemmer.
#include "keywords/mk-emit.h"
#include "keywords/mk-stem.h"

#include "mk_terms.h"

namespace {

using mkt::M;
using mkt::S;

// A call to emit() lays out a word of one morpheme, adds a term for it and emits whatever the
// buffer then holds, so the returned list shows the spellings in the order they were found.
struct Emit : mkt::TermRules {
  // Emits one term covering the whole word.
  S emit(const char* surface, M m, int type, uint32_t options, const char* as_written = nullptr) {
    r.option_flags = options;
    // Emptied so that a call returns its own terms only; the mode set by query_call() stays on for
    // later calls in the same test.
    r.found.count = 0;
    set(surface, {m}, as_written);
    EXPECT_EQ(mardok_add_term(&r, 0, type, 18), 0);
    for (int32_t i = 0; i < r.buffer.count; i++) EXPECT_EQ(mardok_emit_term(&r, i), 0);
    return found();
  }
  std::vector<int> offsets() {
    std::vector<int> v;
    for (int32_t i = 0; i < r.found.count; i++)
      v.push_back(sy_term_slot_value(mardok_array_at<_term_data>(&r.found, i)->offsets));
    return v;
  }
};

const uint32_t kBoth = MARDOK_OPT_STEMMED | MARDOK_OPT_UNSTEMMED | MARDOK_OPT_LOWERCASE;

TEST_F(Emit, EnglishWords) {
  EXPECT_EQ(emit("Running", mkt::latin("Running"), 11, kBoth), (S{"running", "run"}));
  EXPECT_EQ(emit("cat", mkt::latin("cat"), 11, kBoth), (S{"cat"}));  // the stem is the word
  // Outside a query, stemming combined with upper case gives the whole word, RUNNING, and no stem.
  EXPECT_EQ(emit("Running", mkt::latin("Running"), 11, MARDOK_OPT_STEMMED | MARDOK_OPT_UPPERCASE), (S{"RUNNING"}));
  // From here a term yields one spelling: the unstemmed word when both forms are asked for, the
  // stem when only that is.
  query_call();
  EXPECT_EQ(emit("Running", mkt::latin("Running"), 11, kBoth), (S{"running"}));
  EXPECT_EQ(emit("Running", mkt::latin("Running"), 11, MARDOK_OPT_STEMMED | MARDOK_OPT_LOWERCASE), (S{"run"}));
}

TEST_F(Emit, StopWordsAreFoundInAnyCase) {
  static char cat[] = "CAT", xv[] = "XV";
  char* list[] = {cat, xv};
  char** words = list;
  int32_t count = 2;
  r.stop_words = &words;
  r.stop_count = &count;
  EXPECT_EQ(emit("cat", mkt::latin("cat"), 11, kBoth), (S{}));
  // The type letter is part of the text looked up: type 4 makes x match the entry XV, while type 1
  // spells xP, which is not listed.
  EXPECT_EQ(emit("x", mkt::latin("x"), 4, MARDOK_OPT_TYPE_LETTER), (S{}));
  EXPECT_EQ(emit("x", mkt::latin("x"), 1, MARDOK_OPT_TYPE_LETTER), (S{"xP"}));
}

TEST_F(Emit, DigitsInitialsAndWrittenForms) {
  M wide = {"１２３", MARDOK_OUT_NU, MARDOK_TAG_ND, 0};
  EXPECT_EQ(emit("１２３", wide, 12, 0), (S{"１２３", "123"}));
  EXPECT_EQ(emit("대한민국", mkt::noun("대한민국"), 0, MARDOK_OPT_INITIALS), (S{"대한민국", "ㄷㅎㅁㄱ"}));
  // Only Hangul syllables give an initial, so the wide digit adds nothing to ㄷㅎ.
  EXPECT_EQ(emit("대한１", mkt::noun("대한１"), 0, MARDOK_OPT_INITIALS), (S{"대한１", "ㄷㅎ"}));
  EXPECT_EQ(emit("한국", mkt::noun("한국"), 0, MARDOK_OPT_BOTH_FORMS, "韓國"), (S{"한국", "韓國"}));
  // Both spellings stand for the same place in the text, so they share offset 0.
  EXPECT_EQ(offsets(), (std::vector<int>{0, 0}));
  EXPECT_EQ(emit("한국", mkt::noun("한국"), 0, 0, "韓國"), (S{"韓國"}));
  query_call();
  EXPECT_EQ(emit("１２３", wide, 12, 0), (S{"１２３"}));
  EXPECT_EQ(emit("한국", mkt::noun("한국"), 0, MARDOK_OPT_BOTH_FORMS, "韓國"), (S{"韓國"}));
}

TEST_F(Emit, Positions) {
  r.word_number = 70000;
  EXPECT_EQ(mardok_word_position(&r), 65535);
  r.line_by_line = 1;
  r.run_number = 3;
  // Five bits hold the word number, so 32 wraps to 0 and only the line part remains: 3 << 5 = 96.
  r.word_number = 32;  // the 33rd word of a line
  EXPECT_EQ(mardok_word_position(&r), 3 << 5);
  r.run_number = 1024;  // ten bits of line number
  r.word_number = 5;
  EXPECT_EQ(mardok_word_position(&r), 5);
}

// The expected stems are this stemmer's own, not dictionary words: caresses, classes and buses
// each lose "ses", hopping also drops its doubled p, filing gets an e back, and the capital of
// Running is kept.
TEST(MkStem, PorterSteps) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"caresses", "cares"}, {"buses", "bu"},           {"classes", "clas"},
               {"ponies", "poni"},    {"cats", "cat"},           {"caress", "caress"},
               {"relational", "relat"}, {"generalization", "gener"}, {"hopping", "hop"},
               {"filing", "file"},    {"this", "this"},          {"they", "they"},
               {"was", "was"},        {"its", "its"},            {"Running", "Run"},
               {"agreed", "agre"},    {"happy", "happi"},        {"controlling", "control"},
               {"archeology", "archeolog"}, {"sensibility", "sensibl"}};
  for (const Case& c : cases) {
    // The stemmer rewrites its argument in place, so the literal is copied into a writable buffer
    // first.
    char buf[64];
    strcpy(buf, c.in);
    mardok_stem_term(buf);
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

}  // namespace
