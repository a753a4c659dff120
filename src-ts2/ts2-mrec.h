// C_CHAIN_CONDITION: the join of two tables by equal values. Given source
// records of one table, read as rows of column-count values (the fields
// bound on the source handle, in bound order), it finds the records of a
// target table whose fields equal, column by column, the values of at
// least one row, through the target fields' indexes alone.
//
// A row is one block of the pool: column-count value pointers followed by
// column-count 32-bit lengths, so that ordering the rows (which moves only
// the row pointers) keeps every length with its value:
//
//   row -> [value 0 .. value c-1][length 0 .. length c-1]
//
// Invariants:
// - everything the condition holds lives in its pool until the next load,
//   chain_clear_pool or chain_reset; only the id array chain_evaluate
//   hands out (search-layer heap, null when empty) outlives it, owned by
//   the receiver;
// - a row with an empty value in any column (a record deleted, gone or
//   trashed has only empty values), or with a value holding a NUL byte,
//   matches nothing; so does a row one of whose values is no key of its
//   target field: a missing key ends the row with an empty set, it never
//   leaves the intersection of the columns read before it;
// - values are matched exactly: a value is the key itself, never a
//   pattern, so wildcard characters in it are literal;
// - target fields of type TEXT, BLOB, IMAGE or AUDIO are refused, as is a
//   column count other than the loaded one;
// - the ids handed out are ascending and unique; a search that times out
//   keeps the rows evaluated so far and is no failure;
// - every message that names a field quotes at most 63 characters of it.
#ifndef SRC_TS2_TS2_MREC_H
#define SRC_TS2_TS2_MREC_H

#include <stdint.h>

#include "src-ts/ts-bitarr.h"
#include "src-ts2/ts2-mem-pool.h"

struct C_TABLE_HANDLE;

// Column i of every row holds the source record's value for target field i.
struct C_CHAIN_CONDITION {
  C_SEARCH_MEMORY pool;
  int32_t row_count;
  int32_t column_count;
  const char*** rows;  // row_count rows as drawn above
};

// The lengths that follow a row's values.
inline int32_t* chain_row_lengths(const char** row, int32_t column_count) {
  return (int32_t*)(row + column_count);
}

// Empty pool, no rows.
void chain_init(C_CHAIN_CONDITION* c, char* msg);
// Frees the pool; the condition is empty again and may be loaded anew.
void chain_reset(C_CHAIN_CONDITION* c);
// Empties the pool and forgets the rows, keeping the pool's chunks.
void chain_clear_pool(C_CHAIN_CONDITION* c);
// A NUL-terminated copy of length bytes of text in the pool; null (with
// the pool's message) when it cannot be had, or for length 0 or less.
char* chain_copy_text(C_CHAIN_CONDITION* c, const char* text, int32_t length);

// Reads the rows: for each source record the values of the fields bound
// on the source handle (at most column_count of them, else a failure).
// A record that is not live, or whose read fails as deleted, gives a row of
// empty values. 0, or -1 with the message and no rows.
int chain_load_rows(C_CHAIN_CONDITION* c, char* msg, const int32_t* source_ids, int32_t row_count,
                    int32_t column_count, C_TABLE_HANDLE* source);

// The number of distinct texts (byte-wise, null as the empty text) in one
// column among the first row_count rows.
int32_t chain_distinct_count(int32_t column, int32_t row_count, const char** const* rows);
// Orders the rows by their texts, the column with the fewest distinct
// texts among the first 30 rows first; the column order used goes to
// column_order (column_count entries). 0, or -1 with "cannot allocate %d
// bytes (C3588)" and the rows as they were.
int chain_order_rows(char* msg, int32_t* column_order, const char*** rows, int32_t row_count,
                     int32_t column_count);

// The records of the target whose field field_numbers[i] holds the row's
// value i for every column, into out (prepared here; an empty set when the
// row matches nothing). 0, or -1 with the message.
int chain_row_set(char* msg, C_BIT_ARRAY* out, const int32_t* field_numbers, const char** row,
                  int32_t column_count, C_TABLE_HANDLE* target);

// The ascending ids of the target records that match some loaded row on
// the named fields (column i on target_fields[i]). *ids from the search
// layer's heap, null with *count 0. 0, or -1 with the message and nothing
// handed out.
int chain_evaluate(C_CHAIN_CONDITION* c, char* msg, int32_t** ids, int32_t* count,
                   const char* const* target_fields, int32_t column_count, C_TABLE_HANDLE* target);

#endif
