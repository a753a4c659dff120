// C_CHAIN_PARSER: reads a chain list, the text of one where condition that
// may reach into other tables, into a list of T_CHAIN_NODE.
//
// A chain list is either a plain query expression, or the head form
//   [<expression> [AND | OR]] keys IN table.{select|inner}
// where keys is a field name or a parenthesised list of them, table is a
// table name or volume "." table, select the fields of that table whose
// values the keys must equal, and inner again a chain list on that table.
// For example «(author) IN people.{(name)|<country = 'KR'>}».
//
// The list runs from the innermost table part (the head) out to the first
// part, which searches the current table and has no table name. Every
// text of a node is a NUL-terminated copy in the parser's pool.
//
// Invariants of a parse:
//   - nothing of the text is dropped: after the closing ">" of a bracketed
//     expression only AND or OR followed by a chain, a chain alone, nothing,
//     or ";" with nothing but blanks after it may follow; AND and OR count
//     only as whole words, and either one without a chain after it fails;
//   - a chain list holds at most CHAIN_MAX_PARTS parts, so nesting of
//     tables is capped ("chain expression nested deeper than %d tables"),
//     and the walk over the parts is iterative;
//   - every message that quotes the text quotes at most 63 characters;
//   - the text is only read; a failed parse leaves no list (head null).
#ifndef SRC_TS2_QX_CHAIN_PARSE_H
#define SRC_TS2_QX_CHAIN_PARSE_H

#include <stdint.h>

#include "src-ts2/ts2-mem-pool.h"

// Table parts of one chain list, the current table's part included; also
// the cap on chain lists evaluated inside one another on a thread.
#define CHAIN_MAX_PARTS 16

// Operator codes joining a part's own expression and its key match.
#define CHAIN_OP_NONE 0
#define CHAIN_OP_AND 1
#define CHAIN_OP_OR 2

struct T_CHAIN_NODE {
  char* table;        // null for the first part (the current table)
  char* select_list;  // null for the first part
  char* where;        // the part's own expression, or null
  char* keys;         // the key fields of this part's table, or null
  char* rest;         // the next inner table part, still to be parsed
  int32_t op;         // CHAIN_OP_
  T_CHAIN_NODE* next; // the next outer part
};

struct C_CHAIN_PARSER {
  char* msg;
  C_SEARCH_MEMORY pool;  // the copy of the text and the nodes
  T_CHAIN_NODE* head;    // the innermost part; null before a parse
};

void cneva_parser_init(C_CHAIN_PARSER* p, char* msg);
void cneva_parser_free(C_CHAIN_PARSER* p);

// 0 with the list from p->head (a null text is a list of one part without
// a where text), or -1 with the message and no list.
int cneva_parse_list(C_CHAIN_PARSER* p, const char* text);

// 1 when the text, past blanks, is a chain: keys (a word or a balanced
// parenthesised group), blanks, the word IN followed by a blank.
int cneva_looks_like_chain(const char* text);
// 1 when the text is to be read as a chain list with a chain in it (it
// starts with "<" or looks like a chain), 0 when it is a plain expression.
int cneva_is_chain_list(const char* text);

#endif
