// Field weight lists: the WEIGHT BY pairs of a clause text turned into one
// weight per field number of a table, for the search context's field
// weights; and the evaluator-table entries that reach them.
//
// Invariants:
// - the weights array has one entry per field of the table (0 for a field
//   not named; a field named twice keeps the later weight) and comes from
//   the search layer's heap; the caller owns it;
// - every name is looked up in the table: an unknown one fails the whole
//   list with its message, nothing is handed out;
// - a text without WEIGHT BY pairs gives no array and a count of 0.
#ifndef SRC_TS2_TS2_FVL_WEIGHTS_H
#define SRC_TS2_TS2_FVL_WEIGHTS_H

#include <stdint.h>

#include "src-ts/ts-hnd.h"
#include "src-ts2/ts2-ftbl-eval.h"

// The weights of the clause text's WEIGHT BY clause into *weights (or
// null) with their count. 0, or -1 with the clause parser's message
// ("(pars:%d)" form), "unknown field name '%s'.", "cannot allocate %d
// bytes (C9138)" or "abnormal field no %d/%d (C28096)".
int fvl_parse_weights(char* msg, C_TABLE_HANDLE* h, const char* text, int32_t** weights, int32_t* count);

// Sets is_weight_clause_text and parse_weights.
void fvl_fill_entries(T_SEARCH_ENTRIES* t);

#endif
