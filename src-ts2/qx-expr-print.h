// Diagnostic listings of condition trees, one line per node in pre-order,
// each line led by "+" at the root's level and one "-" more per level
// below it. No search path calls them. The walks stop at QX_MAX_DEPTH
// levels (a deeper part is listed as "...").
#ifndef SRC_TS2_QX_EXPR_PRINT_H
#define SRC_TS2_QX_EXPR_PRINT_H

#include <stdio.h>

#include "src-ts2/qx-expr-node.h"

// A parsed tree: "AND(%d)", "OR(%d)", "ANDNOT(%d)" with the level, or
// "(%d)[%s %s %s](%d)" with the level, index, operator, value and the NOT
// LIKE flag.
void qxeva_print_tree(FILE* out, const T_COND_NODE* root);
// A prepared tree the same way, "SB" after each node marked for the fast
// select: "AND(%d) %s", ..., "(%d) [%s %s '%s'] %s (%d)".
void qxeva_print_prepared_tree(FILE* out, const T_COND_NODE* root);

#endif
