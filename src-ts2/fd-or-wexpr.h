// Word-expression preparation: the operator each search method writes
// between the words of a value, and the cut of a query's terms by rarity.
//
// Operator texts are exact, blanks included: " | " OR, " & " AND, " ^n "
// NEAR n and " ~n " WITHIN n. A method's word distance outside 0 .. 99
// counts as 1.
#ifndef SRC_TS2_FD_OR_WEXPR_H
#define SRC_TS2_FD_OR_WEXPR_H

#include <stdint.h>

#include "src-ts2/ts2-wm-buffer.h"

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

// Copies `value` into out (room for its length + 1) with every backslash
// escape replaced by the character escaped; a backslash at the very end
// stays.
void wexpr_unescape(char* out, const char* value);
// Turns an expression into its keywords, in place: operators, parentheses
// and quotes become blanks, the digits of a distance and the grade and
// repeat markers go; both bytes of a double-byte character are kept as
// they are, whatever the second looks like.
void wexpr_strip_operators(char* text);

// 0 when the term is tagged (the first "A" or "V" in it is its last byte),
// else 1.
int wexpr_term_is_untagged(const char* term);

// One term of a query as the language module found it, with the second
// posting counter of its key in the searched field (2147483647 when the
// lookup failed).
struct T_WEXPR_TERM {
  const char* text;
  int32_t position;  // word position in the query; equal for one place
  int32_t counter;
};

// What the term writer obeys.
struct T_TERM_WRITE {
  const char* op;            // the method's operator (wexpr_join_operator)
  int cut_off;               // keep only the rarest terms, by the table
  int grading;               // grades at or past the table's entry become 8
  int skip_tagged;           // leave tagged terms out
  int stop_action;           // KEYWORD_STOP_ACTION: 2 leaves stop keywords out
  int32_t stop_threshold;    // KEYWORD_STOP_THRESHOLD (0: 524288)
  const int32_t* relevant;   // relevant-keyword table 1, ten entries
  int join_split;            // terms of one query word: at one location
};

// Appends the terms to `out`, rarest graded 0: between written terms the
// operator (widened to the gap of query positions for NEAR 1 and WITHIN 1),
// before each the grade marker ":g:" and, for k following terms of the same
// text and place folded into it, the repeat marker ":r;". With join_split
// the written terms of one query position (the parts the module cut one
// word into) stand apart as "( a ~0 b )": a document holds the word where
// its parts stand at one location, which the indexing gives every part of
// a word it cuts, whatever particle follows; the operator comes only
// between places. *written gets the number of terms written. 0, or -1
// with the message (no room).
int wexpr_write_terms(C_WORK_BUFFER* out, const T_TERM_WRITE* how, const T_WEXPR_TERM* terms, int32_t n,
                      int32_t* written);

#endif
