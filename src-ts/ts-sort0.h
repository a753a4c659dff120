// The table sort layer: a list of rowids (the entries of a search result)
// ordered or grouped by fields, walking a field's index in key order when
// the index can serve and the list is large against its keys, else by the
// records' loaded values (ts-sort1.h).
//
// Answers are positions: indexes into the caller's rowid list, of the
// entries of the requested page (page start, page length), in order.
//
// A usable field is one whose index is built (indexed) and whose type is
// none of TEXT, IMAGE, AUDIO, BLOB, nor STRING with LIST: its keys are one
// per value and sort as the values do.
//
// Invariants:
// - every rowid of the list lies below the table's rowid count (else
//   "rowid %d out of range (%d)."); a rowid listed twice is placed once by
//   an index walk (at its last position), twice by the value ordering;
// - an index walk meets only listed rowids posted under a key of the field
//   and outside the trash box: a listed rowid posted under no key is left
//   out of a one-key or first-key walk; in a tie group of a later key the
//   rowids not met follow the met ones in their former order;
// - under one key rowids come in ascending rowid order, in either key
//   direction; the value ordering gives equal keys the same order;
// - ordering and grouping hold the trash box shared for their whole run
//   and free every buffer and hold on every path.
//
// Every function takes the session number (its message buffer gets the
// failure text) and returns 0 or a negative failure.
#ifndef SRC_TS_TS_SORT0_H
#define SRC_TS_TS_SORT0_H

#include <stdint.h>

#include "src-ts/ts-sfile.h"

// 1 in *flag when the first key's index can order a list (a table without
// records: every key's, else "no index defined to %s.").
int sort_index_usable(int session, C_STORAGE_FILE* table, const int32_t* fields, int key_count, int* flag);
// The positions of entries page_start .. page_start + page_length - 1 of
// the list ordered by the keys; *out_count their number.
int sort_order_records(int session, C_STORAGE_FILE* table, const int32_t* fields, const int32_t* desc, int key_count,
                       const int32_t* rowids, int32_t count, int32_t* positions, int32_t page_start,
                       int32_t page_length, int32_t* out_count);
// 1 in *flag when GROUP BY on the one field can walk its index for a list
// of entry_count entries.
int sort_group_index_usable(int session, C_STORAGE_FILE* table, const int32_t* fields, int key_count,
                            int32_t entry_count, int* flag);
// The groups of the list by one field, in ascending key order: for groups
// page_start .. page_start + page_length - 1, positions[j] is the position
// of the group's lowest rowid and group_sizes[j] its number of entries.
int sort_group_by_field(int session, C_STORAGE_FILE* table, const int32_t* fields, int key_count,
                        const int32_t* rowids, int32_t count, int32_t* positions, int32_t* group_sizes,
                        int32_t page_start, int32_t page_length, int32_t* out_count);

// The list lengths from which an index walk is taken (record count n, key
// count k; -1 for a count that cannot be read).
int32_t sort_single_key_threshold(int32_t n, int32_t k);
int32_t sort_group_threshold(int32_t n, int32_t k);
int32_t sort_tie_threshold(int32_t n, int32_t k, int32_t needed);

#endif
