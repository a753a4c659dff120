// Spare operations of the chain code, which no search path calls: a
// printer of a parsed chain list, the joiner that writes key names with
// their values as conditions, the intersection and the union of two
// ascending record-id lists, the release of an evaluator's result, and the
// where text of the innermost part of a parsed list.
//
// Invariants: the list operations read ascending lists and write
// ascending lists without repeats (an id in both appears once) into the
// caller's array, which holds at least the two counts together; the joiner
// writes only into the given pool, and a value's quotes and backslashes are
// escaped, so that a value cannot end its quotation and add conditions.
#ifndef SRC_TS2_QX_CHAIN_SPARE_H
#define SRC_TS2_QX_CHAIN_SPARE_H

#include <stdint.h>
#include <stdio.h>

#include "src-ts2/qx-chain-eval.h"
#include "src-ts2/qx-chain-parse.h"
#include "src-ts2/ts2-mem-pool.h"

// One line per part from the head (the innermost part) out, each indented
// by two blanks more than the one before: "+-- select [%s] from [%s] where
// [%s] (%d) [%s] IN SET\n" with the select list, table name, where text,
// operator code and key list ("" for a text the part lacks). To standard
// output when out is null.
void cneva_print_chain(const T_CHAIN_NODE* head, FILE* out);
// "name='value'" for each of count pairs, joined by " AND ", into memory
// of the pool; 0 with *text, or -1 when the pool has no room (*text null).
int cneva_join_key_values(C_SEARCH_MEMORY* pool, const char* const* names, const char* const* values, int32_t count,
                          char** text);
// The ids in both lists, and the ids in either; their count.
int32_t cneva_intersect_ids(const int32_t* a, int32_t na, const int32_t* b, int32_t nb, int32_t* out);
int32_t cneva_unite_ids(const int32_t* a, int32_t na, const int32_t* b, int32_t nb, int32_t* out);
// Frees the evaluator's result arrays and leaves its result empty.
void cneva_release_result(C_CHAIN_EVA* e);
// The where text of the innermost part of the parsed list; null when the
// list is empty.
const char* cneva_innermost_where(const C_CHAIN_PARSER* p);

#endif
