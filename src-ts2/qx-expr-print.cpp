// Diagnostic listings of condition trees.
#include "src-ts2/qx-expr-print.h"

namespace {

const char* name(int type) {
  return type == QXN_AND ? "AND" : type == QXN_OR ? "OR" : type == QXN_ANDNOT ? "ANDNOT" : "?";
}

// Level 1 gives "+", level 3 gives "--+".
void lead(FILE* out, int level) {
  for (int i = 1; i < level; i++) fputc('-', out);
  fputc('+', out);
}

void walk(FILE* out, const T_COND_NODE* n, int level, bool prepared) {
  if (n == nullptr) return;
  lead(out, level);
  // The test comes after the lead, so the cut shows at its own level; it also bounds the
  // recursion.
  if (level > QX_MAX_DEPTH) {
    fputs("...\n", out);
    return;
  }
  // Marks are set by the planner, so the plain listing leaves them out.
  const char* sb = n->fast_select ? "SB" : "";
  if (n->type == QXN_COND) {
    if (prepared)
      fprintf(out, "(%d) [%s %s '%s'] %s (%d)\n", level, n->index, n->op, n->value, sb, n->negate);
    else
      fprintf(out, "(%d)[%s %s %s](%d)\n", level, n->index, n->op, n->value, n->negate);
    return;
  }
  if (prepared)
    fprintf(out, "%s(%d) %s\n", name(n->type), level, sb);
  else
    fprintf(out, "%s(%d)\n", name(n->type), level);
  // A null child prints no line at all, so a node with one child doesn't show which side is
  // missing.
  walk(out, n->left, level + 1, prepared);
  walk(out, n->right, level + 1, prepared);
}

}  // namespace

void qxeva_print_tree(FILE* out, const T_COND_NODE* root) { walk(out, root, 1, false); }

void qxeva_print_prepared_tree(FILE* out, const T_COND_NODE* root) { walk(out, root, 1, true); }
