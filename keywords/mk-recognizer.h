// The term recognizer of an extractor: it has each text run analysed into
// words (mk-analyzer.h, disambiguated by the analysis model), runs the term
// rules on each word's chosen analysis (and on its second one when indexing
// and the two differ only as a noun and its noun variants do), and emits the
// buffered terms into the call's found-term list.
//
// Mode word: one value per call kind (indexing or query side), so the
// pattern and class rules read one word; the UTF-8 bit follows each run's
// output charset. Option word: the call's options as bits.
//
// Memory: three block lists sized from the input length at the start of a
// call (they only grow over the extractor's life) and reset wholesale: the
// found-term list's, the term arena (term texts and the per-morpheme
// arrays) and the named-entity arena. Everything a call hands back stays
// valid until the next reset.
//
// Positions are the word number within the call (capped at 65535), or in
// line-by-line calls the line in bits 5-14 and the word within the line in
// bits 0-4.
#ifndef KEYWORDS_MK_RECOGNIZER_H
#define KEYWORDS_MK_RECOGNIZER_H

#include <stdint.h>

#include "keywords/mardok.h"
#include "keywords/mk-analyzer.h"
#include "keywords/mk-array.h"
#include "keywords/mk-disamb.h"
#include "keywords/mk-terms.h"

struct C_PAGE_HEAP;
struct mardok_dictionary;

#define MARDOK_OPT_STEMMED 0x1
#define MARDOK_OPT_UNSTEMMED 0x2
#define MARDOK_OPT_TYPE_LETTER 0x4
#define MARDOK_OPT_SHORT_QUERY 0x8
#define MARDOK_OPT_LOWERCASE 0x20
#define MARDOK_OPT_UPPERCASE 0x40
#define MARDOK_OPT_CASE (MARDOK_OPT_LOWERCASE | MARDOK_OPT_UPPERCASE)  // the letter-case option (7)
#define MARDOK_OPT_BOTH_FORMS 0x80
#define MARDOK_OPT_INITIALS 0x100
#define MARDOK_OPT_NER 0x200
#define MARDOK_OPT_SYMBOL_PATTERNS 0x400

// Mode bits. 0x01-0x08 are set in both call kinds (verb, adverb and digit
// classes, class-sequence rules) and nothing clears them.
#define MARDOK_MODE_ALL_FORMS 0x40
#define MARDOK_MODE_UTF8 0x200
#define MARDOK_MODE_INDEX 0x01000000u
#define MARDOK_MODE_QUERY 0x02000000u
#define MARDOK_MODES_INDEXING 0x0100004Fu
#define MARDOK_MODES_QUERYING 0x0200008Fu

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
  C_PAGE_HEAP* heap;
  int32_t found_block_size;
  int32_t arena_blocks;
  C_MBL found_mbl;
  C_MBL arena;
  C_MBL ner_arena;
  mardok_array found;  // _term_data, positions and offsets held in the slots
  mardok_word_context word;
  mardok_term_buffer buffer;
  int32_t run_number;
  int32_t word_number;
  mardok_analyzer analyzer;
  mardok_disambiguator disambiguator;
};

// Creates the word analyser, the disambiguator and the block lists. 0, or
// the first failure with nothing left to free.
int mardok_recognizer_init(mardok_recognizer* r, char* msg, const mardok_dictionary* dic, char*** stop_words,
                           int32_t* stop_count, C_PAGE_HEAP* heap);
void mardok_recognizer_free(mardok_recognizer* r);
// Empties the found-term list and the arenas for a call over `length`
// input bytes, growing them when the input needs more. 0, or -8.
int mardok_recognizer_reset(mardok_recognizer* r, int64_t length);
// index: 1 for the indexing calls, 0 for the query side.
void mardok_set_mode_flags(mardok_recognizer* r, int index);

// Finds the terms of one run and appends them to the found-term list; the
// list so far is handed out in every case. 0, or the first failure (-3
// charset or converter, with its message; -8 no memory).
int mardok_extract_run(mardok_recognizer* r, char* msg, _term_data** found, int32_t* n_found, uint32_t* const* texts,
                       int32_t n, const uint32_t* kinds, const int32_t* offsets, const char* text, int64_t length,
                       int in_charset, int out_charset);
int mardok_recognize_words(mardok_recognizer* r, mardok_sentence* s);
// 1 when indexing should also take the word's second analysis.
int mardok_wants_second_analysis(const mardok_word* w);

// A token's codes in the output charset: into dst (capacity bytes), its
// length in *n. 0, or -3 with the converter's message.
int mardok_token_bytes(char* msg, const uint32_t* codes, int n_codes, int in_charset, int out_charset, char* dst,
                       int capacity, int* n);

#endif
