// The clause keys of a table handle's search context: a clause text (or
// the key list of ts_table_sort_record_by_field) made into the context's
// order keys (T_ORDER_KEY codes with DESC flags), match-field list,
// category fields, group and distinct field numbers and the ABSOLUTE flag.
//
// Order key codes: a field number (0 or more), or ORDER_ROWID -1,
// ORDER_RELEVANCE -2, ORDER_RANKVALUE -3, ORDER_MATCHFIELD -4,
// ORDER_CATEGORYFIELD -5, ORDER_RANDOM -6.
//
// Invariants: every array set here comes from srch_heap_alloc and is
// the context's (freed with its keys); a failure leaves the keys it was
// making freed and their counts 0, never half a list; every name is
// checked against the table's fields, an unknown one failing with its
// message.
#ifndef SRC_TS2_TS2_FTBL_CLAUSE_H
#define SRC_TS2_TS2_FTBL_CLAUSE_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"

enum {
  ORDER_ROWID = -1,
  ORDER_RELEVANCE = -2,
  ORDER_RANKVALUE = -3,
  ORDER_MATCHFIELD = -4,
  ORDER_CATEGORYFIELD = -5,
  ORDER_RANDOM = -6,
};

struct T_ORDER_KEY {
  int32_t code;
  int32_t desc;
};

// Clears the result flags and the distinct, group, order, match-field and
// category keys, then parses the clause text (none or empty: no keys) and
// sets them.
int ts2ftbl_prepare_ordering(C_TABLE_HANDLE* h, char* msg, const char* clause_text);
// Replaces the order keys, the match-field list and the category fields
// and text by the key texts (names in any case) and DESC flags.
int ts2ftbl_sort_record_by_field(C_TABLE_HANDLE* h, char* msg, int count, const char* const* key_texts,
                                 const int32_t* desc, int category_count, const char* const* category_names,
                                 const int32_t* category_levels, const char* category_text);

#endif
