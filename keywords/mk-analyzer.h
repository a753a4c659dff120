// The word analyser of an extractor: turns the tokens of one text run into
// a sentence of analysed words. Tokens are grouped into word units; Hangul
// tokens (and Hanja read as Hangul) go through the lattice (mk-lattice.h),
// every other token becomes one morpheme whose tag follows its kind; the
// words are built by mk-word.h in the output charset and the sentence is
// then handed to the disambiguation hook, when one is set.
//
// Bounds: a word unit has at most 31 tokens; a Hangul token of more than
// MARDOK_LATTICE_MAX characters is kept whole as one noun, never analysed.
//
// A Hangul token's full analysis is taken from the analyser's word cache
// (mk-wordcache.h) when the same codes were analysed before under the same
// short-query flag; the readings, their order and the analysis statistics
// are those the lattice gives. The lattice itself then keeps the cells of
// the last word it did analyse, so a lattice dump is made after a direct
// mardok_analyze_word, which never reads the cache, or on an analyser with
// MARDOK_ANALYZER_UNCACHED set.
//
// Everything a run hands out lives on the analyser's block list and stays
// valid until the next run; the analyser belongs to one extractor and is
// used by one thread at a time.
#ifndef KEYWORDS_MK_ANALYZER_H
#define KEYWORDS_MK_ANALYZER_H

#include <stdint.h>

#include "keywords/mk-lattice.h"
#include "keywords/mk-terms.h"
#include "keywords/mk-wordcache.h"
#include "keywords/mk-word.h"

#define MARDOK_ANALYZER_HANJA 0x1  // read Hanja as Hangul
#define MARDOK_ANALYZER_HASH 0x2   // a token after a "#" token is kept as it is (query option 6)
#define MARDOK_ANALYZER_UNCACHED 0x4  // every word analysed anew: for comparisons and lattice dumps
#define MARDOK_UNIT_TOKENS 31

// The disambiguation step run over each analysed sentence (the analysis
// model's, which reorders each word's analyses); null leaves the sentence
// in lattice order. A negative result is reported as the run's result.
typedef int (*mardok_disambiguate_fn)(void* context, char* msg, mardok_sentence* s);

struct mardok_analyzer {
  uint32_t flags;
  C_MBL mbl;
  mardok_lattice lattice;
  mardok_word_cache cache;
  mardok_array words;  // mardok_word
  // The run's source (mardok_analyzer_set_source), each null when not
  // given: the reader's offsets of the codes of joined tokens
  // (mardok_reader::char_offsets); the text the run was read from and the
  // reader's ends of its tokens (mardok_reader::ends), so that a word's
  // text in code page 949 input that is its bytes as written is copied
  // from there rather than written again from its codes.
  int32_t* const* token_char_offsets;
  const char* token_source;
  const int32_t* token_ends;
  // Parallel to words: where each word's text stands in the input, for a
  // word holding a joined token (count 0 for any other).
  mardok_array word_places;  // mardok_text_places
  mardok_sentence sentence;
  mardok_disambiguate_fn disambiguate;
  void* disambiguator;
  // the current run
  int in_charset;
  int out_charset;
  int short_query;
};

int mardok_analyzer_init(mardok_analyzer* a, char* msg, const mardok_system_dic* dic, C_PAGE_HEAP* heap);
int mardok_analyzer_free(mardok_analyzer* a);

// Hands the analyser the reader's places of the run it analyses next and
// the text it was read from (any of them null when not known); they are
// read while that run is analysed, so clear them before the reader moves
// on or the text goes. The text's bytes are taken only for code page 949
// input.
void mardok_analyzer_set_source(mardok_analyzer* a, int32_t* const* char_offsets, const char* text,
                                const int32_t* ends);
void mardok_analyzer_clear_source(mardok_analyzer* a);

// Analyses one run. 0, or the first failure (-1 or -8 no room, -3 charset
// or converter); the words analysed before a failure still form the
// sentence, which is disambiguated and handed out as well.
int mardok_analyze_run(mardok_analyzer* a, char* msg, uint32_t* const* tokens, int32_t n, const uint32_t* kinds,
                       const int32_t* offsets, int in_charset, int out_charset, int short_query,
                       mardok_sentence** out);

#endif
