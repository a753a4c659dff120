// C_WHERE_PARSER: the where part of a statement, bracketed conditions
// joined by AND, OR, ANDNOT and parentheses, read into a tree of
// T_WHERE_NODE by operator precedence, for example
//   [title = 'x'] AND ([body = 'y'] OR [body = 'z'])
// Every bracketed condition, and a where part written without brackets as
// a whole, is a leaf holding one condition list.
//
// Tokens (where_next_token): the text inside "[" and its matching "]"
// (nested brackets counted; single-quoted strings, a backslash taking the
// next character in, and parenthesised groups skipped whole); "(" when
// what follows it, past blanks and further "(", is "["; ")"; AND, OR or
// ANDNOT (any case) followed by "(", "[", ")", a blank or the end; anything
// else makes the whole rest of the text one token.
//
// Binding, tightest first: ANDNOT, AND, OR, all grouping from the left.
// "AND NOT" is no operator here: NOT [..] is a leaf of its own.
//
// Invariants of a parse:
//   - no condition is ever dropped: two operands with no operator between
//     them, an operator without both operands, a ")" without its "(" and a
//     "(" never closed fail with "invalid search expression ..." (C84156
//     and its refinements), as does an unbalanced bracket or quote; a node
//     that cannot be had fails the parse with the pool's message;
//   - the tree is at most WHERE_MAX_DEPTH levels deep and parentheses nest
//     at most that deep ("where part nested deeper than %d levels
//     (C841563)"), so every walk of a tree may recurse; every other scan is
//     iterative; long runs of AND or OR are balanced before the cap is
//     applied (qx-tree-balance.h), so the cap counts nesting, not the
//     number of conditions in a flat list;
//   - every user text put into a message is cut to 63 characters;
//   - nodes and leaf texts live in the parser's pool until the next parse,
//     reset or free; the record lists hung on nodes later do not, and
//     whoever evaluates a tree frees them (where_free_lists).
// A failed parse leaves no tree (root null).
#ifndef SRC_TS2_QX_STMT_WHERE_H
#define SRC_TS2_QX_STMT_WHERE_H

#include <stdint.h>
#include <stdio.h>

#include "src-ts2/qx-eva-pstack.h"
#include "src-ts2/ts2-grst-rset.h"
#include "src-ts2/ts2-mem-pool.h"

#define WHERE_LEAF 0x10000
#define WHERE_OR 0x20000
#define WHERE_AND 0x40000
#define WHERE_ANDNOT 0x80000

#define WHERE_MAX_DEPTH 128

// One node. An operator node has both children and no text; a leaf has a
// text and no children. The list is the node's result while it holds one:
// ids ascending, ranks, query numbers as field bytes (255 none) and flag
// bytes as match bytes, each part possibly absent.
struct T_WHERE_NODE {
  int32_t type;
  char* text;
  C_RECORD_SET list;
  T_WHERE_NODE* left;
  T_WHERE_NODE* right;
};

struct C_WHERE_PARSER {
  char* msg;
  C_PARSE_STACKS stacks;
  C_SEARCH_MEMORY pool;  // token buffer, nodes, leaf texts
  T_WHERE_NODE* root;
};

void cneva_where_init(C_WHERE_PARSER* p, char* msg);
// Empties both stacks, rewinds the pool and clears the root.
void cneva_where_reset(C_WHERE_PARSER* p);
void cneva_where_free(C_WHERE_PARSER* p);

// 0 with the root in p->root (null for a null text or one without tokens),
// or -1 with the message and no tree.
int cneva_parse_where(C_WHERE_PARSER* p, const char* text);

// Kinds of where tokens. A bracket's text is always a condition, even when
// it reads "(" or "AND".
#define WHERE_TOKEN_CONDITION WHERE_LEAF
#define WHERE_TOKEN_OPEN 1
#define WHERE_TOKEN_CLOSE 2

// The next token of *cursor into token (room for the rest of the text and
// its NUL) with its kind (a WHERE_TOKEN_ kind or an operator code): 0 with
// a token, 1 at the end, -1 for an unbalanced bracket or quote (the cursor
// then stays).
int where_next_token(const char** cursor, char* token, int32_t* kind);

// Frees the record lists of every node of the tree (the nodes stay).
void where_free_lists(T_WHERE_NODE* node);

// Writes the tree to out (standard output for diagnosis) in pre-order, one
// node a line with its depth: "AND(%d)", "OR(%d)", "ANDNOT(%d)" or
// "(%d)[%s]" for a condition.
void cneva_print_where_tree(FILE* out, const T_WHERE_NODE* node, int depth);

#endif
