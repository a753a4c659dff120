// Word-expression preparation: the operator each search method writes
// between the words of a value, and the cut of a query's terms by rarity.
//
// Operator texts are exact, blanks included: " | " OR, " & " AND, " ^n "
// NEAR n and " ~n " WITHIN n. A method's word distance outside 0 .. 99
// counts as 1.
#ifndef SRC_TS2_FD_OR_WEXPR_H
#define SRC_TS2_FD_OR_WEXPR_H

#include <stdint.h>

// Room wexpr_join_operator needs at most (" ~99 " and its NUL).
#define WEXPR_OPERATOR_SIZE 8

// Writes the operator of `method` (with the query's word distance for the
// two adjacency methods) into out (at least WEXPR_OPERATOR_SIZE bytes) and
// its length into *length; 0, or -1 (out empty) for a method that joins no
// words, which the caller reports with wexpr_unknown_method or, where a
// value is used as written then, not at all.
int wexpr_join_operator(int method, int32_t distance, char* out, int32_t* length);
// Writes "unknown search method %d (C18321)"; -1.
int wexpr_unknown_method(char* msg, int method);

// The relevant-keyword entry that bounds the grades kept of a query of
// `terms` terms: entry terms - 1 of the ten, the last one for longer
// queries (and the first for an empty one).
int32_t wexpr_relevant_entry(const int32_t* table, int32_t terms);

#endif
