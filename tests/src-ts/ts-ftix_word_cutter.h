// A plain word cutter in place of the language modules, for the tests of
// the field indexer: a word is a run of bytes that are neither ASCII
// blanks nor ASCII punctuation (bytes from 0x80 on, the double-byte
// characters of CP949, are word bytes); words keep their case; equal words
// of one extraction share one keyword with every occurrence. Word numbers
// start at 1. The line form makes one extraction per line, numbering over
// the whole text.
//
//   PlainWordCutter cutter;   // installed for the scope (ftix_set_word_cutters)
#ifndef TESTS_SRC_TS_TS_FTIX_WORD_CUTTER_H
#define TESTS_SRC_TS_TS_FTIX_WORD_CUTTER_H

#include <string.h>

#include <string>
#include <vector>

#include "src-ts/ts-ftix0.h"
#include "sys/sy-msg.h"
#include "sys/sy-term-data.h"

namespace plain_cutter {

inline bool word_byte(uint8_t c) {
  if (c >= 0x80) return true;
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

struct T_CUT {
  std::vector<std::string> words;
  std::vector<std::vector<uint16_t>> locations;
  std::vector<std::vector<uint32_t>> offsets;
};

inline void cut(const char* text, int from, int to, uint32_t* word_no, T_CUT* out) {
  int i = from;
  while (i < to) {
    while (i < to && !word_byte((uint8_t)text[i])) i++;
    if (i >= to) break;
    int start = i;
    while (i < to && word_byte((uint8_t)text[i])) i++;
    std::string w(text + start, (size_t)(i - start));
    size_t k = 0;
    while (k < out->words.size() && out->words[k] != w) k++;
    if (k == out->words.size()) {
      out->words.push_back(w);
      out->locations.emplace_back();
      out->offsets.emplace_back();
    }
    if (*word_no < 65535) ++*word_no;
    out->locations[k].push_back((uint16_t)*word_no);
    out->offsets[k].push_back((uint32_t)start);
  }
}

inline void deliver(T_CUT* c, term_callback callback, void* user) {
  if (c->words.empty()) return;
  std::vector<_term_data> terms(c->words.size());
  for (size_t k = 0; k < c->words.size(); k++) {
    terms[k].text = c->words[k].data();
    terms[k].length = (int32_t)c->words[k].size();
    terms[k].count = (int32_t)c->locations[k].size();
    terms[k].positions = c->locations[k].data();
    terms[k].offsets = c->offsets[k].data();
  }
  callback(terms.data(), (int)terms.size(), user);
}

inline int check_language(char* msg, int language) {
  if (language < 1 || language > 26) return sy_msg(msg, "unknown internal language code %d. (C49851)", language);
  return 0;
}

}  // namespace plain_cutter

using namespace plain_cutter;

inline int plain_cut_words(char* msg, term_callback callback, void* user, const char* text, int length,
                                int language, int charset, int compound_level, int flags) {
  (void)charset, (void)compound_level, (void)flags;
  if (check_language(msg, language) < 0) return -1;
  if (text == nullptr || length <= 0) return 0;
  T_CUT c;
  uint32_t word_no = 0;
  cut(text, 0, length, &word_no, &c);
  deliver(&c, callback, user);
  return 0;
}

inline int plain_cut_lines(char* msg, term_callback callback, void* user, const char* text, int length,
                                      int language, int charset, int compound_level, int flags) {
  (void)charset, (void)compound_level, (void)flags;
  if (check_language(msg, language) < 0) return -1;
  if (text == nullptr || length <= 0) return 0;
  uint32_t word_no = 0;
  for (int start = 0; start < length;) {
    const void* nl = memchr(text + start, '\n', (size_t)(length - start));
    int end = nl ? (int)((const char*)nl - text) : length;
    T_CUT c;
    cut(text, start, end, &word_no, &c);
    deliver(&c, callback, user);
    start = end + 1;
  }
  return 0;
}

class PlainWordCutter {
 public:
  PlainWordCutter() { ftix_set_word_cutters(plain_cut_words, plain_cut_lines); }
  ~PlainWordCutter() { ftix_set_word_cutters(nullptr, nullptr); }
  PlainWordCutter(const PlainWordCutter&) = delete;
  PlainWordCutter& operator=(const PlainWordCutter&) = delete;
};

#endif
