// Any bytes as a query expression, and as one condition: the parser builds
// a well-formed tree no deeper than its cap or answers a message, and its
// preparation keeps the tree well-formed; nothing is read out of bounds,
// overflowed or leaked. The input is cut at 64 KiB, and every parse is
// bounded by its text: one pass over the tokens, nesting and depth capped.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "src-ts2/qx-expr-parse.h"
#include "src-ts2/qx-expr-plan.h"
#include "sys/sy-msg.h"

namespace {

// Depth of a well-formed tree, or -1.
int check(const T_COND_NODE* n, int depth) {
  if (depth > QX_MAX_DEPTH) return -1;
  if (n->type == QXN_COND) {
    if (n->left || n->right || !n->index || !n->op || !n->value) return -1;
    if (n->two_bounds && (!n->op2 || !n->value2 || !qxeva_opposite_bounds(n->op, n->op2))) return -1;
    return depth;
  }
  if (n->type != QXN_AND && n->type != QXN_OR && n->type != QXN_ANDNOT) return -1;
  if (!n->left || !n->right) return -1;
  int a = check(n->left, depth + 1), b = check(n->right, depth + 1);
  return a < 0 || b < 0 ? -1 : (a > b ? a : b);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) size = 65536;
  std::string text((const char*)data, size);
  text = text.c_str();  // up to the first NUL, as the kernel reads it
  char msg[SY_MSG_SIZE] = "";
  C_QUERY_PARSER p;
  qxeva_parser_init(&p, msg, nullptr);
  if (parse_search_expr(&p, text.c_str()) == 0) {
    if (p.root != nullptr && check(p.root, 1) < 0) abort();
    C_QUERY_PLANNER planner;
    qxeva_planner_init(&planner, msg, nullptr);
    if (qxeva_prepare(&planner, msg, p.root) != 0) abort();
    if (planner.root != nullptr && check(planner.root, 1) < 0) abort();
    qxeva_planner_free(&planner);
  } else if (msg[0] == 0 || p.root != nullptr || strlen(msg) >= 200) {
    abort();
  }
  int size_needed = (int)text.size() + 1;
  std::string index(size_needed, 0), op(size_needed, 0), value(size_needed, 0);
  int32_t range = 0, kind = 0, method = 0;
  uint32_t options = 0;
  msg[0] = 0;
  if (parse_search_condition(&p, index.data(), op.data(), &range, value.data(), &kind, &method, &options,
                             text.c_str(), size_needed) != 0 &&
      msg[0] == 0)
    abort();
  qxeva_parser_free(&p);
  return 0;
}
