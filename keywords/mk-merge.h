// The keyword merge: the found terms of one call become one record per
// distinct keyword, in ascending byte order of the text, each with the
// positions and offsets of its first occurrences (at most max_occurrence,
// 1..15). A keyword found again at the offset of its last kept occurrence
// is not counted again, and empty texts give no record. The records and
// their arrays live on the merge's block list until the next merge.
//
// The sort runs on a key array of the merge's own (grown with malloc, kept
// for later calls): each term's first eight bytes as a big-endian number
// with its index, so that most comparisons are one integer comparison. The
// order is the same total order as a stable sort by text would give (text,
// then index); without room for the keys the merge sorts the indices in
// place instead, with the same result.
#ifndef KEYWORDS_MK_MERGE_H
#define KEYWORDS_MK_MERGE_H

#include <stdint.h>

#include "keywords/mardok.h"
#include "keywords/mk-array.h"

struct C_PAGE_HEAP;

struct mardok_merge_key;

struct mardok_merge {
  C_MBL mbl;
  int32_t max_occurrence;
  mardok_merge_key* keys;
  int64_t key_capacity;
};

int mardok_merge_init(mardok_merge* m, C_PAGE_HEAP* heap);
void mardok_merge_free(mardok_merge* m);
// Merges found terms. 0 with the records, or -8.
int mardok_merge_terms(mardok_merge* m, const _term_data* found, int32_t n, _term_data** out, int32_t* n_out);

#endif
