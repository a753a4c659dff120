// C_QUERY_PLANNER: settles a parsed condition tree (qx-expr-node.h) for the
// table evaluator.
//
// Preparation changes the tree in place, children before their parent:
// - range merging: a lower and an upper bound on the same index joined by
//   AND become one leaf with two bounds, a AND b where both are such
//   leaves, and (x AND a) AND b, which becomes x AND b with a as b's second
//   bound. Two bounds that point the same way stay an AND: each must hold,
//   and one leaf cannot say so;
// - methods: a leaf whose index is neither TEXT, IMAGE nor AUDIO is a
//   SELECT (a key condition), whatever method it was parsed with;
// - fast-select marks: a SELECT leaf that is not negated and whose index
//   fields are neither in the search's $MATCHFIELD list nor weighted by
//   WEIGHT BY is marked, and so is an inner node both of whose children are
//   marked; a $ROWID leaf is never marked.
// The walks are recursive and refuse a tree deeper than QX_MAX_DEPTH with
// "too many search factors (C86823)", whatever built it.
#ifndef SRC_TS2_QX_EXPR_PLAN_H
#define SRC_TS2_QX_EXPR_PLAN_H

#include "src-ts2/qx-expr-node.h"

struct C_TABLE_HANDLE;

struct C_QUERY_PLANNER {
  char* msg;
  C_TABLE_HANDLE* table;  // may be null: every index counts as TEXT, no marks
  T_COND_NODE* root;      // the prepared root
};

void qxeva_planner_init(C_QUERY_PLANNER* p, char* msg, C_TABLE_HANDLE* table);
void qxeva_planner_free(C_QUERY_PLANNER* p);
// 0 with the prepared root in p->root (the same node, possibly merged), -1
// with the message, or the nonzero code of a failed index type lookup
// ("cannot get index field type for '%s' (C4791)"). A null root is
// prepared as null.
int qxeva_prepare(C_QUERY_PLANNER* p, char* msg, T_COND_NODE* root);

// 1 when the two operators bound a range from opposite sides ("<" or "<="
// against ">" or ">="), else 0.
int qxeva_opposite_bounds(const char* op1, const char* op2);

#endif
