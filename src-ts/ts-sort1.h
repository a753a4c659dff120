// C_SORT_CONTEXT: one ordering of rowids by their records' loaded values,
// for the table sort layer (ts-sort0.h) when no index walk serves.
//
// A record's sort key is the concatenation, in key order, of each key
// field's value made fixed-width (fval_text_to_fixed): numbers, dates and
// times in their width, texts as their bytes and a NUL. A key holds at most
// SORT_KEY_SIZE bytes; a text that would pass that is cut there, so such
// records compare by the part that fits. A record without a value of a
// field (or without a record) compares by the empty value: zero for
// numbers, the empty text for texts.
//
// Two modes:
// - permutation: the items sorted are positions 0 .. count - 1 of the
//   caller's rowid list, which is not changed;
// - in place: the items are the rowids themselves.
// Two entries compare field by field (fval_compare_fixed: unsigned numbers,
// texts byte-wise), the first differing field deciding, negated for a
// descending key; equal keys put the smaller rowid first. So the order is
// total and does not depend on the sorting method.
//
// Key cache: each rowid's key is built once (one record load) and kept in
// the context's key blocks, found through a C_ROWID_MAP; when the blocks
// are full the cache is disabled and keys are built into two spare buffers
// for each comparison. Every buffer belongs to the context and goes with
// sortctx_free.
#ifndef SRC_TS_TS_SORT1_H
#define SRC_TS_TS_SORT1_H

#include <stdint.h>

#include "src-ts/ts-hash-rowid.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-trec0.h"

#define SORT_KEY_SIZE 4096
#define SORT_MAX_KEYS 100
#define SORT_INLINE_ITEMS 64
#define SORT_CACHE_BLOCKS 32768
#define SORT_CACHE_BLOCK_SIZE 16384

struct C_SORT_CONTEXT {
  int session;
  int32_t* items;  // the permutation, or the caller's rowids in place
  int32_t inline_items[SORT_INLINE_ITEMS];
  int32_t heap_items;  // items came from the heap
  const int32_t* rowids;  // permutation mode: the caller's list; else null
  int32_t count;
  int32_t key_count;
  int32_t desc[SORT_MAX_KEYS];
  int32_t fields[SORT_MAX_KEYS];
  C_STORAGE_FILE* table;
  const struct T_FIELD_INFO* field_info;
  C_RECORD_IMAGE image;
  int32_t image_ready;
  int32_t loaded;  // rowid in the image, -1 none
  // Key cache: blocks of SORT_CACHE_BLOCK_SIZE bytes; a key is its 16-bit
  // length and its bytes, addressed block << 14 | offset.
  uint8_t** blocks;
  int32_t block_count;
  int32_t block_used;  // bytes used in the last block
  C_ROWID_MAP keys;
  int32_t cache_off;
  uint8_t* spare[2];
};

// Sets up an ordering of count items over table by the key fields (field
// numbers, descending flags). rowids given: permutation mode over that
// list; null: in-place mode over the items the caller sorts (in_place).
int sortctx_init(C_SORT_CONTEXT* c, int session, C_STORAGE_FILE* table, const int32_t* fields, const int32_t* desc,
                 int key_count, const int32_t* rowids, int32_t* in_place, int32_t count);
// Sorts the items so that the first end of them are in final order.
int sortctx_sort(C_SORT_CONTEXT* c, int32_t end);
void sortctx_free(C_SORT_CONTEXT* c);

#endif
