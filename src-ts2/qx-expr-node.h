// T_COND_NODE: one node of a condition tree, the parsed form of a query
// expression (qx-expr-parse.h) that preparation (qx-expr-plan.h) settles
// and the table evaluator (qx-teva-eval.h) walks.
//
// A leaf (QXN_COND) is one field condition «index op value [method]
// [options]»; an inner node (QXN_OR, QXN_AND, QXN_ANDNOT) combines its two
// children. The type codes are the ones the word trees use for the same
// connectives.
//
// Invariants:
// - an inner node has both children; a leaf has neither;
// - index, op and value of a leaf are non-null NUL-terminated texts; op2
//   and value2 are set exactly when two_bounds is 1, and then op is a lower
//   bound (">" or ">=") and op2 an upper one ("<" or "<="), or the other
//   way round, on the same index: two bounds never point the same way;
// - a tree is at most QX_MAX_DEPTH levels deep (a leaf alone is 1) and
//   parentheses nest at most QX_MAX_NESTING deep; the parser refuses more
//   and every walker checks the depth again, so no walk over a tree from
//   any builder runs the stack out;
// - nodes and their texts belong to the pool of the parser (or builder)
//   that made them and are never freed one by one; the result lists
//   (count .. match_bytes) are search-heap blocks (ts2-mem-heap.h) owned by
//   the node while it holds them and released by the evaluation on every
//   path.
#ifndef SRC_TS2_QX_EXPR_NODE_H
#define SRC_TS2_QX_EXPR_NODE_H

#include <stdint.h>

#define QXN_COND 0x10000
#define QXN_OR 0x20000
#define QXN_AND 0x40000
#define QXN_ANDNOT 0x80000

#define QX_MAX_DEPTH 512
#define QX_MAX_NESTING 512

// Value kinds of a leaf (nothing downstream depends on them).
enum {
  QXV_QUOTED = 0,   // 'text', backslashes kept as written
  QXV_NUMBER = 1,   // a word that starts with a digit
  QXV_HASH = 3,     // the word after "#"
  QXV_WORD = 4,     // another admitted unquoted word (NULL, NOTNULL, ...)
  QXV_HEX = 5,      // the letters and digits after "x"
};

// The pseudo index of record ids.
#define QX_ROWID_INDEX "$ROWID"

struct T_COND_NODE {
  int32_t negate;       // written with NOT LIKE: the complement is meant
  int32_t two_bounds;   // op2 and value2 hold the second bound
  int32_t fast_select;  // the whole subtree is a select of ids only
  int32_t type;         // QXN_
  char* index;
  char* op;             // "=", "<", ">", "<=", ">=", "like"
  char* value;
  char* op2;
  char* value2;
  int32_t range;        // op holds "<" or ">"
  int32_t value_kind;   // QXV_
  int32_t method;       // SM_ (ts2-pars-method.h)
  uint32_t options;     // SO_ bits
  // The result list while the evaluation holds it.
  int32_t count;
  int32_t capacity;
  int32_t* ids;           // ascending
  uint32_t* ranks;        // or null
  int8_t* query_numbers;  // keyword slot per record, -1 none; or null
  uint8_t* match_bytes;   // $MATCHFIELD bits per record; or null
  T_COND_NODE* left;
  T_COND_NODE* right;
};

#endif
