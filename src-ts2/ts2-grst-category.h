// The record lists of category keys, read from a table's index for the
// category marks of the page builder (the category_records service of
// T_PAGE_SERVICES, ts2-grst-page.h).
#ifndef SRC_TS2_TS2_GRST_CATEGORY_H
#define SRC_TS2_TS2_GRST_CATEGORY_H

#include <stdint.h>

struct C_TABLE_HANDLE;

// Selects the field with the key as an exact condition and reads the key's
// ascending record ids (trashed records left out) into a new array
// (ts2-mem-heap.h) that the caller frees. 0; 1 when the key is to be
// skipped (absent, its counts or its list cannot be read); negative when the
// condition cannot be set (the table's message copied into msg) or with
// "cannot allocate %d bytes (C93562)".
int grst_category_records_from_table(char* msg, C_TABLE_HANDLE* h, int32_t field_no, const char* key,
                                     int32_t** ids, int32_t* count);

#endif
