// The two scanners that cut query text into conditions and connectives
// before a condition parser reads each condition.
//
// qscan_condition groups the tokens of one condition of a select text or
// query expression, «idx op val [method] [option...]», joined by single
// blanks, and gives the connectives and parentheses as pieces by
// themselves. The words AND, OR, NOT, LIKE and ORDER are compared in any
// case. A token that ends a piece is left unread for the next call, and
// ";" or ORDER at the start of a piece ends the scan (the caller then reads
// its clauses from the scanner's position).
//
// qscan_where_token reads the where part of a statement, whose conditions
// stand in square brackets: "(" before a "[", ")", a bracketed condition
// (without its brackets; nested brackets, quoted strings and parenthesised
// groups inside it are skipped as units), AND, OR and ANDNOT (upper case)
// before "(", "[" or white space, and otherwise the whole rest of the text.
//
// Invariants: neither scanner writes past the caller's buffer (size bytes
// with the NUL); a piece that does not fit fails with a message in the
// scanner's message buffer and leaves the position at the piece's start.
// The scanners only read the text.
#ifndef SRC_TS2_TS2_PARS_SCAN_H
#define SRC_TS2_TS2_PARS_SCAN_H

#include <stdint.h>

#include "src-ts2/ts2-misc-qtext.h"

// The next piece into buffer: its length, 0 when nothing is left (or at
// ";" or ORDER), -1 with "query condition too long (%d bytes, at most
// %d)." when it does not fit. *not_like is 0, or 1 for a condition written
// with NOT LIKE (the NOT is dropped from the piece, its blank stays).
int qscan_condition(C_QUERY_SCANNER* s, char* buffer, int size, int32_t* not_like);

// The next token of a where part into buffer: 0 with the token, 1 at the
// end of the text (nothing copied), -1 on an unbalanced bracket, quotation
// mark or parenthesis (no message: the where-part parser words it), -2
// with "where token too long (%d bytes, at most %d)." when the token does
// not fit.
int qscan_where_token(C_QUERY_SCANNER* s, char* buffer, int size);

#endif
