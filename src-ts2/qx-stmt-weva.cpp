// The where evaluator; see qx-stmt-weva.h.
#include "src-ts2/qx-stmt-weva.h"

#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-gneva-merge.h"
#include "src-ts2/ts2-gneva.h"
#include "sys/sy-msg.h"

namespace {

// A leaf as a condition list over the handle's table.
int query_expression_leaf(void*, C_TABLE_HANDLE* h, char* msg, const char* text, int language, int charset,
                          const T_WHERE_KEYWORDS* keywords, C_RECORD_SET* out) {
  // Folds the evaluator's result to 0 or -1, so a positive return counts as success.
  return gneva_eval_where(h, msg, text, language, charset, keywords, out) < 0 ? -1 : 0;
}

// Works from the bottom up: each node's list is computed from the finished lists of its children.
// Leaves don't recurse, and a null node is success with nothing done.
int walk(C_WHERE_EVA* e, T_WHERE_NODE* n, const T_WHERE_KEYWORDS* keywords, int depth) {
  if (n == nullptr) return 0;
  if (depth > WHERE_MAX_DEPTH)
    return sy_msg(e->msg, "where part nested deeper than %d levels (C841563)", WHERE_MAX_DEPTH);
  if (n->type != WHERE_LEAF) {
    if (walk(e, n->left, keywords, depth + 1) < 0) return -1;
    if (walk(e, n->right, keywords, depth + 1) < 0) return -1;
  }
  // Stands in for the list of a missing child, so the set operations get an empty list instead of
  // a null pointer.
  C_RECORD_SET none;
  rset_init(&none, e->msg);
  switch (n->type) {
    case WHERE_LEAF:
      return gneva_eval_leaf(e, n, keywords);
    case WHERE_AND:
      return gneva_and(e, n);
    case WHERE_OR:
      return gneva_or_lists(e->msg, n->left ? &n->left->list : &none, n->right ? &n->right->list : &none,
                            &n->list);
    case WHERE_ANDNOT:
      // The check can refuse the subtraction, so it has to come before the lists are combined.
      if (ts2ftbl_check_subtrahend(e->h, e->msg) < 0) return -1;
      gneva_andnot_lists(n->left ? &n->left->list : &none, n->right ? &n->right->list : &none, &n->list);
      return 0;
    default:
      return sy_msg(e->msg, "unknown operator %d (C6831)", (int)n->type);
  }
}

}  // namespace

void gneva_where_init(C_WHERE_EVA* e, char* msg, C_TABLE_HANDLE* h) {
  e->prepared = 0;
  e->msg = msg;
  e->h = h;
  e->language = 0;
  e->charset = 0;
  e->leaf = query_expression_leaf;
  e->leaf_context = nullptr;
  rset_init(&e->result, msg);
}

void gneva_where_set_leaf_service(C_WHERE_EVA* e, T_WHERE_LEAF_SERVICE leaf, void* context) {
  // A null service restores the built-in one, which ignores the context.
  e->leaf = leaf != nullptr ? leaf : query_expression_leaf;
  e->leaf_context = context;
}

int gneva_where_prepare(C_WHERE_EVA* e) {
  e->prepared = 1;
  return 0;
}

void gneva_where_free(C_WHERE_EVA* e) { rset_free(&e->result); }

int gneva_eval_leaf(C_WHERE_EVA* e, T_WHERE_NODE* node, const T_WHERE_KEYWORDS* keywords) {
  // Releases the list of an earlier evaluation; otherwise the assignment below would leak it.
  rset_free(&node->list);
  C_RECORD_SET out;
  rset_init(&out, e->msg);
  const int r = e->leaf(e->leaf_context, e->h, e->msg, node->text != nullptr ? node->text : "", e->language,
                        e->charset, keywords, &out);
  if (r < 0) {
    rset_free(&out);
    // Fills in a general message only when the leaf service left none, so a more exact one
    // survives.
    if (e->msg != nullptr && e->msg[0] == '\0') sy_msg(e->msg, "expression could not be evaluated.");
    return r;
  }
  // A plain struct copy hands the records over to the node. The local set must not be freed after
  // this, as both would refer to the same records.
  node->list = out;
  return 0;
}

int gneva_and(C_WHERE_EVA* e, T_WHERE_NODE* node) {
  C_RECORD_SET none;
  rset_init(&none, e->msg);
  gneva_and_lists(node->left ? &node->left->list : &none, node->right ? &node->right->list : &none, &node->list);
  return 0;
}

int gneva_evaluate_tree(C_WHERE_EVA* e, T_WHERE_NODE* root, const T_WHERE_KEYWORDS* keywords, int language,
                        int charset) {
  rset_free(&e->result);
  // Stored in the evaluator because gneva_eval_leaf reads them from there; they must be set before
  // the walk.
  e->language = language;
  e->charset = charset;
  if (walk(e, root, keywords, 1) < 0) {
    // A failure halfway leaves lists in the nodes already evaluated, so the whole tree is cleared.
    where_free_lists(root);
    return -1;
  }
  if (root != nullptr) {
    e->result = root->list;
    // The records now belong to the result. Emptying the root's list keeps a later free of the
    // tree from releasing them a second time.
    rset_init(&root->list, e->msg);
  }
  return 0;
}

// Moves the result out and leaves the evaluator empty, so freeing it afterwards does not touch the
// caller's records. The old content of out is overwritten without being freed, so out should come
// in empty.
void gneva_where_take_result(C_WHERE_EVA* e, C_RECORD_SET* out) {
  *out = e->result;
  rset_init(&e->result, e->msg);
}

int gneva_where_eval_text(C_TABLE_HANDLE* h, char* msg, const char* where, int language, int charset,
                          const T_WHERE_KEYWORDS* keywords, C_RECORD_SET* out) {
  rset_init(out, msg);
  C_WHERE_PARSER parser;
  cneva_where_init(&parser, msg);
  C_WHERE_EVA eva;
  gneva_where_init(&eva, msg, h);
  gneva_where_prepare(&eva);
  // Parser and evaluator are both initialised before the first step that can fail, so the two
  // frees below fit every path. On failure out stays the empty set made at the top.
  int r = cneva_parse_where(&parser, where);
  if (r == 0) r = gneva_evaluate_tree(&eva, parser.root, keywords, language, charset);
  if (r == 0) gneva_where_take_result(&eva, out);
  gneva_where_free(&eva);
  cneva_where_free(&parser);
  return r < 0 ? -1 : 0;
}
