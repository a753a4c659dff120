// Sentence disambiguation: one analysis per word chosen over a whole text
// run, by a best-path search whose states are the analyses of each word,
// scored by the analysis model's word and pair tables and joined by its
// tail-to-head transitions.
//
// Only the first MARDOK_MAX_SCORED_ANALYSES analyses of a word take part.
// Afterwards each word's chosen analysis stands first with score 0 and the
// others follow in score order, their scores relative to it; analyses
// beyond the scored ones get -9999. A run of one word keeps its analyser
// order and scores. A failed call (no words, no memory) leaves the
// analyser's order.
//
// One disambiguator per word analyser (so per extractor, one thread at a
// time); everything a call needs comes from its block list, reset at the
// start of each call; the model is shared read-only.
#ifndef KEYWORDS_MK_DISAMB_H
#define KEYWORDS_MK_DISAMB_H

#include <stdint.h>

#include "keywords/mk-model.h"
#include "keywords/mk-word.h"
#include "sys/sy-buf-mbl.h"

#define MARDOK_MAX_SCORED_ANALYSES 30
// A word whose shortest analysis scores this far below the best still gets
// it first before a lone symbol.
#define MARDOK_SHORT_BEFORE_SYMBOL_LIMIT -45.0f
#define MARDOK_UNSCORED_ANALYSIS -9999.0f

struct C_PAGE_HEAP;

struct mardok_disambiguator {
  const mardok_analysis_model* model;
  C_MBL mbl;
};

// Stores the model and creates the block list (16 blocks of 128 KiB from
// the heap; none: the process heap). 0, or -8 with a message.
int mardok_disambiguator_init(mardok_disambiguator* d, char* msg, const mardok_analysis_model* model,
                              C_PAGE_HEAP* heap);
int mardok_disambiguator_free(mardok_disambiguator* d);

// 0 when done or when there is nothing to do (no sentence, one word); -16
// for a sentence of no words; -8 when the block list cannot hold the call.
int mardok_disambiguate(mardok_disambiguator* d, mardok_sentence* s);

// The word analyser's step over each analysed run (context: the
// disambiguator): the search, then the lone-symbol rule. Always 0: a search
// that failed has left the analyser's order, which still serves.
int mardok_disambiguate_run(void* disambiguator, char* msg, mardok_sentence* s);

// A word followed by a lone symbol (a two-word run whose second word is one
// symbol analysis) takes its shortest analysis first, unless that one
// scored below MARDOK_SHORT_BEFORE_SYMBOL_LIMIT.
void mardok_prefer_short_before_symbol(mardok_sentence* s);
void mardok_promote_shortest_analysis(mardok_word* w);

// Higher score first; then fewer morphemes; then the shorter output text of
// the first morpheme. Negative when a goes first.
int mardok_compare_analyses(const mardok_analysis* a, const mardok_analysis* b);

#endif
