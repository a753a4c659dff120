// C_SYNONYM_LISTER: the synonyms of a query value for the SYNONYM option of
// a condition, from the synonym source the search context selects
// (fs-syn-expand.h).
//
// The value is cooked into its keywords by the language module when the
// search context's synonym-cooking switch is on (else its commas become
// blanks); with the deep-synonym switch the list becomes the synonyms of
// its synonyms, sorted and without repeats (texts equal but for how many
// blanks stand in a row count once); entries equal to the value itself
// (the same way) are left out.
//
// Invariants: every list and text handed out lives in the lister's pool
// until its next request or synlist_reset; at most IXEVA_MAX_SYNONYMS
// entries; a failure returns -1 (or the source's status) with its message
// and an empty list.
#ifndef SRC_TS2_FD_IX_SYN_H
#define SRC_TS2_FD_IX_SYN_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/fs-syn-expand.h"
#include "src-ts2/ts2-mem-pool.h"

#define IXEVA_MAX_SYNONYMS 1000
#define IXEVA_SYNONYM_AREA 40960
// Synonyms of each synonym asked for in a deep list.
#define IXEVA_DEEP_SYNONYMS 80

struct C_SYNONYM_LISTER {
  C_TABLE_HANDLE* table;
  C_SEARCH_MEMORY pool;
  C_SYNONYM_EXPANDER finder;
};

void synlist_init(C_SYNONYM_LISTER* l, char* msg, C_TABLE_HANDLE* h);
// Frees the pool and resets the finder.
void synlist_reset(C_SYNONYM_LISTER* l, char* msg);

// The synonyms of value: *list (count entries, NUL-ended texts).
int ixeva_synonym_list(C_SYNONYM_LISTER* l, char* msg, char*** list, int32_t* count, const char* value,
                       int language, int charset);

// Sorts the n texts (ascending by their bytes without blanks, compared as
// signed values; equal ones shorter first) and keeps one of every run
// equal but for repeated blanks; the new count.
int32_t ixeva_dedupe_synonyms(C_SYNONYM_LISTER* l, char* msg, char** texts, int32_t n);
// 1 when the two texts are equal with every run of blanks read as one.
int ixeva_same_but_blanks(const char* a, const char* b);

#endif
