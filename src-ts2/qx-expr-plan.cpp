// Preparation of condition trees: range merging, methods by index type and
// the fast-select marks.
#include "src-ts2/qx-expr-plan.h"

#include <string.h>

#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-hnd.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-pars-method.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

bool is_rowid(const T_COND_NODE* n) { return strcmp(n->index, QX_ROWID_INDEX) == 0; }

// Leaves that already have two bounds are left out, because a node has room for only one op2 and
// value2; a third bound on the same index stays a separate leaf under its AND. Null is accepted,
// so merge can pass children unchecked.
bool range_leaf(const T_COND_NODE* n) {
  return n != nullptr && n->type == QXN_COND && n->range && !n->two_bounds && !n->negate;
}

bool mergeable(const T_COND_NODE* a, const T_COND_NODE* b) {
  return range_leaf(a) && range_leaf(b) && strcmp(a->index, b->index) == 0 && qxeva_opposite_bounds(a->op, b->op);
}

int too_deep(char* msg) { return sy_msg(msg, "too many search factors (C86823)"); }

// For a > 1 AND a < 5 the AND node itself turns into the leaf, with op ">" and value 1, op2 "<"
// and value2 5. Reusing the node keeps the parent's pointer to it valid.
void merge(T_COND_NODE* n) {
  if (n->type != QXN_AND) return;
  T_COND_NODE *l = n->left, *r = n->right;
  if (mergeable(l, r)) {
    *n = *l;
    n->two_bounds = 1;
    n->op2 = r->op;
    n->value2 = r->value;
    // The copied leaf must not keep children; the two old leaves just stay in their pool, and
    // their texts are still used through the merged node.
    n->left = n->right = nullptr;
    return;
  }
  if (l != nullptr && l->type == QXN_AND && mergeable(l->right, r)) {
    r->two_bounds = 1;
    r->op2 = l->right->op;
    r->value2 = l->right->value;
    // The inner AND drops out: its left side moves up, and its right leaf lives on as the second
    // bound of r.
    n->left = l->left;
  }
}

int merge_walk(char* msg, T_COND_NODE* n, int depth) {
  if (n == nullptr) return 0;
  if (depth > QX_MAX_DEPTH) return too_deep(msg);
  if (n->type != QXN_COND) {
    if (merge_walk(msg, n->left, depth + 1) < 0 || merge_walk(msg, n->right, depth + 1) < 0) return -1;
    merge(n);
  }
  return 0;
}

struct Marker {
  char* msg;
  C_TABLE_HANDLE* h;
  const C_TABLE_SCHEMA* schema;
  C_SEARCH_CONTEXT* ctx;

  bool field_free(int32_t f) const {
    if (ctx == nullptr) return true;
    for (int i = 0; i < ctx->match_field_count && i < 8; i++)
      if (ctx->match_fields[i] == f) return false;
    // A field with a weight of 0 or less counts as unweighted.
    return ts2ftbl_field_weight(ctx, f) <= 0;
  }
  bool fast(const T_COND_NODE* n) const {
    if (schema == nullptr || n->method != SM_SELECT || n->negate || is_rowid(n)) return false;
    int32_t fields[MAX_N_INDEX_FIELD];
    int count = 0;
    // A failed lookup only means no mark, not an error. An index without fields must be refused
    // here, since the loop below would pass it without testing anything.
    if (ftbl_get_index_field_schema(schema, n->index, fields, &count) != 0 || count <= 0) return false;
    for (int i = 0; i < count; i++)
      if (!field_free(fields[i])) return false;
    return true;
  }
  int walk(T_COND_NODE* n, int depth) {
    if (depth > QX_MAX_DEPTH) return too_deep(msg);
    if (n->type != QXN_COND) {
      int r = walk(n->left, depth + 1);
      if (r == 0) r = walk(n->right, depth + 1);
      if (r != 0) return r;
      // Both children are read without a null test, so each inner node needs two, as the parser
      // builds them. They must be walked first for their marks to be final.
      n->fast_select = n->left->fast_select && n->right->fast_select;
      return 0;
    }
    // Leaves that are already SELECT skip the lookup, so an unknown index in one of them does not
    // fail here.
    if (n->method != SM_SELECT && !is_rowid(n) && schema != nullptr) {
      T_FIELD_TYPE type = {0, 0};
      int r = ftbl_get_index_type(schema, n->index, &type);
      if (r != 0) {
        char b[64];
        sy_msg(msg, "cannot get index field type for '%s' (C4791)", sy_shorten_name(b, sizeof b, n->index));
        return r;
      }
      if ((type.flags & (FT_TEXT | FT_IMAGE | FT_AUDIO)) == 0) n->method = SM_SELECT;
    }
    // Comes after the method is settled: an EXACT leaf on a key index has just become SELECT and
    // can now be marked.
    n->fast_select = fast(n);
    return 0;
  }
};

}  // namespace

int qxeva_opposite_bounds(const char* op1, const char* op2) {
  if (op1 == nullptr || op2 == nullptr) return 0;
  return (op1[0] == '<' && op2[0] == '>') || (op1[0] == '>' && op2[0] == '<');
}

void qxeva_planner_init(C_QUERY_PLANNER* p, char* msg, C_TABLE_HANDLE* table) {
  p->msg = msg;
  p->table = table;
  p->root = nullptr;
}

void qxeva_planner_free(C_QUERY_PLANNER* p) { p->root = nullptr; }

int qxeva_prepare(C_QUERY_PLANNER* p, char* msg, T_COND_NODE* root) {
  // The root is set again only at the end, so after a failure it is null, though the tree may
  // already be partly merged.
  p->root = nullptr;
  if (root == nullptr) return 0;
  if (merge_walk(msg, root, 1) < 0) return -1;
  Marker m{msg, p->table, nullptr, nullptr};
  if (p->table != nullptr && p->table->table != nullptr) {
    m.schema = ftbl_schema(p->table->table);
    m.ctx = ts2ftbl_context(p->table);
  }
  // Merging has to come first, so that the marks are set on the nodes that remain.
  int r = m.walk(root, 1);
  if (r != 0) return r;
  p->root = root;
  return 0;
}
