// A recognizer without a data object, for the tests of the term rules: a
// word and its analysis are given as morphemes (text, output tag, fine
// tag, kind), and the terms the rules leave in the buffer are read back as
// "text/type" strings, in buffer order. Texts are code page 949 unless a
// test asks for UTF-8 output.
#ifndef TESTS_KEYWORDS_MK_TERMS_H
#define TESTS_KEYWORDS_MK_TERMS_H

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "keywords/mk-locate.h"
#include "keywords/mk-pattern.h"
#include "keywords/mk-recognizer.h"
#include "keywords/mk-tags.h"
#include "mk_fixture.h"

namespace mkt {

struct M {
  std::string text;  // UTF-8; written in the output charset
  int out_tag;
  int fine_tag;
  int kind;
};

inline M noun(const char* t) { return {t, MARDOK_OUT_NN, MARDOK_TAG_NN, 2}; }
inline M latin(const char* t) { return {t, MARDOK_OUT_NN, MARDOK_TAG_NN, 6}; }
inline M digits(const char* t) { return {t, MARDOK_OUT_NU, MARDOK_TAG_ND, 13}; }
inline M symbol(const char* t) { return {t, MARDOK_OUT_SY, MARDOK_TAG_SY, 26}; }
inline M suffix(const char* t) { return {t, MARDOK_OUT_SN, MARDOK_TAG_SN, 2}; }
inline M particle(const char* t) { return {t, MARDOK_OUT_JO, MARDOK_TAG_PP, 2}; }
inline M verb(const char* t) { return {t, MARDOK_OUT_VV, MARDOK_TAG_VV, 2}; }
inline M ending(const char* t, int fine = MARDOK_TAG_EC) { return {t, MARDOK_OUT_EM, fine, 2}; }
inline M determiner(const char* t) { return {t, MARDOK_OUT_DT, MARDOK_TAG_DT, 2}; }

struct TermRules : ::testing::Test {
  mardok_recognizer r;
  char** no_list = nullptr;
  int32_t no_count = 0;
  std::string word, written;
  std::vector<std::string> texts;
  std::vector<mardok_morpheme> morphemes;
  bool utf8 = false;

  TermRules() {
    memset(&r, 0, sizeof r);
    EXPECT_EQ(sy_mbl_init(&r.arena, 8, 0x20000, nullptr), 0);
    EXPECT_EQ(sy_mbl_init(&r.found_mbl, 1, 0x40000, nullptr), 0);
    r.stop_words = &no_list;
    r.stop_count = &no_count;
    r.query_compound_level = r.index_compound_level = 2;
    index_call();
    attach();
  }
  ~TermRules() override {
    sy_mbl_finalize(&r.arena);
    sy_mbl_finalize(&r.found_mbl);
  }
  // The pattern number of the whole word from its morphemes' codes, with the
  // number of parts it covers.
  int32_t whole_pattern(int* parts = nullptr) {
    int first = 0, covered = 0;
    return mardok_pattern_number(morphemes.data(), (const int32_t*)r.word.morpheme_class.data,
                                 (const int32_t*)r.word.morpheme_length.data, r.word.morpheme_count, 0, r.mode_flags,
                                 r.option_flags, &first, parts != nullptr ? parts : &covered);
  }
  void attach() {
    mardok_array_attach(&r.word.located_offset, &r.arena, 4);
    mardok_array_attach(&r.word.located_length, &r.arena, 4);
    mardok_array_attach(&r.word.morpheme_length, &r.arena, 4);
    mardok_array_attach(&r.word.morpheme_class, &r.arena, 4);
    mardok_array_attach(&r.found, &r.found_mbl, sizeof(_term_data));
  }
  void index_call() { mardok_set_mode_flags(&r, 1); }
  void query_call() { mardok_set_mode_flags(&r, 0); }
  void utf8_output() {
    utf8 = true;
    r.mode_flags |= MARDOK_MODE_UTF8;
  }
  std::string out(const std::string& u) { return utf8 ? u : ksc(u.c_str()); }
  std::string back(const std::string& o) { return utf8 ? o : mkt::utf8(o); }

  // Sets the word (UTF-8; the surface text) and its analysis, with its
  // lengths, classes and places, as the term rules have them before the
  // patterns run. `as_written` gives the word a written form of its own.
  void set(const char* surface, const std::vector<M>& ms, const char* as_written = nullptr) {
    word = out(surface);
    written = as_written ? out(as_written) : std::string();
    texts.clear();
    for (const M& m : ms) texts.push_back(out(m.text));
    morphemes.assign(ms.size(), mardok_morpheme{});
    for (size_t i = 0; i < ms.size(); i++) {
      morphemes[i].text = (char*)texts[i].c_str();
      morphemes[i].ksc = morphemes[i].text;
      morphemes[i].out_tag = (uint8_t)ms[i].out_tag;
      morphemes[i].fine_tag = (uint8_t)ms[i].fine_tag;
      morphemes[i].kind = (uint8_t)ms[i].kind;
    }
    mardok_word_context* w = &r.word;
    w->word_text = word.c_str();
    w->word_as_written = as_written ? written.c_str() : nullptr;
    w->word_length = (int32_t)word.size();
    w->morphemes = morphemes.data();
    w->morpheme_count = (int32_t)morphemes.size();
    r.buffer.count = 0;
    int32_t n = w->morpheme_count;
    EXPECT_EQ(mardok_array_reserve(&w->morpheme_class, n + 1), 0);
    EXPECT_EQ(mardok_array_reserve(&w->morpheme_length, n + 1), 0);
    for (int32_t i = 0; i < n; i++) {
      int len = (int)texts[i].size();
      ((int32_t*)w->morpheme_length.data)[i] = len;
      ((int32_t*)w->morpheme_class.data)[i] =
          mardok_morpheme_class(r.mode_flags, texts[i].c_str(), len, ms[i].out_tag, ms[i].fine_tag, ms[i].kind);
    }
    EXPECT_EQ(mardok_locate_morphemes(&r, w->word_text, w->word_length, w->morphemes, n), 0);
  }
  int32_t cls(int i) { return ((int32_t*)r.word.morpheme_class.data)[i]; }
  int32_t off(int i) { return ((int32_t*)r.word.located_offset.data)[i]; }
  int32_t loc(int i) { return ((int32_t*)r.word.located_length.data)[i]; }

  // The buffer as "text/type" (UTF-8), blanks as "-".
  std::vector<std::string> terms() {
    std::vector<std::string> v;
    for (int32_t i = 0; i < r.buffer.count; i++) {
      const mardok_term_entry& e = r.buffer.entries[i];
      if (e.text == nullptr) v.push_back("-");
      else v.push_back(back(std::string(e.text, (size_t)e.length)) + "/" + std::to_string(e.term_type));
    }
    return v;
  }
  // The found-term records' texts (UTF-8).
  std::vector<std::string> found() {
    std::vector<std::string> v;
    for (int32_t i = 0; i < r.found.count; i++) {
      const _term_data* t = mardok_array_at<_term_data>(&r.found, i);
      v.push_back(back(std::string(t->text, (size_t)t->length)));
    }
    return v;
  }
};

using S = std::vector<std::string>;

// One row of an action's table: the word, its morphemes, the pattern
// number they make, the terms the action gives and how far it moves on.
struct ActionRow {
  const char* word;
  std::vector<M> parts;
  int32_t pat_no;
  S terms;
  int advance;
};

}  // namespace mkt

#endif
