// The recognizer's term-rule cache: the records of a call do not depend on
// it under any setting the rules read, a kept buffer is handed back
// pointing into the word it is handed to, and what it cannot keep (built
// terms, long keys, more words than its bounds) is left out.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "keywords/mk-conv.h"
#include "keywords/mk-rulecache.h"
#include "keywords/mk-tags.h"
#include "mk_extractor.h"

namespace {

using mkt::Call;
using mkt::Extractor;

// Words the pages do not show: a Hanja word beside its Hangul reading (the
// same text with and without a written form), syllables written apart (a
// word whose bytes map to places), and numbers whose terms the rules build
// rather than cut from the word, compound nouns that the compound levels
// join or not; each twice, so the second meets the cache.
const char* kEdgeText =
    "學校에 간다. 학교에 간다. 學校에 간다. 학 교 에 서 공 부 한 다. 학교에서 공부한다. "
    "가격은 12,500원이고 1,000,000원이다. 가격은 12,500원이고 1,000,000원이다. "
    "GIMP 2.10 버전은 C++ 와 v1.2-beta 를 쓴다. GIMP 2.10 버전은 C++ 와 v1.2-beta 를 쓴다. "
    "색상선택도구와 이미지편집프로그램, 한국어맞춤법검사기를 쓴다. 색상선택도구와 이미지편집프로그램.";

struct Setting {
  const char* name;
  std::vector<std::pair<unsigned, int>> options;  // set before the calls, set back after
};

void set_options(Extractor& e, const std::vector<std::pair<unsigned, int>>& options) {
  for (const auto& [option, value] : options) ASSERT_EQ(MARDO_K_set_option(e.msg, e.x, option, value), 0);
}

// A recognizer, zeroed, whose settings, word and term buffer a test sets by
// hand, and its rule cache.
struct Recognizer {
  mardok_recognizer* r = (mardok_recognizer*)calloc(1, sizeof(mardok_recognizer));
  mardok_morpheme morphemes[4] = {};
  std::string word;
  Recognizer() { EXPECT_EQ(mardok_rule_cache_init(&r->rules, nullptr), 0); }
  ~Recognizer() {
    mardok_rule_cache_free(&r->rules);
    free(r);
  }
  // The word (its text copied afresh each time) and its morphemes' texts.
  void set_word(const std::string& text, const std::vector<const char*>& texts, const char* written = nullptr) {
    word = text;
    r->word.word_text = word.c_str();
    r->word.word_as_written = written;
    r->word.word_length = (int32_t)word.size();
    r->word.morpheme_count = (int32_t)texts.size();
    for (size_t i = 0; i < texts.size(); i++) {
      morphemes[i].text = morphemes[i].ksc = (char*)texts[i];
      morphemes[i].out_tag = MARDOK_OUT_NN;
      morphemes[i].fine_tag = MARDOK_TAG_NN;
      morphemes[i].kind = 2;
    }
    r->word.morphemes = morphemes;
  }
  void add(const char* text, int32_t length, int32_t offset, int32_t last, const char* alt = nullptr) {
    mardok_term_entry* e = &r->buffer.entries[r->buffer.count++];
    *e = {text, alt, length, offset, last, 1, 2};
  }
  void store() { mardok_rule_cache_store(&r->rules, r, mardok_rule_hash(r)); }
  bool replay() {
    r->buffer.count = 0;
    return mardok_rule_cache_replay(&r->rules, r, mardok_rule_hash(r)) == 1;
  }
};

}  // namespace

// Pages of real text and the edge text, through the calls and charsets the
// kernel uses, under every setting the term rules read, one after another
// on one extractor (so that its cache holds the buffers of the settings
// before): the records equal those of an extractor that runs the rules
// anew for every analysis, in every text, count, position and offset, on
// the first pass and on a second that finds every word kept.
TEST(MkRuleCache, CachedCallsGiveTheRecordsOfUncachedOnes) {
  std::vector<std::string> pages = mkt::help_pages_ksc(6);
  ASSERT_EQ(pages.size(), 6u) << "gimp-help-ko is not installed (tools/deps.sh installs it)";
  pages.push_back(mkt::ksc(kEdgeText));
  mardok_set_ksc_to_utf8(mkt::ksc_to_utf8);
  mardok_set_utf8_to_ksc(mkt::utf8_to_ksc);
  struct CallCase {
    const char* name;
    Call call;
    int cs;
  };
  const CallCase calls[] = {
      {"index, code page 949", MARDO_K_index_document_string, MARDOK_CHARSET_KSC},
      {"index, UTF-8", MARDO_K_index_document_string, MARDOK_CHARSET_UTF8},
      {"query document", MARDO_K_extract_keyword_from_query_document, MARDOK_CHARSET_KSC},
  };
  // Each setting comes after the defaults, so that it is the one value that
  // differs from what the cache was filled under.
  const Setting settings[] = {
      {"defaults", {}},
      {"index compound level 5", {{1, 5}}},
      {"defaults", {}},
      {"query compound level 5", {{0, 5}}},
      {"defaults", {}},
      {"symbol patterns", {{17, 1}}},
      {"defaults", {}},
      {"stop classes", {{10, 1}, {11, 1}, {13, 1}}},
      {"defaults", {}},
      {"both forms and type letters", {{8, 1}, {4, 1}}},
  };
  Extractor on(mkt::data_dir(), true), off(mkt::data_dir(), false);
  ASSERT_NE(on.x, nullptr);
  ASSERT_NE(off.x, nullptr);
  // Calls of one kind in turn under each setting, so that the cache meets
  // a new setting with the buffers of the one before (a call of another
  // kind has other modes, which empty it anyway).
  const size_t n_settings = sizeof settings / sizeof settings[0];
  std::vector<bool> changed(n_settings, false);
  for (const CallCase& c : calls) {
    std::vector<std::string> plain;  // the records under the defaults
    for (size_t k = 0; k < n_settings; k++) {
      const Setting& s = settings[k];
      std::vector<std::pair<unsigned, int>> defaults;
      for (const auto& [option, value] : s.options) {
        (void)value;
        int was = option == 0 ? on.x->opt.query_compound_level
                  : option == 1 ? on.x->opt.index_compound_level
                  : option == 17 ? on.x->opt.symbol_patterns
                                 : on.x->opt.flag[option];
        defaults.emplace_back(option, was);
      }
      set_options(on, s.options);
      set_options(off, s.options);
      std::vector<std::string> want = off.terms(c.call, pages, c.cs);
      if (k == 0) plain = want;
      changed[k] = changed[k] || want != plain;
      std::vector<std::string> cold = on.terms(c.call, pages, c.cs);
      std::vector<std::string> warm = on.terms(c.call, pages, c.cs);
      EXPECT_GT(want.size(), 500u) << s.name << ", " << c.name;
      EXPECT_TRUE(want == cold) << s.name << ", " << c.name;
      EXPECT_TRUE(want == warm) << s.name << ", " << c.name << ", second pass";
      EXPECT_GT(on.rules().entries, 100) << s.name << ", " << c.name;
      EXPECT_EQ(off.rules().entries, 0) << s.name << ", " << c.name;
      set_options(on, defaults);
      set_options(off, defaults);
    }
  }
  // A setting that changes no record here could not show a cache that
  // ignores it.
  for (size_t k = 0; k < n_settings; k++)
    EXPECT_EQ(changed[k], !settings[k].options.empty()) << settings[k].name << ": changes records";
}

// A kept buffer comes back with its terms in the word it is handed to (a
// new copy of the same text), blanked terms blanked, written forms at the
// same places; a word, written form or morpheme that differs in any part
// finds nothing.
TEST(MkRuleCache, KeptTermsPointIntoTheWordTheyAreHandedTo) {
  Recognizer k;
  static const char kSchool[] = "\xc7\xd0\xb1\xb3", kAt[] = "\xbf\xa1";  // 학교, 에
  const std::string word = std::string(kSchool) + kAt;
  const std::string written = "\xe5\xd8\xe5\xd9\xbf\xa1";  // two Hanja and 에, as bytes of the same length
  k.set_word(word, {kSchool, kAt}, written.c_str());
  k.add(k.r->word.word_text, 4, 0, 0, written.c_str());
  k.add(k.r->word.word_text + 2, 2, 2, -1);
  k.add(nullptr, 4, 0, 0);
  k.store();
  ASSERT_EQ(k.r->rules.entries, 1);
  const std::string again_written = written;
  k.set_word(word, {kSchool, kAt}, again_written.c_str());
  ASSERT_TRUE(k.replay());
  ASSERT_EQ(k.r->buffer.count, 3);
  const mardok_term_entry* e = k.r->buffer.entries;
  EXPECT_EQ(e[0].text, k.r->word.word_text);
  EXPECT_EQ(e[0].alt_text, again_written.c_str());
  EXPECT_EQ(e[0].length, 4);
  EXPECT_EQ(e[0].last_morpheme, 0);
  EXPECT_EQ(e[1].text, k.r->word.word_text + 2);
  EXPECT_EQ(e[1].alt_text, nullptr);
  EXPECT_EQ(e[1].offset, 2);
  EXPECT_EQ(e[1].last_morpheme, -1);
  EXPECT_EQ(e[2].text, nullptr);
  EXPECT_EQ(e[2].length, 4);
  EXPECT_EQ(e[0].term_type, 1);
  EXPECT_EQ(e[0].char_kind, 2);
  struct Miss {
    const char* name;
    std::string word;
    std::vector<const char*> texts;
    bool written;
  };
  static const char kSchoolOther[] = "\xc7\xd0\xb1\xb4";  // 학교 with its last byte changed
  const Miss misses[] = {
      {"without its written form", word, {kSchool, kAt}, false},
      {"another morpheme text of the same length", word, {kSchoolOther, kAt}, true},
      {"one morpheme fewer", word, {kSchool}, true},
      {"a longer word", word + kAt, {kSchool, kAt}, true},
      {"a shorter word", kSchool, {kSchool, kAt}, true},
  };
  for (const Miss& m : misses) {
    k.set_word(m.word, m.texts, m.written ? again_written.c_str() : nullptr);
    EXPECT_FALSE(k.replay()) << m.name;
  }
  k.set_word(word, {kSchool, kAt}, again_written.c_str());
  k.morphemes[1].fine_tag = MARDOK_TAG_NK;
  EXPECT_FALSE(k.replay()) << "another fine tag";
  k.morphemes[1].fine_tag = MARDOK_TAG_NN;
  k.morphemes[1].kind = 5;
  EXPECT_FALSE(k.replay()) << "another token kind";
}

// What cannot be kept is left out: a buffer with a term the rules built in
// their arena, a term's written form that is not the same place of the
// written word, a key past its bound; the table never holds more than its
// entries however many words come, and the cache empties when a run starts
// under other settings, not under the same.
TEST(MkRuleCache, WhatCannotBeKeptIsLeftOut) {
  Recognizer k;
  static const char kNumber[] = "12,500";
  char built[] = "12500";
  k.set_word(kNumber, {"12", ",", "500"});
  k.add(k.r->word.word_text, 6, 0, 2);
  k.add(built, 5, 0, 2);
  k.store();
  EXPECT_EQ(k.r->rules.entries, 0) << "a built term";
  EXPECT_FALSE(k.replay());
  const std::string other = "abcdef";
  k.set_word(kNumber, {"12", ",", "500"}, other.c_str());
  k.r->buffer.count = 0;
  k.add(k.r->word.word_text, 6, 0, 2, other.c_str() + 1);
  k.store();
  EXPECT_EQ(k.r->rules.entries, 0) << "a written form elsewhere";
  const std::string longest(MARDOK_RULE_CACHE_KEY_MAX, 'a');
  k.set_word(longest, {"a"});
  k.r->buffer.count = 0;
  k.add(k.r->word.word_text, 1, 0, 0);
  k.store();
  EXPECT_EQ(k.r->rules.entries, 0) << "a key past its bound";

  int most = 0;
  const int words = MARDOK_RULE_CACHE_ENTRIES + MARDOK_RULE_CACHE_ENTRIES / 2;
  for (int i = 0; i < words; i++) {
    k.set_word("w" + std::to_string(i), {"w"});
    k.r->buffer.count = 0;
    k.add(k.r->word.word_text, 1, 0, 0);
    k.store();
    most = std::max(most, k.r->rules.entries);
    ASSERT_TRUE(k.replay()) << i << ": the word just kept";
    ASSERT_EQ(k.r->buffer.entries[0].text, k.r->word.word_text);
  }
  EXPECT_EQ(most, MARDOK_RULE_CACHE_ENTRIES);
  EXPECT_LT(k.r->rules.entries, MARDOK_RULE_CACHE_ENTRIES);

  const int kept = k.r->rules.entries;
  mardok_rule_cache_begin_run(&k.r->rules, k.r);
  EXPECT_EQ(k.r->rules.entries, kept) << "the same settings";
  struct Change {
    const char* name;
    void (*apply)(mardok_recognizer*);
  };
  const Change changes[] = {
      {"mode", [](mardok_recognizer* r) { r->mode_flags ^= 1; }},
      {"options", [](mardok_recognizer* r) { r->option_flags ^= 4; }},
      {"query compound level", [](mardok_recognizer* r) { r->query_compound_level++; }},
      {"index compound level", [](mardok_recognizer* r) { r->index_compound_level++; }},
      {"a stop class", [](mardok_recognizer* r) { r->stop_nud ^= 1; }},
  };
  for (const Change& c : changes) {
    k.set_word("again", {"again"});
    k.r->buffer.count = 0;
    k.add(k.r->word.word_text, 5, 0, 0);
    k.store();
    ASSERT_TRUE(k.replay()) << c.name;
    c.apply(k.r);
    mardok_rule_cache_begin_run(&k.r->rules, k.r);
    EXPECT_EQ(k.r->rules.entries, 0) << c.name;
    EXPECT_FALSE(k.replay()) << c.name;
  }
}
