// Morpheme classes and places: before the term rules look at an analysis,
// every morpheme gets its byte length, its class (MARDOK_CLASS_*, the
// input of the pattern codes and of the class-sequence rules) and the
// stretch of the word's text it covers.
//
// Invariants after mardok_locate_morphemes: every morpheme has an offset
// and a length of 0 or more inside the word; a morpheme found in the word
// covers exactly its own text; one the analysis restored (a contracted
// syllable) covers the bytes up to the next found morpheme, or none.
#ifndef KEYWORDS_MK_LOCATE_H
#define KEYWORDS_MK_LOCATE_H

#include <stdint.h>

struct mardok_morpheme;
struct mardok_recognizer;

enum {
  MARDOK_CLASS_NOUN = 0,
  MARDOK_CLASS_DEPENDENT = 2,
  MARDOK_CLASS_NUMERAL = 3,
  MARDOK_CLASS_VERB = 4,
  MARDOK_CLASS_AUXILIARY = 5,
  MARDOK_CLASS_ENDING = 6,
  MARDOK_CLASS_ADVERB = 7,
  MARDOK_CLASS_DN = 8,
  MARDOK_CLASS_DETERMINER = 9,
  MARDOK_CLASS_SUFFIX = 10,
  MARDOK_CLASS_ALPHA = 11,
  MARDOK_CLASS_DIGITS = 12,
  MARDOK_CLASS_PLUS = 14,  // then - * / . , & # ' % up to 23
  MARDOK_CLASS_MINUS, MARDOK_CLASS_STAR, MARDOK_CLASS_SLASH, MARDOK_CLASS_DOT, MARDOK_CLASS_COMMA,
  MARDOK_CLASS_AMP, MARDOK_CLASS_HASH, MARDOK_CLASS_QUOTE, MARDOK_CLASS_PERCENT,
  MARDOK_CLASS_OTHER_NOUN = 28,
  MARDOK_CLASS_NONE = 29,
};

int mardok_morpheme_class(uint32_t mode_flags, const char* text, int length, int out_tag, int fine_tag, int kind);
// 0, or -8 when the arrays cannot grow.
int mardok_locate_morphemes(mardok_recognizer* r, const char* word, int32_t word_length,
                            const mardok_morpheme* morphemes, int32_t count);
// The term rules over the analysis in the word context: classes, places,
// the pattern pass, and the class-sequence rules when no pattern was
// handled. 0, or -8.
int mardok_term_rules(mardok_recognizer* r);

#endif
