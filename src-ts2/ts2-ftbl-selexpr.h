// The kernel's own evaluator of select expressions: field conditions
// «index op 'value'» joined by AND, OR, ANDNOT, AND NOT and parentheses,
// evaluated over the table's indexes into ascending record ids.
//
// It serves the query-expression parser, condition-tree builder and table
// evaluator entries of the search (ts2-ftbl-eval.h) until the full
// evaluators take their place. AND and ANDNOT bind tighter than OR; equal
// connectives group from the left. A condition selects the records posted
// under the keys of its index that its operator and value select, as the
// select condition of the value reads them (ts2-misc-selcond.h): "=" and
// "like" by value or wildcard pattern, "<", "<=", ">", ">=" by key range,
// "not like" every record of the evaluated range that "like" would not
// select. The index is an explicit index of one field or an indexed field. Records in the trash box are never
// selected.
//
// Invariants: the parsed form is a postfix program in the parser's own
// work memory, valid until the parser is released or parses again; every
// intermediate record set is freed on every path; the key walk of a
// condition tests the time limit every 32 keys and, once it has passed,
// ends with the records found so far (the search context is then
// partial). Nesting is bounded by the program's length, not by the stack.
#ifndef SRC_TS2_TS2_FTBL_SELEXPR_H
#define SRC_TS2_TS2_FTBL_SELEXPR_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"

struct T_SEARCH_ENTRIES;

// Puts the evaluator's entries into the table (qexpr_*, parse_search_expr,
// ctree_*, tbeva_*).
void selexpr_fill_entries(T_SEARCH_ENTRIES* t);

// The ascending ids of the live records that one condition selects, over
// every record (within null, count -1) or within the given ascending ids.
// *ids comes from the search layer's heap (null with *count 0). 0, or -1
// with the message.
int selexpr_condition_ids(C_TABLE_HANDLE* h, char* msg, const char* index_name, int op, const char* value,
                          const int32_t* within, int32_t within_count, int32_t** ids, int32_t* count);

// The same on one indexed field given by its number (a member of an index
// of several fields): the field's own key condition.
int selexpr_field_condition_ids(C_TABLE_HANDLE* h, char* msg, int field_no, int op, const char* value,
                                const int32_t* within, int32_t within_count, int32_t** ids, int32_t* count);

// The ascending ids of every live record (*ids from the search layer's
// heap, null with *count 0).
int selexpr_live_ids(C_TABLE_HANDLE* h, char* msg, int32_t** ids, int32_t* count);

#endif
