// C_TERM_SEPARATOR: expands a query text into synonym texts. The whole
// text is looked up first; when the dictionary has nothing for it, its
// blank-separated words are looked up one by one (a word without synonyms
// stands for itself) and every combination of one synonym per word becomes
// a text. The texts are sorted (descending, blanks ignored) and repeats
// removed.
//
// Invariants:
// - every block of an expansion comes from the separator's pool and lives
//   until the next sep_split_terms or sep_reset;
// - at most `capacity` texts are ever built: the number of combinations is
//   bounded by it in 64 bits before any combination text is made, so a
//   product of synonym counts can never wrap;
// - a failure returns the failing step's result and appends "(sep:%d)"
//   with the step's place (506 the whole text, 510 the combinations, 514
//   the removal of repeats; inside the combinations 266 the split into
//   words and 277 a word's expansion) to the message.
#ifndef SRC_TS2_FS_SYN_SEP_H
#define SRC_TS2_FS_SYN_SEP_H

#include <stdint.h>

#include "src-ts2/ts2-mem-pool.h"

// The dictionary's look-up: at most capacity synonyms of text (length
// bytes) into terms/lengths, their number in *count; 0 or negative.
typedef int (*T_SEP_LOOKUP)(char* msg, void* user, const char* text, int32_t length, char** terms,
                            int32_t* lengths, int32_t capacity, int32_t* count);

struct C_TERM_SEPARATOR {
  C_SEARCH_MEMORY pool;
  T_SEP_LOOKUP lookup;
  void* user;
};

void sep_init(C_TERM_SEPARATOR* s, char* msg, T_SEP_LOOKUP lookup, void* user);
// Frees the pool and clears the look-up.
void sep_reset(C_TERM_SEPARATOR* s, char* msg);

// At most capacity distinct synonym texts of text (NUL-ended) into
// *count / *texts; max_words the words a text is cut into at most.
int sep_split_terms(C_TERM_SEPARATOR* s, char* msg, int32_t* count, char*** texts, const char* text,
                    int32_t max_words, int32_t capacity);
// The same for the first length bytes of text (up to a NUL among them):
// nothing past them is ever read, so the text needs no NUL of its own.
int sep_split_terms_n(C_TERM_SEPARATOR* s, char* msg, int32_t* count, char*** texts, const char* text,
                      int32_t length, int32_t max_words, int32_t capacity);

// The steps, for the tests.
// Sorts texts[0..count) and keeps the distinct ones (runs of blanks, tabs,
// CR and LF equal to one blank), at most limit; the number kept.
int32_t sep_unique(char** texts, int32_t count, int32_t limit);

#endif
