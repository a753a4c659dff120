// The statement evaluator behind ts_table_select and ts_table_retrieve and
// behind the selections of record update and delete: a where part of
// conditions followed by clauses, evaluated into one record list that the
// result set orders, groups and pages.
//
// Invariants:
// - one evaluator serves one export call, on the caller's thread; it owns
//   only its copy of the statement, which each evaluation replaces;
// - text after the statement's first ";" is never evaluated, and a clause
//   text given by the caller takes the place of the statement's own;
// - the clauses set the ordering and field weights of the handle's search
//   context before the where part runs; a statement without clauses
//   clears the field weights;
// - a blank where part selects every live record in ascending id order;
// - every failure returns negative with one line in the message buffer,
//   and everything the evaluation took is freed;
// - the keyword count is written only when the whole evaluation succeeds.
#ifndef SRC_TS2_TS2_GNEVA_H
#define SRC_TS2_TS2_GNEVA_H

#include "src-ts2/qx-keyword-slots.h"
#include "src-ts2/ts2-grst-rset.h"
#include "src-ts/ts-hnd.h"

struct T_SEARCH_ENTRIES;

// Puts the evaluator's entries into the table (gneva_*).
void gneva_fill_entries(T_SEARCH_ENTRIES* t);

// The record list of one condition list (a where part without brackets, or
// one bracketed condition of it): ascending ids with their ranks, query
// numbers (field bytes) and flag bytes (match bytes), each part possibly
// absent; the words its full-text conditions matched into the keyword
// slots (may be null). 0, or -1 with the message and *out empty.
int gneva_eval_where(C_TABLE_HANDLE* h, char* msg, const char* where, int language, int charset,
                     const T_KEYWORD_SLOTS* keywords, C_RECORD_SET* out);

// The selection search of record update and delete: the ids of the
// statement's matches from position start on, at most room of them, with
// *count the ids given and *total every match.
int gneva_selection_ids(C_TABLE_HANDLE* h, char* msg, const char* text, int language, int charset, int start,
                        int32_t* ids, int room, int* count, int* total);

#endif
