// The term recognizer of an extractor: its mode and option words, the
// found-term list of the current call and the arenas the terms live in.
//
// Until the morphological analyser is in place, the run step takes every
// token of a letter, syllable, digit or numeral kind (kind below 18) as one
// term, written in the output charset; Latin terms follow the case option;
// stop words are dropped, and so are Latin words with stop_enn and numbers
// with stop_nud. Positions are the word number within the call
// (capped at 65535), or in line-by-line calls the line in bits 5-14 and the
// word within the line in bits 0-4; a word is a group of tokens with no
// white space between them.
//
// Everything a call hands back lives on the recognizer's block lists and
// stays valid until the next reset.
#ifndef KEYWORDS_MK_RECOGNIZER_H
#define KEYWORDS_MK_RECOGNIZER_H

#include <stdint.h>

#include "keywords/mardok.h"
#include "keywords/mk-array.h"

struct C_PAGE_HEAP;
struct mardok_dictionary;

#define MARDOK_OPT_STEMMED 0x1
#define MARDOK_OPT_UNSTEMMED 0x2
#define MARDOK_OPT_TYPE_LETTER 0x4
#define MARDOK_OPT_SHORT_QUERY 0x8
#define MARDOK_OPT_LOWERCASE 0x20
#define MARDOK_OPT_UPPERCASE 0x40
#define MARDOK_OPT_BOTH_FORMS 0x80
#define MARDOK_OPT_INITIALS 0x100
#define MARDOK_OPT_NER 0x200
#define MARDOK_OPT_SYMBOL_PATTERNS 0x400

#define MARDOK_MODE_INDEX 0
#define MARDOK_MODE_QUERY 1

struct mardok_recognizer {
  uint32_t mode_flags;
  uint32_t option_flags;
  int32_t query_compound_level;
  int32_t index_compound_level;
  uint8_t stop_knx, stop_kad, stop_kvv, stop_enn, stop_nud;
  uint8_t query_escaping;
  int line_by_line;
  // The data object's stop-word fields, by address: a list loaded later is
  // seen at the next call.
  char*** stop_words;
  int32_t* stop_count;
  const mardok_dictionary* dic;
  C_MBL found_mbl;
  C_MBL arena;
  mardok_array found;  // _term_data
  int32_t word_number;
  int32_t line_number;
  int32_t word_in_line;
};

int mardok_recognizer_init(mardok_recognizer* r, const mardok_dictionary* dic, char*** stop_words,
                           int32_t* stop_count, C_PAGE_HEAP* heap);
void mardok_recognizer_free(mardok_recognizer* r);
// Empties the found-term list and arenas for a new call. 0, or -8.
int mardok_recognizer_reset(mardok_recognizer* r, int64_t length);

// Finds the terms of one run and appends them to the found-term list; the
// list so far is handed out in every case. 0, -3 (converter missing, with
// its message) or -8.
int mardok_extract_run(mardok_recognizer* r, char* msg, _term_data** found, int32_t* n_found, uint32_t* const* texts,
                       int32_t n, const uint32_t* kinds, const int32_t* offsets, const char* text, int64_t length,
                       int in_charset, int out_charset);

// A token's codes in the output charset: into dst (capacity bytes), its
// length in *n. 0, or -3 with the converter's message.
int mardok_token_bytes(char* msg, const uint32_t* codes, int n_codes, int in_charset, int out_charset, char* dst,
                       int capacity, int* n);

#endif
