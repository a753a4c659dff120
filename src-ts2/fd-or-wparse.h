// C_WORD_PARSER: reads a word expression into a tree of T_WORD_NODEs by
// operator precedence, and the token readers it uses.
//
// The language: bare or quoted words; "|" OR, "&" AND, "!" ANDNOT, "^n"
// NEAR (within n words, either order), "~n" WITHIN (within n words, in
// order); parentheses. Binding, tightest first: ! ^ ~ & |, all
// left-associative. Two operands with no operator between them (words,
// or a word and a parenthesised group in either order) are joined by AND,
// the operator every method implies between the words it writes.
//
// Invariants of a parse:
//   - no operand is ever dropped: an operator that lacks an operand (first,
//     last, doubled, or right after "(" or before ")") fails the parse with
//     "syntax error in word expression: '%s' lacks an operand (C4695)";
//   - every operator node has two children; a tree is at most
//     WNODE_MAX_DEPTH levels deep and parentheses nest at most that deep,
//     else "word expression nested deeper than %d levels (C4694)";
//   - a method's word limit (SELECT 12, BOOLEAN and the key matches 60,
//     SIMILAR 10, others 30) is a limit: an expression with more words fails
//     with "word expression holds more than %d words (C4696)", so no word
//     and no exclusion past it is ever lost silently;
//   - the nodes and texts live in the parser's pool until the next parse
//     or wparse_reset; record lists hung on them later do not, and the
//     evaluation releases those.
// A failed parse leaves no tree (root null, leaf count 0).
#ifndef SRC_TS2_FD_OR_WPARSE_H
#define SRC_TS2_FD_OR_WPARSE_H

#include <stdint.h>

#include "src-ts2/fd-or-wnode.h"
#include "src-ts2/qx-eva-pstack.h"
#include "src-ts2/ts2-mem-pool.h"

struct C_TABLE_HANDLE;

struct C_WORD_PARSER {
  char* msg;                 // the caller's error text buffer
  C_TABLE_HANDLE* table;
  int32_t leaf_count;        // word leaves of the last parse
  C_PARSE_STACKS stacks;
  C_SEARCH_MEMORY pool;      // token buffer, nodes and leaf texts
  T_WORD_NODE* root;         // null when the expression held nothing usable
};

void wparse_init(C_WORD_PARSER* p, char* msg, C_TABLE_HANDLE* table);
// Empties both stacks and rewinds the pool: root null, leaf count 0. The
// nodes of the last tree become invalid.
void wparse_reset(C_WORD_PARSER* p);
void wparse_free(C_WORD_PARSER* p);

// Parses `expr` for search method `method` over an index field whose two
// type words are field_type[0..1] (null: a plain field). 0, or -1 with the
// message (allocation, syntax, depth).
int parse_word_expr(C_WORD_PARSER* p, const int32_t* field_type, const char* expr, int method);

static inline T_WORD_NODE* wparse_root(C_WORD_PARSER* p) { return p->root; }
static inline int wparse_leaf_count(C_WORD_PARSER* p) { return p->leaf_count; }

// 1 when the field's type words name a line-structured text field (TEXT and
// LINE): its locations carry a line number and a position in the line.
int wparse_is_line_text(const int32_t* field_type);

// Writes a tree to standard output, one node a line, for diagnosis.
void wexpr_print_tree(const T_WORD_NODE* node, int depth);

// Token readers: each skips leading blanks, copies one token into `token`
// (room for the rest of the text and its NUL), advances *cursor and sets
// *distance (99 unless the token is "^n" or "~n"); 0 when nothing is left.
int qtok_word_token(const char** cursor, char* token, int32_t* distance);
int qtok_boolean_token(const char** cursor, char* token, int32_t* distance);
int qtok_whole_rest(const char** cursor, char* token, int32_t* distance);
// Copies the next run of non-blank characters; 0 when none is left.
int qtok_next_word(const char** cursor, char* word);

#endif
