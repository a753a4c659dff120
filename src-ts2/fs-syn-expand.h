// C_SYNONYM_EXPANDER: the synonyms of a term or a text from whichever
// source the table handle's search context selects: a negative synonym
// dictionary (the default -1) the kernel's synonym module, 0 or more the
// daemon synonym function registered as "MOD_SYN::GetSynonymList" with
// that number.
//
// The kernel's synonym module is reached through one process-wide source:
// the kernel's synonym adapter (ts-mod-syn.h), which answers "synonym
// dictionary not installed." for a language without a synonym source, or
// one a test puts in place (synx_set_module_source).
//
// Invariants:
// - every synonym handed out is a NUL-ended copy in the caller's arena;
//   copying stops at the first text that does not fit, so nothing is ever
//   written beyond the arena, and at most `capacity` texts are handed out;
// - a daemon function writes into a scratch area of the arena's size from
//   the search layer's heap, freed on every path, never into the arena it
//   may be read back from;
// - the expander holds nothing but the table handle.
#ifndef SRC_TS2_FS_SYN_EXPAND_H
#define SRC_TS2_FS_SYN_EXPAND_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"

// Synonyms of one term the kernel module lists at most.
#define SYNX_MODULE_TERMS 100

// The kernel synonym module's two look-ups (the adapter's forms).
struct T_SYNX_MODULE_SOURCE {
  // The synonym list of one term, at most capacity texts copied into the
  // arena.
  int (*synonym_list)(char* msg, int32_t* count, char** terms, int32_t capacity, const char* term, int language,
                      int charset, char* arena, int32_t arena_size);
  // The synonym texts of a text, with their lengths.
  int (*term_aliases)(char* msg, const char* text, int32_t length, int language, int charset, char* arena,
                      int32_t arena_size, char** terms, int32_t* lengths, int32_t capacity, int32_t* count,
                      int option);
};
// Puts the module source in place; null restores the kernel's adapter.
void synx_set_module_source(const T_SYNX_MODULE_SOURCE* source);

struct C_SYNONYM_EXPANDER {
  C_TABLE_HANDLE* table;
};

void synx_init(C_SYNONYM_EXPANDER* x, char* msg, C_TABLE_HANDLE* h);
void synx_reset(C_SYNONYM_EXPANDER* x, char* msg);

// The synonym list of one term: at most capacity texts in terms, copied
// into the arena. 0 or the source's failure.
int synx_term_synonyms(C_SYNONYM_EXPANDER* x, char* msg, int32_t* count, char** terms, int32_t capacity,
                       const char* term, int language, int charset, char* arena, int32_t arena_size);
// The synonym texts of a text with their lengths, at most capacity,
// copied into the arena. 0 or the source's failure.
int synx_text_synonyms(C_SYNONYM_EXPANDER* x, char* msg, int32_t* count, char** terms, int32_t* lengths,
                       int32_t capacity, const char* text, int language, int charset, int option, char* arena,
                       int32_t arena_size);

#endif
