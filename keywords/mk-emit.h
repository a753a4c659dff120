// Found-term output: a buffered term becomes one or more found-term
// records (_term_data with the position and the input offset in the
// slots), spelled as the call asks: letters folded, a type letter for
// nouns, verbs, adverbs and determiners, English stems, full-width digits
// made plain, initial consonants of Hangul terms, the Hangul reading and
// the form as written. A spelling found in the stop-word list (compared
// without case) is dropped.
//
// Records are appended in emission order; texts live in the term arena.
// Nothing is removed but a stem equal to the unstemmed form of the same
// term. Results: 0, 1 dropped as a stop word (or not applicable), -8.
#ifndef KEYWORDS_MK_EMIT_H
#define KEYWORDS_MK_EMIT_H

#include <stdint.h>

struct mardok_recognizer;

int mardok_emit_term(mardok_recognizer* r, int entry);
int mardok_output_term(mardok_recognizer* r, const char* text, int length, int offset, int term_type, int kind,
                       int32_t position, int* index);
int mardok_output_initials(mardok_recognizer* r, const char* text, int length, int offset, int kind,
                           int32_t position, int* index);
// Copies and terminates the text into out (length + 2 bytes), folded and
// with its type letter; the spelling's length in *out_length.
void mardok_format_term(const mardok_recognizer* r, const char* text, int length, int term_type, int kind, char* out,
                        int* out_length);
// The word position of the current word.
int32_t mardok_word_position(const mardok_recognizer* r);

#endif
