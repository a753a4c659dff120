// C_QUERY_PARSER: reads a query expression into a tree of T_COND_NODE
// (qx-expr-node.h).
//
// The language: conditions «index op value [method] [option...]» joined by
// AND, OR, ANDNOT (also AND NOT) and parentheses; words in any case.
// ANDNOT binds tightest, then AND, then OR, all grouping from the left, so
// a OR b AND c ANDNOT d is a OR (b AND (c ANDNOT d)). The operators are
// "=", "<", ">", "<=", ">=", LIKE and NOT LIKE (a leaf with negate 1 and
// op "like"). A value is a single-quoted text (a backslash keeps the next
// character, the backslashes stay in the value), a word starting with a
// digit, "#word", "x" followed by letters and digits, or an unquoted word
// of letters, digits and "_.-+:" (NULL, NOTNULL, ...). The method word is
// a whole method keyword (ts2-pars-method.h); the options are SYNONYM,
// HEXA and CL1 .. CL5. The pseudo index $ROWID compares record ids.
// A semicolon or the word ORDER where a token would start ends the
// expression; qxeva_parser_rest gives the text from there, for the clause
// parser.
//
// Invariants of a parse:
// - nothing is dropped silently: two conditions (or a condition and a
//   group) with no connective between them, a connective without an
//   operand on either side, and unbalanced parentheses fail the parse;
//   so does a node or text the pool cannot give;
// - the tree is at most QX_MAX_DEPTH deep and parentheses nest at most
//   QX_MAX_NESTING deep, else "too many search factors (C86823)"; long runs
//   of AND or OR are balanced first (qx-tree-balance.h), so the cap counts
//   nesting, not the number of conditions in a flat list;
// - every message that quotes the expression's text quotes at most 63
//   characters of it (sy_shorten_name);
// - the method of every leaf is settled when it is parsed, from the
//   configured DEFAULT_RETRIEVAL_METHOD, its method word, its operator and
//   the type of its index: not "=" gives SELECT, "=" under SELECT becomes
//   "like", an index that is neither TEXT, IMAGE nor AUDIO gives SELECT
//   unless the method is EXACT, SIMILAR or PROXKEYMATCH;
// - the text is only read; the tree and its texts live in the parser's
//   pool until the next parse, reset or free. A failed parse leaves no
//   tree.
//
// Chain expressions (index IN table.{key|<expression>}) are not read
// here: they fail with "chain expression not available.".
#ifndef SRC_TS2_QX_EXPR_PARSE_H
#define SRC_TS2_QX_EXPR_PARSE_H

#include <stdint.h>

#include "src-ts2/qx-eva-pstack.h"
#include "src-ts2/qx-expr-node.h"
#include "src-ts2/ts2-mem-pool.h"

struct C_TABLE_HANDLE;

struct C_QUERY_PARSER {
  char* msg;              // the caller's error text (SY_MSG_SIZE bytes)
  C_TABLE_HANDLE* table;  // whose indexes the conditions name; may be null
  C_PARSE_STACKS stacks;
  C_SEARCH_MEMORY pool;   // token buffer, nodes, texts
  T_COND_NODE* root;      // of the last parse; null when empty
  const char* rest;       // where the last parse stopped in its text
};

void qxeva_parser_init(C_QUERY_PARSER* p, char* msg, C_TABLE_HANDLE* table);
// Empties both stacks and rewinds the pool; the last tree becomes invalid.
void qxeva_parser_reset(C_QUERY_PARSER* p);
void qxeva_parser_free(C_QUERY_PARSER* p);

// 0 with the tree in p->root (null for a null or empty text, or one of
// only ";"), or -1 with the message.
int parse_search_expr(C_QUERY_PARSER* p, const char* text);

static inline T_COND_NODE* qxeva_parser_root(const C_QUERY_PARSER* p) { return p->root; }
// The text from the ";" or ORDER that ended the last parse ("" when it ran
// to the end); points into the text given to parse_search_expr.
static inline const char* qxeva_parser_rest(const C_QUERY_PARSER* p) { return p->rest ? p->rest : ""; }

// One condition's parts. index, op and value are caller buffers of size
// bytes each; a size of strlen(text) + 1 always suffices (parse_search_expr
// gives more). The outputs are cleared first. 0; -1 with the message on a
// syntax error; or the nonzero code of the failed index type lookup
// ("cannot get index field type for '%s' (C4791)"). The type lookup needs
// p->table unless the index is $ROWID; without a table every index counts
// as TEXT.
int parse_search_condition(C_QUERY_PARSER* p, char* index, char* op, int32_t* range, char* value,
                           int32_t* value_kind, int32_t* method, uint32_t* options, const char* text, int size);

// Decodes pairs of hexadecimal digits in place (first digit the high
// nibble), NUL-terminated; 0, or -1 with "query value is not hexa value
// (C8461)" (bad first digit) or "(C8462)" (bad or missing second digit).
int qxeva_decode_hexa(char* msg, char* value);

#endif
