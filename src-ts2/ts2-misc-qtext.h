// Field conditions of the query language as text: quoted strings and
// parenthesised groups, the token reader of the condition scanners, and one
// condition «index op value» cut into its parts.
//
// Tokens (qscan_next_token), after blanks, tabs, CR and LF:
// - one of "!", "&", "(", ")", "<", "=", ">", "^", "|", "~"; "!=", "<=" and
//   ">=" are one token;
// - a quoted string from "'" through its closing "'" (a backslash makes the
//   next character ordinary); an unclosed one ends the text;
// - ";";
// - a word: up to a blank, tab, CR, LF, one of the characters above, "'"
//   or ";".
//
// Invariants: the scanner only reads its text; its position never passes
// the text's NUL. Every text a reader writes goes into a caller's buffer of
// a stated size with its NUL: a token that does not fit fails with a
// message (when the scanner has a message buffer) and leaves the position
// where it was, so nothing is cut silently.
//
// Operator codes: 1 "=", 2 "<", 3 ">", 4 "<=", 5 ">=", 6 "like", 7 "not
// like" (the words in any case).
#ifndef SRC_TS2_TS2_MISC_QTEXT_H
#define SRC_TS2_TS2_MISC_QTEXT_H

#include <stdint.h>

enum {
  QOP_NONE = 0,
  QOP_EQ = 1,
  QOP_LT = 2,
  QOP_GT = 3,
  QOP_LE = 4,
  QOP_GE = 5,
  QOP_LIKE = 6,
  QOP_NOT_LIKE = 7,
};

// Room of an operator text with its NUL ("not like" and more).
#define QTEXT_OPERATOR_SIZE 16

// p holds "'": the position after the matching "'", or null when the text
// ends first (a backslash as the last character included).
const char* qtext_skip_quoted(const char* p);
// p holds "(": the position after the matching ")", quoted strings skipped
// as units; null when the text ends first or a quotation is not closed.
const char* qtext_skip_parens(const char* p);
// The same for any pair of brackets: p holds open; quoted strings, and for
// brackets other than parentheses also parenthesised groups, are skipped
// as units.
const char* qtext_skip_group(const char* p, char open, char close);

struct C_QUERY_SCANNER {
  const char* text;
  const char* pos;  // where the next token is read
  char* msg;        // failures of the readers, or null
};

// An empty scanner that writes its failures into msg (may be null).
void qscan_init(C_QUERY_SCANNER* s, char* msg);
// Reading starts at the beginning of text (null is the empty text).
void qscan_set_text(C_QUERY_SCANNER* s, const char* text);
// 1 with the next token in buffer (size bytes), 0 at the end (buffer
// empty), -1 with "query token too long (%d bytes, at most %d)." when the
// token and its NUL pass size.
int qscan_next_token(C_QUERY_SCANNER* s, char* buffer, int size);
// Where the next token lies, without reading it: 1 with [*start, *end),
// 0 at the end of the text (an unclosed quotation included).
int qscan_token_span(const C_QUERY_SCANNER* s, const char** start, const char** end);

// Cuts «index op value» in place (NULs are written into text): *index and
// *value point into text, *op is the operator code. A quoted value loses
// its quotes and keeps its backslashes; another value ends at white space.
// 0, or -1 with the message.
int ts2misc_parse_field_condition(char* msg, char** index, int* op, char** value, char* text);
// The code of an operator text; -1 with "unknown field operator '%s'\n".
int ts2misc_operator_code(char* msg, int* op, const char* text);

#endif
