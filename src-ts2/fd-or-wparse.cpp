// Word-expression parser; see fd-or-wparse.h.
#include "src-ts2/fd-or-wparse.h"

#include <stdio.h>
#include <string.h>

#include "src-ts/ts-ftbl0-types.h"
#include "sys/sy-msg.h"

namespace {

// Search methods the parser tells apart.
constexpr int kBoolean = 9;
constexpr int kSelect = 10;
constexpr int kSimilar = 11;
constexpr int kExact = 19;
constexpr int kSubKeyMatch = 20;
constexpr int kSuperKeyMatch = 21;
constexpr int kQuadraPartKeyMatch = 25;

// The key matches but PROXKEYMATCH write boolean expressions.
inline int parsed_as_boolean(int method) {
  return method == kBoolean || method == kSubKeyMatch || method == kSuperKeyMatch ||
         (method > kSuperKeyMatch + 1 && method <= kQuadraPartKeyMatch);
}

int word_limit(int method) {
  if (method == kSelect) return 12;
  if (parsed_as_boolean(method)) return 60;
  if (method == kSimilar) return 10;
  return 30;
}

// Classes of a token beyond the node type bits.
constexpr int32_t kOpen = WNODE_PAREN;
constexpr int32_t kClose = 0x800000;

constexpr int32_t kBinary = WNODE_OR | WNODE_AND | WNODE_ANDNOT | WNODE_NEAR | WNODE_WITHIN;

inline int is_digits(const char* s) {
  if (*s == '\0') return 0;
  for (; *s != '\0'; s++)
    if (*s < '0' || *s > '9') return 0;
  return 1;
}

// The class of a token by its first character. A word-list token names an
// operator only when it is the operator alone ("^" and "~" with nothing but
// digits after them): there a token is a whole blank-separated word, and
// "(c" or "&c" are words a user wrote, not an operator that drops c.
int32_t classify(const char* token, int exact) {
  const char c = token[0];
  int32_t kind = 0;
  switch (c) {
    case '!': kind = WNODE_ANDNOT; break;
    case '^': kind = WNODE_NEAR; break;
    case '~': kind = WNODE_WITHIN; break;
    case '&': kind = WNODE_AND; break;
    case '|': kind = WNODE_OR; break;
    case '(': kind = kOpen; break;
    case ')': kind = kClose; break;
    default: return 0;
  }
  if (exact && token[1] != '\0' && !((c == '^' || c == '~') && is_digits(token + 1))) return 0;
  return kind;
}

// Operators that a token of this type reduces before it is pushed.
int32_t reduces(int32_t type) {
  if (type & WNODE_ANDNOT) return WNODE_ANDNOT;
  if (type & WNODE_NEAR) return WNODE_ANDNOT | WNODE_NEAR;
  if (type & WNODE_WITHIN) return WNODE_ANDNOT | WNODE_NEAR | WNODE_WITHIN;
  if (type & WNODE_AND) return WNODE_ANDNOT | WNODE_NEAR | WNODE_WITHIN | WNODE_AND;
  return kBinary;
}

void op_text(int32_t type, char* out, size_t size) {
  if (type & WNODE_NEAR)
    snprintf(out, size, "^%d", (int)(type & WNODE_DISTANCE_MASK));
  else if (type & WNODE_WITHIN)
    snprintf(out, size, "~%d", (int)(type & WNODE_DISTANCE_MASK));
  else
    snprintf(out, size, "%s", (type & WNODE_ANDNOT) ? "!" : (type & WNODE_AND) ? "&" : "|");
}

int lacks_operand(C_WORD_PARSER* p, int32_t type) {
  char t[16];
  op_text(type, t, sizeof t);
  return sy_msg(p->msg, "syntax error in word expression: '%s' lacks an operand (C4695)", t);
}

int too_deep(C_WORD_PARSER* p) {
  return sy_msg(p->msg, "word expression nested deeper than %d levels (C4694)", WNODE_MAX_DEPTH);
}

T_WORD_NODE* new_node(C_WORD_PARSER* p, int32_t type) {
  T_WORD_NODE* n = (T_WORD_NODE*)smem_alloc(&p->pool, (int64_t)sizeof(T_WORD_NODE));
  if (n == nullptr) {
    sy_msg(p->msg, "cannot allocate a node (C4692)");
    return nullptr;
  }
  memset(n, 0, sizeof(*n));
  n->type = type;
  return n;
}

// Pops operators of `set` (stopping at anything else, a parenthesis, or the
// bottom) and pushes a node for each over the two operands below.
int reduce(C_WORD_PARSER* p, int32_t set) {
  C_PARSE_STACKS* s = &p->stacks;
  while (s->op_count > 0) {
    const int32_t op = pstack_top_op(s);
    if ((op & kOpen) || !(op & set)) break;
    pstack_pop_op(s);
    if (s->operand_count < 2) return lacks_operand(p, op);
    int32_t dr = 0, dl = 0;
    T_WORD_NODE* right = (T_WORD_NODE*)pstack_pop_operand(s, &dr);
    T_WORD_NODE* left = (T_WORD_NODE*)pstack_pop_operand(s, &dl);
    const int32_t depth = 1 + (dl > dr ? dl : dr);
    if (depth > WNODE_MAX_DEPTH) return too_deep(p);
    T_WORD_NODE* n = new_node(p, op);
    if (n == nullptr) return -1;
    n->left = left;
    n->right = right;
    if (pstack_push_operand(s, n, depth) != 0) return -1;
  }
  return 0;
}

int push_operator(C_WORD_PARSER* p, int32_t type) {
  if (reduce(p, reduces(type)) != 0) return -1;
  return pstack_push_op(&p->stacks, type);
}

// A leaf of the token's text; for the methods whose words carry markers,
// the leading grade and repeat markers (either order) move into the node.
T_WORD_NODE* new_leaf(C_WORD_PARSER* p, const char* text, int markers) {
  T_WORD_NODE* n = new_node(p, WNODE_WORD);
  if (n == nullptr) return nullptr;
  if (markers) {
    for (int pass = 0; pass < 2; pass++) {
      const char* t = text;
      if (t[0] == ':' && t[1] >= '0' && t[1] <= '9' && t[2] == ':') {
        n->grade = t[1] - '0';
        text += 3;
      } else if (t[0] == ':' && t[1] >= '0' && t[1] <= '9' && t[2] == ';') {
        n->repeat = t[1] - '0';
        text += 3;
      }
    }
  }
  const size_t len = strlen(text);
  n->text = (char*)smem_alloc(&p->pool, (int64_t)len + 1);
  if (n->text == nullptr) {
    sy_msg(p->msg, "cannot allocate %d bytes (C4693)", (int)len + 1);
    return nullptr;
  }
  memcpy(n->text, text, len + 1);
  return n;
}

int is_star(const T_WORD_NODE* n) {
  return n != nullptr && (n->type & WNODE_WORD) && strcmp(n->text, "*") == 0;
}

// Removes "*" leaves: an operator with a "*" child stands for its other
// child. Both subtrees are pruned; the depth is bounded by the parse.
T_WORD_NODE* prune_stars(T_WORD_NODE* n) {
  if (n == nullptr || (n->type & WNODE_WORD)) return n;
  n->left = prune_stars(n->left);
  n->right = prune_stars(n->right);
  if (is_star(n->left)) return n->right;
  if (is_star(n->right)) return n->left;
  return n;
}

int parse_tokens(C_WORD_PARSER* p, const int32_t* field_type, const char* expr, int method) {
  const size_t len = strlen(expr);
  char* token = (char*)smem_alloc(&p->pool, (int64_t)len + 1);
  if (token == nullptr) return -1;
  const int boolean = parsed_as_boolean(method);
  const int select = method == kSelect;
  const int line_text = wparse_is_line_text(field_type);
  const int limit = word_limit(method);
  int (*next)(const char**, char*, int32_t*) =
      select ? qtok_whole_rest : boolean ? qtok_boolean_token : qtok_word_token;

  C_PARSE_STACKS* s = &p->stacks;
  const char* cursor = expr;
  int32_t distance = 0;
  int expect_operand = 1;
  int32_t last = 0;  // class of the previous token, 0 at the start
  int nesting = 0;
  while (next(&cursor, token, &distance)) {
    int32_t kind = select ? 0 : classify(token, !boolean);
    // In a line-structured field both words of an AND must stand in one line.
    if (kind == WNODE_AND && line_text && token[0] == '&') {
      kind = WNODE_NEAR;
      distance = WNODE_DISTANCE_UNLIMITED;
    }
    if (kind & kBinary) {
      int32_t type = kind;
      if (kind & (WNODE_NEAR | WNODE_WITHIN)) type |= distance & WNODE_DISTANCE_MASK;
      if (expect_operand) return lacks_operand(p, type);
      if (push_operator(p, type) != 0) return -1;
      expect_operand = 1;
      last = type;
      continue;
    }
    if (kind == kClose) {
      if (expect_operand && last == kOpen)
        return sy_msg(p->msg, "syntax error in word expression: empty parentheses (C4695)");
      if (expect_operand && last != 0) return lacks_operand(p, last);
      if (expect_operand) continue;  // a stray ")" before anything: nothing to close
      if (reduce(p, kBinary) != 0) return -1;
      if (s->op_count > 0 && (pstack_top_op(s) & kOpen)) {
        pstack_pop_op(s);
        nesting--;
      }
      last = kClose;
      continue;
    }
    // A word or "(" right after an operand: the implied AND.
    if (!expect_operand && push_operator(p, WNODE_AND) != 0) return -1;
    if (kind == kOpen) {
      if (++nesting > WNODE_MAX_DEPTH) return too_deep(p);
      if (pstack_push_op(s, kOpen) != 0) return -1;
      expect_operand = 1;
      last = kOpen;
      continue;
    }
    // Past the method's limit the expression fails whole: ending it there
    // would silently drop its later words, exclusions among them.
    if (p->leaf_count >= limit)
      return sy_msg(p->msg, "word expression holds more than %d words (C4696)", limit);
    T_WORD_NODE* leaf = new_leaf(p, token, !boolean && !select);
    if (leaf == nullptr || pstack_push_operand(s, leaf, 1) != 0) return -1;
    expect_operand = 0;
    last = WNODE_WORD;
    ++p->leaf_count;
  }
  if (expect_operand) {
    // Only parentheses may be left open without an operand after them.
    for (int32_t i = s->op_count - 1; i >= 0; i--)
      if (!(s->ops[i] & kOpen)) return lacks_operand(p, s->ops[i]);
  }
  // Unclosed parentheses close at the end.
  while (s->op_count > 0) {
    if (pstack_top_op(s) & kOpen) {
      pstack_pop_op(s);
      continue;
    }
    if (reduce(p, kBinary) != 0) return -1;
  }
  int32_t depth = 0;
  p->root = s->operand_count == 1 ? (T_WORD_NODE*)pstack_pop_operand(s, &depth) : nullptr;
  if (s->operand_count > 0) return sy_msg(p->msg, "word expression left operands unjoined (C4695)");
  if (boolean) {
    p->root = prune_stars(p->root);
    if (is_star(p->root)) p->root = nullptr;
  }
  return 0;
}

}  // namespace

int wparse_is_line_text(const int32_t* field_type) {
  if (field_type == nullptr) return 0;
  const uint32_t t = (uint32_t)field_type[0];
  return (t & FT_TEXT) && (t & FT_LINE) ? 1 : 0;
}

void wparse_init(C_WORD_PARSER* p, char* msg, C_TABLE_HANDLE* table) {
  p->msg = msg;
  p->table = table;
  p->leaf_count = 0;
  pstack_init(&p->stacks, msg);
  smem_init(&p->pool, msg);
  p->root = nullptr;
}

void wparse_reset(C_WORD_PARSER* p) {
  pstack_reset(&p->stacks);
  smem_reset(&p->pool);
  p->root = nullptr;
  p->leaf_count = 0;
}

void wparse_free(C_WORD_PARSER* p) {
  pstack_free(&p->stacks);
  smem_free(&p->pool);
  p->root = nullptr;
  p->leaf_count = 0;
}

int parse_word_expr(C_WORD_PARSER* p, const int32_t* field_type, const char* expr, int method) {
  wparse_reset(p);
  if (expr == nullptr) expr = "";
  int status = 0;
  if (method == kExact) {
    T_WORD_NODE* leaf = new_leaf(p, expr, 0);
    if (leaf == nullptr) {
      status = -1;
    } else {
      p->root = leaf;
      p->leaf_count = 1;
    }
  } else {
    status = parse_tokens(p, field_type, expr, method);
  }
  if (status != 0) {
    // A half-built tree is no tree.
    pstack_reset(&p->stacks);
    p->root = nullptr;
    p->leaf_count = 0;
    return -1;
  }
  return 0;
}

void wexpr_print_tree(const T_WORD_NODE* node, int depth) {
  if (node == nullptr || depth > WNODE_MAX_DEPTH) return;
  for (int i = 0; i < depth; i++) fputs(i == 0 ? "+" : "-+", stdout);
  const int32_t t = node->type;
  if (t & WNODE_AND)
    printf("AND(%d)\n", depth);
  else if (t & WNODE_OR)
    printf("OR(%d)\n", depth);
  else if (t & WNODE_ANDNOT)
    printf("ANDNOT(%d)\n", depth);
  else if (t & WNODE_NEAR)
    printf("NEAR[%d](%d)\n", (int)(t & WNODE_DISTANCE_MASK), depth);
  else if (t & WNODE_WITHIN)
    printf("WITHIN[%d](%d)\n", (int)(t & WNODE_DISTANCE_MASK), depth);
  else
    printf("%s(%d)\n", node->text != nullptr ? node->text : "", depth);
  wexpr_print_tree(node->left, depth + 1);
  wexpr_print_tree(node->right, depth + 1);
}
