// Fuzzes the word analyser on the built dictionary: any bytes, read as a
// text in either charset, go through the text reader, the word units, the
// lattice and the word builder; the same bytes taken two at a time as
// codes go straight to the full and the quick analysis. Nothing may crash,
// read out of bounds or run away; every sentence handed out must hold
// words with analyses, and code page 949 input handed over with the
// reader's places must give the words and their morphemes the texts their
// codes give.
//
// The first input byte picks the charsets, the short-query flag and the
// hash rule; the rest is the text.
#include <iconv.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "keywords/mk-analyzer.h"
#include "keywords/mk-conv.h"
#include "keywords/mk-reader.h"

namespace {

// One descriptor per direction, opened once (the fuzzer runs on one thread).
int convert(iconv_t cd, char* msg, const char* src, int n, char* dst, int cap, int* out) {
  if (cd == (iconv_t)-1) {
    strcpy(msg, "no converter");
    return -1;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(src);
  size_t left = (size_t)n, room = cap > 0 ? (size_t)cap - 1 : 0;
  char* o = dst;
  size_t r = iconv(cd, &in, &left, &o, &room);
  if (r == (size_t)-1) {
    strcpy(msg, "conversion failed");
    return -1;
  }
  *o = 0;
  *out = (int)(o - dst);
  return 0;
}
int ksc_to_utf8(char* msg, const char* s, int n, char* d, int cap, int* out) {
  static iconv_t cd = iconv_open("UTF-8", "CP949");
  return convert(cd, msg, s, n, d, cap, out);
}
int utf8_to_ksc(char* msg, const char* s, int n, char* d, int cap, int* out) {
  static iconv_t cd = iconv_open("CP949", "UTF-8");
  return convert(cd, msg, s, n, d, cap, out);
}

struct State {
  mardok_system_dic dic;
  mardok_analyzer analyzer;
  mardok_reader reader;
  bool ok = false;
  State() {
    char msg[1024];
    memset(&dic, 0, sizeof dic);
    mardok_set_ksc_to_utf8(ksc_to_utf8);
    mardok_set_utf8_to_ksc(utf8_to_ksc);
    if (mardok_load_dictionaries(&dic, msg, TQV_DATA_DIR) < 0) abort();
    if (mardok_analyzer_init(&analyzer, msg, &dic, nullptr) < 0) abort();
    if (mardok_reader_init(&reader, nullptr) < 0) abort();
    ok = true;
  }
};

void check(const mardok_sentence* s) {
  for (int i = 0; i < s->count; i++) {
    const mardok_word& w = s->words[i];
    if (w.count < 1 || w.count > MARDOK_MAX_ANALYSES || w.text == nullptr) abort();
    for (int k = 0; k < w.count; k++)
      for (int m = 0; m < w.analyses[k].count; m++)
        if (w.analyses[k].morphemes[m].text == nullptr || strlen(w.analyses[k].morphemes[m].ksc) > (1u << 24))
          abort();
  }
}

// What must not depend on whether the input was handed over: a word's
// texts and every morpheme text and tag of its analyses.
std::string written(const mardok_word& w) {
  std::string r = std::string(w.text) + '\n' + (w.text2 ? w.text2 : "");
  for (int k = 0; k < w.count; k++) {
    r += '\n';
    for (int m = 0; m < w.analyses[k].count; m++) {
      const mardok_morpheme& mo = w.analyses[k].morphemes[m];
      r += std::string(mo.text) + '/' + std::to_string(mo.fine_tag) + ' ';
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static State st;
  if (size < 1) return 0;
  uint8_t mode = data[0];
  const char* text = (const char*)data + 1;
  int length = (int)size - 1;
  int ci = mode & 1 ? 2 : 1, co = mode & 2 ? 2 : 1;
  char msg[1024];
  st.analyzer.flags = MARDOK_ANALYZER_HANJA | (mode & 8 ? MARDOK_ANALYZER_HASH : 0);
  mardok_reader_set_mode(&st.reader, mode & 16 ? MARDOK_READER_LINES : MARDOK_READER_DOCUMENT);
  if (mardok_reader_open_string(&st.reader, text, length, ci) == 0) {
    while (mardok_reader_next_run(&st.reader) == 0) {
      mardok_sentence* s = nullptr;
      // The input is handed over with the reader's places, as the
      // extraction calls hand it (its bytes are taken only in code page
      // 949); the words must be those written from the codes, without it.
      const bool given = ci == MARDOK_CHARSET_KSC;
      mardok_analyzer_set_source(&st.analyzer, st.reader.char_offsets, text, st.reader.ends);
      mardok_analyze_run(&st.analyzer, msg, st.reader.texts, st.reader.count, st.reader.kinds, st.reader.offsets, ci,
                         co, mode & 4 ? 1 : 0, &s);
      if (s == nullptr) abort();
      check(s);
      if (!given) continue;
      std::vector<std::string> texts;
      for (int i = 0; i < s->count; i++) texts.push_back(written(s->words[i]));
      mardok_analyzer_set_source(&st.analyzer, st.reader.char_offsets, nullptr, nullptr);
      mardok_analyze_run(&st.analyzer, msg, st.reader.texts, st.reader.count, st.reader.kinds, st.reader.offsets, ci,
                         co, mode & 4 ? 1 : 0, &s);
      if (s == nullptr || s->count != (int)texts.size()) abort();
      for (int i = 0; i < s->count; i++)
        if (texts[i] != written(s->words[i])) abort();
    }
    mardok_analyzer_clear_source(&st.analyzer);
    mardok_reader_close(&st.reader);
  }
  // The bytes as raw codes, at most the lattice's length.
  uint32_t codes[MARDOK_LATTICE_MAX + 1];
  int n = 0;
  for (int i = 0; i + 1 < length && n < MARDOK_LATTICE_MAX; i += 2)
    codes[n++] = (uint32_t)(uint8_t)text[i] << 8 | (uint8_t)text[i + 1];
  codes[n] = 0;
  if (n > 0) {
    int count = 0;
    mardok_lattice* l = &st.analyzer.lattice;
    if (mardok_analyze_word(l, &count, codes, n, mode & 4 ? 1 : 0) == 0 && count > 0 &&
        count != mardok_top_cell(l)->candidates.count)
      abort();
    mardok_analyze_word_quick(l, &count, codes, n);
  }
  return 0;
}
