// Sorts of the search's parallel arrays that never recurse, never allocate
// and never fail: each works in place and moves the elements of all its
// arrays together (the loop and its bounds are in ts2-nrqs-core.h). Each
// sort returns 0. Counts below 2 leave the arrays as they are.
//
// Orders: signed for 32-bit values and record ids, unsigned for 16-bit
// values and ranks; strings byte-wise (as unsigned bytes), a null string
// ordered as the empty one.
#ifndef SRC_TS2_TS2_NRQS_SORT_H
#define SRC_TS2_TS2_NRQS_SORT_H

#include <stdint.h>

// Values ascending.
int nrqs_sort_int(int32_t* values, int32_t count);
int nrqs_sort_uint16(uint16_t* values, int32_t count);
// Items by their keys ascending; keys move with the items.
int nrqs_sort_by_int_key(int32_t* items, int32_t* keys, int32_t count);
// Postings by record id ascending, handles and location counts with them.
int nrqs_sort_postings_by_record(int32_t* record_ids, uint32_t* handles, uint8_t* counts, int32_t count);
// Rank descending (unsigned), then record id ascending, so that positions
// 0 .. end - 1 are final; the rest is only partitioned. Record ids and
// ranks are required; the byte and mask arrays may be null.
int nrqs_sort_page_by_rank(int32_t* record_ids, uint32_t* ranks, uint8_t* field_bytes, uint8_t* match_bytes,
                           uint16_t* masks, int32_t count, int32_t end);
// Rows (each an array of strings) ascending by the strings of the listed
// columns in the listed order.
int nrqs_sort_rows_by_strings(const char** rows[], int32_t count, const int32_t* columns, int32_t column_count);

// The first non-zero byte-wise comparison of the two rows' strings over the
// listed columns, else 0.
int nrqs_compare_rows(const char* const* a, const char* const* b, const int32_t* columns, int32_t column_count);

// Sort, then keep each value once, in order; *out_count is the number of
// distinct values (count itself below 2).
int nrqs_unique_int(int32_t* values, int32_t* out_count, int32_t count);
int nrqs_unique_uint16(uint16_t* values, int32_t* out_count, int32_t count);
// The same through the C library's qsort (proximity-key readers).
int nrqs_unique_int_qsort(int32_t* out_count, int32_t* values, int32_t count);

#endif
