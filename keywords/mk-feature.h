// What the analysis model says of one analysis: its head (the class and
// text of the morphemes it begins with) and tail (a class summing up how it
// ends), which join neighbouring words, and its score among a word's or a
// word pair's analyses.
//
// Features read only the output tags and the KS C 5601 texts of the
// morphemes, never the output-charset texts. Keys and lookup texts are built
// in caller buffers of MARDOK_FEATURE_TEXT bytes and cut at
// MARDOK_FEATURE_TEXT - 1 bytes. Pure functions of one analysis and the
// read-only model: any thread.
#ifndef KEYWORDS_MK_FEATURE_H
#define KEYWORDS_MK_FEATURE_H

#include <stdint.h>

#include "keywords/mk-model.h"
#include "keywords/mk-word.h"

#define MARDOK_FEATURE_TEXT 10000

// The head key (a morpheme's own text, or buf holding the joined texts) and
// its class in *head_class; null and -1 for an analysis without morphemes.
const char* mardok_head_key(const mardok_analysis* a, int* head_class, char* buf);
// The head class, or -1 when there is none or it has no transitions in the
// model; *key_entry the F entry of the key (-1 when absent); *flag 1 when
// the key is "하" after an auxiliary (class VX or AX).
int mardok_head_feature(const mardok_analysis_model* m, const mardok_analysis* a, int32_t* key_entry, int* flag);
// The tail class (-1 when a lookup finds nothing); *second the second tail
// class, 23-34 for the nominalising "기" followed by one particle, else -1.
int mardok_tail_class(const mardok_analysis_model* m, const mardok_analysis* a, int* second);

// Negative, 0 or positive as the analysis sorts before, with or after an
// encoded analysis of the model (count, then per morpheme tag and text).
int mardok_compare_analysis_key(const mardok_analysis* a, const uint8_t* encoded);
// Sets the score of each of the analyses to its score in word w's (A) or
// pair p's (B) range, or to the entry's default. Assigns, does not add.
void mardok_word_scores(const mardok_analysis_model* m, mardok_analysis* analyses, int count, int32_t w);
void mardok_pair_scores(const mardok_analysis_model* m, mardok_analysis* analyses, int count, int32_t p);

#endif
