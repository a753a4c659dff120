// The term buffer: the candidate terms that the term rules find in one
// analysis of one word, before they become found-term records.
//
// Invariants: entries 0..count-1 are valid, in the order they were added;
// count never passes MARDOK_TERM_BUFFER_SIZE. An entry's text points into
// the word's text (or into the term arena for a built term) and is not
// terminated; alt_text, when set, is the same byte offset in the word as
// written. No two entries have the same text pointer and length: a term
// found again at the same place is dropped, whatever its type. A blanked
// entry (text and alt_text null) still counts, keeps its length and last
// morpheme, and is skipped when the buffer is emitted.
//
// A long term is stored as pieces of the cut length; a piece always ends on
// a character boundary of the output charset, so no piece holds half a
// character. The buffer is emptied for every analysis examined; the texts it
// points to live until the next call.
//
// Results: 0 stored, dropped as a duplicate, or (long terms) stopped at a
// full buffer; 1 refused (morpheme not located, empty first morpheme, or a
// term starting below "0" other than "."); MARDOK_TERM_FULL; -8 no memory.
#ifndef KEYWORDS_MK_TERMS_H
#define KEYWORDS_MK_TERMS_H

#include <stdint.h>

#include "keywords/mk-array.h"

#define MARDOK_TERM_BUFFER_SIZE 256
#define MARDOK_TERM_FULL 4

struct mardok_morpheme;
struct mardok_recognizer;

struct mardok_term_entry {
  const char* text;
  const char* alt_text;
  int32_t length;
  int32_t offset;         // in the word
  int32_t last_morpheme;  // -1 for a piece of a cut term
  uint8_t term_type;
  uint8_t char_kind;
};

struct mardok_term_buffer {
  mardok_term_entry entries[MARDOK_TERM_BUFFER_SIZE];
  int32_t count;
};

// Where the bytes of a word's text stand in the call's input, for a word
// whose text is not one stretch of it (syllables written with blanks
// between them, joined): count pairs of (byte in the word's text, offset in
// the input), rising; a byte maps through the last pair at or before it.
struct mardok_text_places {
  const int32_t* pairs;
  int32_t count;
};

// The input offset of byte `at` of a word's text: through its places when
// it has them, else counted from the word's offset.
int32_t mardok_place_in_input(const mardok_text_places* places, int32_t word_offset, int32_t at);

// The word and analysis the rules examine. The four per-morpheme arrays
// hold int32_t values, on the term arena.
struct mardok_word_context {
  const char* word_text;
  const char* word_as_written;  // null when the word has no written form of its own
  int32_t word_length;
  int32_t word_offset;  // in the call's input
  const mardok_text_places* places;  // null: the text is one stretch from word_offset
  const mardok_morpheme* morphemes;
  int32_t morpheme_count;
  mardok_array located_offset;
  mardok_array located_length;
  mardok_array morpheme_length;
  mardok_array morpheme_class;
};

static inline int32_t mardok_int_at(const mardok_array* a, int32_t i) { return ((const int32_t*)a->data)[i]; }

// The term covering exactly morpheme i.
int mardok_add_term(mardok_recognizer* r, int i, int term_type, int cut);
// The term covering morphemes first..last.
int mardok_add_joined_term(mardok_recognizer* r, int first, int last, int term_type, int cut);
// A term of a text the caller built (copied into the term arena), placed at
// morpheme i's offset.
int mardok_add_built_term(mardok_recognizer* r, const char* text, int i, int last, int term_type, int cut);
// For every buffered term ending at morpheme i-1, one more that also covers
// morpheme i; the replacing form blanks each term it extended, except one
// whose extension covers no more bytes (it would vanish with nothing in
// its place).
int mardok_extend_terms(mardok_recognizer* r, int i, int term_type, int cut);
int mardok_extend_terms_replacing(mardok_recognizer* r, int i, int term_type, int cut);

// Bytes of the character that starts at p in the output charset (utf8 set:
// UTF-8, else code page 949); never more than `left`, never 0 when left > 0.
int mardok_char_bytes(const char* p, int left, bool utf8);

#endif
