// Test helper: analysed words written as text. An analysis is morphemes
// "text/TAG" joined by '+' (UTF-8, output tag names); its texts are kept in
// code page 949 as both the output and the KS C 5601 text, as with output
// charset 1.
#ifndef TESTS_KEYWORDS_MK_ANALYSIS_H
#define TESTS_KEYWORDS_MK_ANALYSIS_H

#include <string.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "keywords/mk-tags.h"
#include "keywords/mk-word.h"
#include "mk_fixture.h"

namespace mkt {

inline int out_tag_named(const std::string& name) {
  mardok_tag_table t;
  mardok_tag_table_init(&t);
  for (int i = 0; i < MARDOK_OUTPUT_TAGS; i++)
    if (name == t.output_names[i] + 1) return i;
  return -1;
}

// The morphemes of "text/TAG+..." as (text, tag name) pairs.
inline std::vector<std::pair<std::string, std::string>> split_morphemes(const std::string& morphemes) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t at = 0;
  while (at <= morphemes.size()) {
    size_t plus = morphemes.find('+', at);
    if (plus == std::string::npos) plus = morphemes.size();
    std::string m = morphemes.substr(at, plus - at);
    size_t slash = m.rfind('/');
    out.emplace_back(m.substr(0, slash), slash == std::string::npos ? "" : m.substr(slash + 1));
    at = plus + 1;
  }
  return out;
}

// Owns every text and array the records point at.
struct Words {
  std::deque<std::string> texts;
  std::deque<std::vector<mardok_morpheme>> morphs;
  std::deque<std::vector<mardok_analysis>> analyses;
  std::vector<mardok_word> words;

  char* keep(const std::string& s) {
    texts.push_back(s);
    return texts.back().data();
  }

  mardok_analysis analysis(const std::string& morphemes, float score = 0) {
    std::vector<mardok_morpheme> ms;
    for (const auto& [t, name] : split_morphemes(morphemes)) {
      char* text = keep(ksc(t.c_str()));
      ms.push_back(mardok_morpheme{text, text, (uint8_t)out_tag_named(name), 0, 0, 0});
    }
    morphs.push_back(ms);
    return mardok_analysis{morphs.back().data(), (int32_t)ms.size(), score, 0};
  }

  // A word of the given text and analyses (in the analyser's order).
  mardok_word& word(const char* text, const std::vector<std::string>& specs) {
    std::vector<mardok_analysis> as;
    for (const std::string& s : specs) as.push_back(analysis(s));
    analyses.push_back(as);
    words.push_back(mardok_word{keep(ksc(text)), nullptr, 0, analyses.back().data(), (int32_t)as.size(), 0});
    return words.back();
  }

  mardok_sentence sentence() { return mardok_sentence{0, words.data(), (int32_t)words.size()}; }
};

// The UTF-8 form of an analysis, "text/TAG+...".
inline std::string spell(const mardok_analysis& a) {
  mardok_tag_table t;
  mardok_tag_table_init(&t);
  std::string out;
  for (int i = 0; i < a.count; i++) {
    if (i) out += "+";
    out += utf8(a.morphemes[i].ksc) + t.output_names[a.morphemes[i].out_tag];
  }
  return out;
}

}  // namespace mkt

#endif
