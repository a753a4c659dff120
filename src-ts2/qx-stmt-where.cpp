// The where-part tokenizer and parser; see qx-stmt-where.h.
#include "src-ts2/qx-stmt-where.h"

#include <string.h>
#include <strings.h>

#include "src-ts2/qx-tree-balance.h"
#include "src-ts2/ts2-gneva-text.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Operator stack entries besides the node type codes.
const int32_t kOpen = 1;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* skip_blanks(const char* p) {
  while (blank(*p)) p++;
  return p;
}

// The "]" that closes the "[" at p, or null.
const char* match_bracket(const char* p) {
  int64_t depth = 0;
  while (*p) {
    if (*p == '\'') {
      if ((p = gneva_skip_quote(p)) == nullptr) return nullptr;
      continue;
    }
    if (*p == '(') {
      if ((p = gneva_skip_group(p)) == nullptr) return nullptr;
      continue;
    }
    if (*p == '[') depth++;
    if (*p == ']' && --depth == 0) return p;
    p++;
  }
  return nullptr;
}

// 1 when the "(" at p opens a group of bracketed conditions: after it and
// any further "(" and blanks comes a "[".
int opens_conditions(const char* p) {
  while (*p == '(' || blank(*p)) p++;
  return *p == '[';
}

// The operator word at p, followed by "(", "[", a blank or the end: its
// code and *length, else 0.
int32_t operator_at(const char* p, size_t* length) {
  static const struct {
    const char* word;
    int32_t code;
  } kWords[] = {{"ANDNOT", WHERE_ANDNOT}, {"AND", WHERE_AND}, {"OR", WHERE_OR}};
  for (const auto& w : kWords) {
    const size_t n = strlen(w.word);
    if (strncasecmp(p, w.word, n) != 0) continue;
    // Also before ")" and the end, where an operand is missing: the parse
    // then says so rather than taking the word for a condition.
    const char after = p[n];
    if (after == '(' || after == '[' || after == ')' || after == '\0' || blank(after)) {
      *length = n;
      return w.code;
    }
  }
  return 0;
}

const char* op_name(int32_t op) {
  switch (op) {
    case WHERE_AND: return "AND";
    case WHERE_OR: return "OR";
    case WHERE_ANDNOT: return "ANDNOT";
    default: return "(";
  }
}

int unbalanced(C_WHERE_PARSER* p) { return sy_msg(p->msg, "invalid search expression (C84156)"); }

int lacks_operand(C_WHERE_PARSER* p, int32_t op) {
  return sy_msg(p->msg, "invalid search expression: %s lacks an operand (C841561)", op_name(op));
}

int operator_missing(C_WHERE_PARSER* p, const char* before) {
  char cut[64];
  return sy_msg(p->msg, "invalid search expression: operator missing before '%s' (C841562)",
                sy_shorten_name(cut, sizeof cut, before));
}

int too_deep(C_WHERE_PARSER* p) {
  return sy_msg(p->msg, "where part nested deeper than %d levels (C841563)", WHERE_MAX_DEPTH);
}

T_WHERE_NODE* new_node(C_WHERE_PARSER* p, int32_t type) {
  T_WHERE_NODE* n = (T_WHERE_NODE*)smem_alloc(&p->pool, (int64_t)sizeof(T_WHERE_NODE));
  if (n == nullptr) return nullptr;
  memset(n, 0, sizeof *n);
  n->type = type;
  rset_init(&n->list, p->msg);
  return n;
}

// Which operators on the stack an incoming one reduces first.
int32_t reduces(int32_t op) {
  switch (op) {
    case WHERE_AND: return WHERE_AND | WHERE_ANDNOT;
    case WHERE_OR: return WHERE_AND | WHERE_ANDNOT | WHERE_OR;
    case WHERE_ANDNOT: return WHERE_ANDNOT;
    default: return WHERE_AND | WHERE_ANDNOT | WHERE_OR;
  }
}

int reduce(C_WHERE_PARSER* p, int32_t set) {
  C_PARSE_STACKS* s = &p->stacks;
  while (s->op_count > 0) {
    const int32_t op = pstack_top_op(s);
    if (op == kOpen || !(op & set)) break;
    pstack_pop_op(s);
    if (s->operand_count < 2) return lacks_operand(p, op);
    int32_t dr = 0, dl = 0;
    T_WHERE_NODE* right = (T_WHERE_NODE*)pstack_pop_operand(s, &dr);
    T_WHERE_NODE* left = (T_WHERE_NODE*)pstack_pop_operand(s, &dl);
    const int32_t depth = 1 + (dl > dr ? dl : dr);
    // AND and OR runs are balanced once the tree is whole; only ANDNOT,
    // which cannot be, is capped as it grows.
    if (op == WHERE_ANDNOT && dl + 1 > WHERE_MAX_DEPTH) return too_deep(p);
    T_WHERE_NODE* n = new_node(p, op);
    if (n == nullptr) return -1;
    n->left = left;
    n->right = right;
    if (pstack_push_operand(s, n, depth) != 0) return -1;
  }
  return 0;
}

int parse_tokens(C_WHERE_PARSER* p, const char* text) {
  const size_t length = strlen(text);
  char* token = (char*)smem_alloc(&p->pool, (int64_t)length + 64);
  if (token == nullptr) return -1;
  C_PARSE_STACKS* s = &p->stacks;
  const char* cursor = text;
  int expect_operand = 1;
  int32_t last = 0;  // kind of the previous token, 0 at the start
  int32_t nesting = 0;
  for (;;) {
    int32_t kind = 0;
    const int r = where_next_token(&cursor, token, &kind);
    if (r < 0) return unbalanced(p);
    if (r > 0) break;
    if (kind & (WHERE_AND | WHERE_OR | WHERE_ANDNOT)) {
      if (expect_operand) return lacks_operand(p, kind);
      if (reduce(p, reduces(kind)) != 0 || pstack_push_op(s, kind) != 0) return -1;
      expect_operand = 1;
    } else if (kind == WHERE_TOKEN_CLOSE) {
      if (nesting == 0) return unbalanced(p);
      if (expect_operand && last == WHERE_TOKEN_OPEN)
        return sy_msg(p->msg, "invalid search expression: empty parentheses (C841561)");
      if (expect_operand) return lacks_operand(p, last);
      if (reduce(p, reduces(0)) != 0) return -1;
      pstack_pop_op(s);  // the marker
      nesting--;
    } else if (kind == WHERE_TOKEN_OPEN) {
      if (!expect_operand) return operator_missing(p, "(");
      if (++nesting > WHERE_MAX_DEPTH) return too_deep(p);
      if (pstack_push_op(s, kOpen) != 0) return -1;
    } else {
      if (!expect_operand) return operator_missing(p, token);
      T_WHERE_NODE* leaf = new_node(p, WHERE_LEAF);
      if (leaf == nullptr) return -1;
      const size_t n = strlen(token);
      leaf->text = (char*)smem_alloc(&p->pool, (int64_t)n + 64);
      if (leaf->text == nullptr) return -1;
      memcpy(leaf->text, token, n + 1);
      if (pstack_push_operand(s, leaf, 1) != 0) return -1;
      expect_operand = 0;
    }
    last = kind;
  }
  if (last == 0) return 0;  // no token at all
  if (expect_operand) return last == WHERE_TOKEN_OPEN ? unbalanced(p) : lacks_operand(p, last);
  if (nesting > 0) return unbalanced(p);
  if (reduce(p, reduces(0)) != 0) return -1;
  int32_t depth = 0;
  T_WHERE_NODE* root = (T_WHERE_NODE*)pstack_pop_operand(s, &depth);
  // The state machine leaves exactly one operand; anything else would be
  // a condition nobody joined.
  if (root == nullptr || s->operand_count != 0 || s->op_count != 0) return unbalanced(p);
  depth = tree_balance(&root, WHERE_AND, WHERE_OR);
  if (depth < 0) return sy_msg(p->msg, "cannot allocate the stacks of a where part (C841564)");
  if (depth > WHERE_MAX_DEPTH) return too_deep(p);
  p->root = root;
  return 0;
}

}  // namespace

int where_next_token(const char** cursor, char* token, int32_t* kind) {
  *kind = 0;
  token[0] = '\0';
  const char* p = skip_blanks(*cursor);
  if (*p == '\0') {
    *cursor = p;
    return 1;
  }
  if (*p == '[') {
    const char* close = match_bracket(p);
    if (close == nullptr) return -1;
    const size_t n = (size_t)(close - p - 1);
    memcpy(token, p + 1, n);
    token[n] = '\0';
    *kind = WHERE_TOKEN_CONDITION;
    *cursor = close + 1;
    return 0;
  }
  if (*p == '(' && opens_conditions(p)) {
    memcpy(token, "(", 2);
    *kind = WHERE_TOKEN_OPEN;
    *cursor = p + 1;
    return 0;
  }
  if (*p == ')') {
    memcpy(token, ")", 2);
    *kind = WHERE_TOKEN_CLOSE;
    *cursor = p + 1;
    return 0;
  }
  size_t n = 0;
  const int32_t op = operator_at(p, &n);
  if (op != 0) {
    memcpy(token, p, n);
    token[n] = '\0';
    *kind = op;
    *cursor = p + n;
    return 0;
  }
  // The rest of the text is one condition list; trailing blanks are not
  // part of it.
  n = strlen(p);
  while (n > 0 && blank(p[n - 1])) n--;
  memcpy(token, p, n);
  token[n] = '\0';
  *kind = WHERE_TOKEN_CONDITION;
  *cursor = p + strlen(p);
  return 0;
}

void cneva_where_init(C_WHERE_PARSER* p, char* msg) {
  p->msg = msg;
  pstack_init(&p->stacks, msg);
  smem_init(&p->pool, msg);
  p->root = nullptr;
}

void cneva_where_reset(C_WHERE_PARSER* p) {
  pstack_reset(&p->stacks);
  smem_reset(&p->pool);
  p->root = nullptr;
}

void cneva_where_free(C_WHERE_PARSER* p) {
  pstack_free(&p->stacks);
  smem_free(&p->pool);
  p->root = nullptr;
}

int cneva_parse_where(C_WHERE_PARSER* p, const char* text) {
  cneva_where_reset(p);
  if (text == nullptr) return 0;
  if (p->msg != nullptr) p->msg[0] = '\0';
  if (parse_tokens(p, text) != 0) {
    cneva_where_reset(p);
    if (p->msg != nullptr && p->msg[0] == '\0') unbalanced(p);
    return -1;
  }
  return 0;
}

void where_free_lists(T_WHERE_NODE* node) {
  // Depth is bounded by the parse.
  if (node == nullptr) return;
  rset_free(&node->list);
  where_free_lists(node->left);
  where_free_lists(node->right);
}

void cneva_print_where_tree(FILE* out, const T_WHERE_NODE* node, int depth) {
  // Depth is bounded by the parse.
  if (node == nullptr) return;
  switch (node->type) {
    case WHERE_LEAF: fprintf(out, "(%d)[%s]\n", depth, node->text != nullptr ? node->text : ""); return;
    case WHERE_AND: fprintf(out, "AND(%d)\n", depth); break;
    case WHERE_OR: fprintf(out, "OR(%d)\n", depth); break;
    case WHERE_ANDNOT: fprintf(out, "ANDNOT(%d)\n", depth); break;
    default: fprintf(out, "?%d(%d)\n", (int)node->type, depth); break;
  }
  cneva_print_where_tree(out, node->left, depth + 1);
  cneva_print_where_tree(out, node->right, depth + 1);
}
