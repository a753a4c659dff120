// The keyword merge: the found terms of one call become one record per
// distinct keyword, in ascending byte order of the text, each with the
// positions and offsets of its first occurrences (at most max_occurrence,
// 1..15). A keyword found again at the offset of its last kept occurrence
// is not counted again, and empty texts give no record. The records and
// their arrays live on the merge's two block lists until the next merge.
//
// The sort runs on a key array of the merge's own (grown with malloc, kept
// for later calls): each term's first eight bytes as a big-endian number
// with its index, so that most comparisons are one integer comparison. The
// order is the same total order as a stable sort by text would give (text,
// then index); without room for the keys the merge sorts the indices in
// place instead, with the same result.
//
// Memory: the sort order and the occurrence slots come from the tree list
// (tree_blocks blocks of tree_block_size bytes), the records from the
// record list (one block of list_block_size bytes). Both are sized from the
// input length before a call's merge (mardok_merge_tree_prepare,
// mardok_record_list_prepare) and emptied, never freed, per call; they
// only grow. Each array is one allocation, so a merge whose term count
// needs more than a block holds grows that list's block size.
#ifndef KEYWORDS_MK_MERGE_H
#define KEYWORDS_MK_MERGE_H

#include <stdint.h>

#include "keywords/mardok.h"
#include "keywords/mk-array.h"

struct C_PAGE_HEAP;

struct mardok_merge_key;

struct mardok_merge {
  int32_t max_occurrence;
  C_PAGE_HEAP* heap;
  int32_t tree_blocks;      // 8 at creation
  int32_t tree_block_size;  // 0x20000 unless a long term list grew it
  C_MBL tree;
  int32_t list_block_size;  // 0x20000 at creation
  C_MBL list;
  mardok_merge_key* keys;
  int64_t key_capacity;
};

// Both lists at their first size (no buffer made yet). 0, or -8.
int mardok_merge_init(mardok_merge* m, C_PAGE_HEAP* heap);
void mardok_merge_free(mardok_merge* m);

// Sizing for an input of n bytes, before the merge. The tree list: one
// 128 KiB block per 16 KiB of input and one more (at least 8, counting at
// most 2 MiB of input), the first 8 made at once. The record list: one
// block of twice the input rounded up to 16 KiB (at least 128 KiB, at most
// 1 MiB), made at once. Each empties its list; a list that must grow is
// made anew. 0, or -8 with the list left empty and finalised (the next
// prepare makes it again).
int mardok_merge_tree_prepare(mardok_merge* m, int64_t n);
int mardok_record_list_prepare(mardok_merge* m, int64_t n);

// Merges found terms. 0 with the records, or -8.
int mardok_merge_terms(mardok_merge* m, const _term_data* found, int32_t n, _term_data** out, int32_t* n_out);

#endif
