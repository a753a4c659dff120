// C_ROWID_MAP: a sparse two-level table from rowid to a 32-bit value, for
// the table sort layer (list positions of a rowid list, cached sort keys).
//
// A rowid's value lives in slot (rowid & mask) of page (rowid >> shift) of
// the directory; a page is made, filled with the empty value, the first
// time one of its rowids is set. A rowid whose page was never made reads
// as the empty value, and so does every rowid at or beyond the prepared
// limit: a lookup never reads outside the directory.
//
// Invariants:
// - page size is a power of two (at least 1), shift its log2, mask page
//   size - 1;
// - the directory has (limit - 1) / page size + 1 entries, each null or a
//   page of page-size values from the block list;
// - pages come from the map's own block list and go with it as a whole
//   (rowid_map_free), never one by one.
//
// One owner at a time; no lock.
#ifndef SRC_TS_TS_HASH_ROWID_H
#define SRC_TS_TS_HASH_ROWID_H

#include <stdint.h>

#include "sys/sy-buf-mbl.h"

#define ROWID_MAP_BLOCKS 16384
#define ROWID_MAP_BLOCK_SIZE 16384

struct C_ROWID_MAP {
  C_MBL pages;          // the pages' memory
  uint32_t** dir;       // kernel heap (or the C run time without a kernel)
  int32_t dir_length;   // entries of dir
  int32_t limit;        // rowids below it can be set
  int32_t page_size;
  int32_t shift;
  int32_t mask;
  uint32_t empty;
  int32_t ready;        // the block list was set up
};

// Zeroes the record so that rowid_map_free is harmless before any init.
void rowid_map_zero(C_ROWID_MAP* m);
// page_size is rounded up to a power of two. "insufficient working memory
// (C2228)." when the block list cannot be set up.
int rowid_map_init(C_ROWID_MAP* m, char* msg, int32_t page_size, uint32_t empty);
// Makes rowids below limit settable: a directory long enough is kept,
// otherwise it is replaced by a new zeroed one (every value empty again);
// "insufficient working memory %d (C2230)." with its byte size.
int rowid_map_prepare(C_ROWID_MAP* m, char* msg, int32_t limit);
// "rowid %d out of range (%d)." outside the prepared limit; "insufficient
// working memory %d (C2229)." with the page's byte size.
int rowid_map_set(C_ROWID_MAP* m, char* msg, int32_t rowid, uint32_t value);
uint32_t rowid_map_get(const C_ROWID_MAP* m, int32_t rowid);
// Prepares for the largest id of the list, then sets each id to its index
// in the list (a rowid listed twice keeps its last index).
int rowid_map_set_all(C_ROWID_MAP* m, char* msg, const int32_t* ids, int32_t count);
void rowid_map_free(C_ROWID_MAP* m);

#endif
