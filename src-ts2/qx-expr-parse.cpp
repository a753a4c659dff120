// The query-expression parser: operator precedence over the parse stacks,
// one condition at a time from the condition scanner.
#include "src-ts2/qx-expr-parse.h"

#include <string.h>
#include <strings.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-hnd.h"
#include "src-ts2/qx-tree-balance.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "src-ts2/ts2-pars-method.h"
#include "src-ts2/ts2-pars-scan.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Operator codes on the operator stack; the parenthesis marker is none of
// the node types.
const int32_t kParen = 1;

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Stops at the terminating NUL at the latest, because NUL is not one of the four blanks; the
// result is then the empty tail of the text, never null.
const char* skip_blanks(const char* s) {
  while (blank(*s)) s++;
  return s;
}

// A quoted piece of user text, bounded.
struct Quote {
  // The buffer lives inside the object, so Quote(x).b is valid only until the end of the full
  // expression that creates it. That covers one sy_msg call; the pointer must not be stored.
  char b[64];
  explicit Quote(const char* text) { sy_shorten_name(b, sizeof b, text ? text : ""); }
};

// Higher binds tighter. The parenthesis marker falls to 0, below every connective, and this is
// what stops reduce_while at an open group.
int precedence(int32_t op) {
  switch (op) {
    case QXN_ANDNOT:
      return 3;
    case QXN_AND:
      return 2;
    case QXN_OR:
      return 1;
    default:
      return 0;
  }
}

const char* op_word(int32_t op) {
  return op == QXN_AND ? "AND" : op == QXN_OR ? "OR" : op == QXN_ANDNOT ? "ANDNOT" : "(";
}

// Builds the node of the connective on top of the operator stack from the
// two top operands. The caller has checked the order of the tokens, so
// both operands are there. The depth is capped once the tree is whole and
// its long runs are balanced (qx-tree-balance.h); a left-deep run of ANDNOT
// past the cap fails here already, as nothing can make it shallower.
int reduce(C_QUERY_PARSER* p) {
  int32_t op = pstack_pop_op(&p->stacks);
  if (p->stacks.operand_count < 2) return sy_msg(p->msg, "missing operand of %s", op_word(op));
  int32_t dr = 0, dl = 0;
  // The right operand was pushed last, so it comes off first. For AND and OR the order hardly
  // matters, but swapping the two would turn a ANDNOT b into b ANDNOT a.
  T_COND_NODE* right = (T_COND_NODE*)pstack_pop_operand(&p->stacks, &dr);
  T_COND_NODE* left = (T_COND_NODE*)pstack_pop_operand(&p->stacks, &dl);
  // A leaf is pushed with depth 1, so a AND b gets 2 and (a AND b) OR c gets max(2, 1) + 1 = 3.
  int32_t depth = (dl > dr ? dl : dr) + 1;
  if (op == QXN_ANDNOT && dl + 1 > QX_MAX_DEPTH) return sy_msg(p->msg, "too many search factors (C86823)");
  T_COND_NODE* n = (T_COND_NODE*)smem_alloc(&p->pool, sizeof(T_COND_NODE));
  if (n == nullptr) return -1;
  // Fields not set below, such as negate, two_bounds and fast_select, must start at 0, since the
  // planner and the listings read them.
  memset(n, 0, sizeof *n);
  n->type = op;
  n->left = left;
  n->right = right;
  return pstack_push_operand(&p->stacks, n, depth);
}

// Pops and builds every connective that binds at least as tightly as op.
int reduce_while(C_QUERY_PARSER* p, int32_t op) {
  // The >= makes equal operators group from the left: in a AND b AND c the first AND is built when
  // the second arrives. In a OR b AND c the waiting OR (1) is weaker than AND (2), so it stays
  // until b AND c is built.
  while (p->stacks.op_count > 0 && precedence(pstack_top_op(&p->stacks)) >= precedence(op))
    if (reduce(p) < 0) return -1;
  return 0;
}

int32_t connective(const char* piece) {
  if (strcasecmp(piece, "AND") == 0) return QXN_AND;
  if (strcasecmp(piece, "OR") == 0) return QXN_OR;
  if (strcasecmp(piece, "ANDNOT") == 0) return QXN_ANDNOT;
  // The two-word form may have any run of blanks in between. NOT must be the end of the piece, so
  // a condition that merely begins with AND does not match.
  if (strncasecmp(piece, "AND", 3) == 0 && blank(piece[3]) && strcasecmp(skip_blanks(piece + 3), "NOT") == 0)
    return QXN_ANDNOT;
  return 0;
}

// A bare index word followed by IN starts a chain expression.
bool chain_ahead(const C_QUERY_SCANNER* s, const char* piece) {
  // A piece with a blank in it is more than a bare word, so it goes on to be parsed as an ordinary
  // condition.
  for (const char* c = piece; *c; c++)
    if (blank(*c)) return false;
  const char *a = nullptr, *e = nullptr;
  // The scanner is const here: the next token is looked at but not consumed, so a condition that
  // is no chain leaves the scan position where it was.
  if (qscan_token_span(s, &a, &e) != 1) return false;
  return e - a == 2 && strncasecmp(a, "IN", 2) == 0;
}

// A leaf from one condition piece; its texts come from the pool.
int condition_node(C_QUERY_PARSER* p, const char* piece, int32_t negate, T_COND_NODE** out) {
  *out = nullptr;
  // Each part is cut from the piece, so no part can be longer than it. The 64 spare bytes leave
  // room for the operator word "like", which can replace a one-character "=".
  int size = (int)strlen(piece) + 64;
  T_COND_NODE* n = (T_COND_NODE*)smem_alloc(&p->pool, sizeof(T_COND_NODE));
  char* index = (char*)smem_alloc(&p->pool, size);
  char* op = (char*)smem_alloc(&p->pool, size);
  char* value = (char*)smem_alloc(&p->pool, size);
  // Without its node or texts the condition would be lost: the parse
  // fails, with the pool's message.
  if (n == nullptr || index == nullptr || op == nullptr || value == nullptr) return -1;
  memset(n, 0, sizeof *n);
  n->type = QXN_COND;
  n->negate = negate;
  // Any nonzero result becomes -1 here, including a positive code from the index type lookup; the
  // message is already set by then.
  if (parse_search_condition(p, index, op, &n->range, value, &n->value_kind, &n->method, &n->options, piece, size) !=
      0)
    return -1;
  n->index = index;
  n->op = op;
  n->value = value;
  *out = n;
  return 0;
}

}  // namespace

void qxeva_parser_init(C_QUERY_PARSER* p, char* msg, C_TABLE_HANDLE* table) {
  p->msg = msg;
  p->table = table;
  pstack_init(&p->stacks, msg);
  smem_init(&p->pool, msg);
  p->root = nullptr;
  p->rest = nullptr;
}

// The root is cleared along with the pool because its nodes and texts live there; a root kept past
// this point would dangle.
void qxeva_parser_reset(C_QUERY_PARSER* p) {
  pstack_reset(&p->stacks);
  smem_reset(&p->pool);
  p->root = nullptr;
  p->rest = nullptr;
}

void qxeva_parser_free(C_QUERY_PARSER* p) {
  pstack_free(&p->stacks);
  smem_free(&p->pool);
  p->root = nullptr;
  p->rest = nullptr;
}

// Each round takes one piece from the scanner. Conditions go to the operand stack, connectives and
// "(" to the operator stack, and reduce joins them as precedence allows. On an early return the
// root is still null from the reset; the stacks may hold leftovers, which the next reset clears.
int parse_search_expr(C_QUERY_PARSER* p, const char* text) {
  qxeva_parser_reset(p);
  if (text == nullptr) return 0;
  int64_t length = (int64_t)strlen(text);
  // The limit keeps the size below within an int: 0x7fff0000 + 64 is still under 0x7fffffff.
  if (length > 0x7fff0000) return sy_msg(p->msg, "query expression too long (%lld bytes)", (long long)length);
  int size = (int)length + 64;
  char* piece = (char*)smem_alloc(&p->pool, size);
  if (piece == nullptr) return -1;
  C_QUERY_SCANNER scan;
  qscan_init(&scan, p->msg);
  qscan_set_text(&scan, text);
  // An operand is expected at the start, after a connective and after "(";
  // a connective or ")" after an operand.
  bool operand_next = true;
  int nesting = 0;
  int r = 0;
  for (;;) {
    int32_t negate = 0;
    // The position before the piece is kept because the scan moves on. It is where the rest begins
    // when the expression ends, and what the messages about parentheses quote.
    const char* at = scan.pos;
    int n = qscan_condition(&scan, piece, size, &negate);
    if (n < 0) return -1;
    if (n == 0) {
      p->rest = skip_blanks(at);
      break;
    }
    int32_t op = connective(piece);
    if (op != 0) {
      // An operand is still due at the start, after "(" and after another connective, so "AND a",
      // "(OR a)" and "a AND OR b" all fail here.
      if (operand_next) return sy_msg(p->msg, "illegal syntax before '%s'", Quote(piece).b);
      // The tighter or equal operators are built before the new one is pushed. In the other order
      // the new operator would be on top and would be reduced before its right operand exists.
      if (reduce_while(p, op) < 0 || pstack_push_op(&p->stacks, op) < 0) return -1;
      operand_next = true;
    } else if (strcmp(piece, "(") == 0) {
      if (!operand_next) return sy_msg(p->msg, "illegal syntax before '%s'", Quote(skip_blanks(at)).b);
      if (++nesting > QX_MAX_NESTING) return sy_msg(p->msg, "too many search factors (C86823)");
      // operand_next stays true: a group has to begin with an operand, just like the whole
      // expression.
      if (pstack_push_op(&p->stacks, kParen) < 0) return -1;
    } else if (strcmp(piece, ")") == 0) {
      // Also rejects the empty group "()", as nothing has followed the "(" yet.
      if (operand_next) return sy_msg(p->msg, "illegal syntax before '%s'", Quote(skip_blanks(at)).b);
      // For (a OR b AND c) the stack holds "(", OR, AND: b AND c is built first, then the OR over
      // it, and the marker ends the loop.
      while (p->stacks.op_count > 0 && pstack_top_op(&p->stacks) != kParen)
        if (reduce(p) < 0) return -1;
      // The operators ran out before a marker was met, so this ")" has no partner.
      if (p->stacks.op_count == 0) return sy_msg(p->msg, "unbalanced parenthesis in query expression");
      // Only the marker goes. The group's tree stays on the operand stack, and operand_next stays
      // false, so the group counts as a finished operand.
      pstack_pop_op(&p->stacks);
      nesting--;
    } else {
      if (!operand_next) return sy_msg(p->msg, "illegal syntax before '%s'", Quote(piece).b);
      if (chain_ahead(&scan, piece)) return sy_msg(p->msg, "chain expression not available.");
      T_COND_NODE* leaf = nullptr;
      if (condition_node(p, piece, negate, &leaf) < 0) return -1;
      if (pstack_push_operand(&p->stacks, leaf, 1) < 0) return -1;
      operand_next = false;
    }
  }
  // Tested before the hanging operand, so "(a AND" is reported as unbalanced. It also keeps
  // markers out of the final loop, where reduce would take one for a connective.
  if (nesting > 0) return sy_msg(p->msg, "unbalanced parenthesis in query expression");
  if (operand_next) {
    // Nothing at all is the empty tree; a connective left hanging is not.
    if (p->stacks.op_count == 0 && p->stacks.operand_count == 0) return 0;
    return sy_msg(p->msg, "missing operand of %s", op_word(pstack_top_op(&p->stacks)));
  }
  // What is left rises in precedence towards the top, so building from the top keeps the grouping:
  // for a OR b AND c the AND goes first.
  while (p->stacks.op_count > 0)
    if ((r = reduce(p)) < 0) return -1;
  int32_t depth = 0;
  p->root = (T_COND_NODE*)pstack_pop_operand(&p->stacks, &depth);
  // Balancing may change which node is the root, hence the address. The depth it returns replaces
  // the popped one, which described the tree before balancing.
  depth = tree_balance(&p->root, QXN_AND, QXN_OR);
  if (depth >= 0 && depth <= QX_MAX_DEPTH) return 0;
  // The balanced tree is dropped on both failures, so callers can't pick up a tree that is too
  // deep or half done.
  p->root = nullptr;
  if (depth < 0) return sy_msg(p->msg, "cannot allocate the stacks of a query expression (C86826)");
  return sy_msg(p->msg, "too many search factors (C86823)");
}

// ---- one condition ------------------------------------------------------------

namespace {

bool rowid_index(const char* index) { return strcmp(index, QX_ROWID_INDEX) == 0; }

// Unquoted words other than numbers, "#" words and "x" words.
bool admitted_word_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-' || c == '+' || c == ':';
}

bool alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The option bit of a word that begins an option keyword, in the keyword
// order; 0 for none.
uint32_t option_prefix_bit(const char* w, size_t n) {
  // The first match wins and any prefix will do: "s" gives SYNONYM, "HEX" gives HEXA, and "CL"
  // gives CL1 because it stands before CL2. A longer word such as "CL10" matches nothing.
  static const struct {
    const char* word;
    uint32_t bit;
  } kOptions[] = {{"SYNONYM", SO_SYNONYM}, {"HEXA", SO_HEXA}, {"CL1", SO_CL1}, {"CL2", SO_CL2},
                  {"CL3", SO_CL3},         {"CL4", SO_CL4},   {"CL5", SO_CL5}};
  if (n == 0) return 0;
  for (const auto& o : kOptions)
    if (strlen(o.word) >= n && strncasecmp(o.word, w, n) == 0) return o.bit;
  return 0;
}

}  // namespace

// Reads strictly from left to right: index, operator, value, an optional method word, then
// options. For "idx>=10 CL2" it yields index "idx", op ">=" with range 1, value "10" as a number,
// and the CL2 bit. The method is settled last, since it depends on the operator and the index
// type.
int parse_search_condition(C_QUERY_PARSER* p, char* index, char* op, int32_t* range, char* value,
                           int32_t* value_kind, int32_t* method, uint32_t* options, const char* text, int size) {
  index[0] = op[0] = value[0] = 0;
  *range = 0;
  *value_kind = 0;
  *options = 0;
  const C_CONF* conf = ts_conf();
  const char* set = conf != nullptr ? conf_live(conf->default_retrieval_method) : nullptr;
  const char* deflt = set != nullptr ? set : "exact";
  *method = qxeva_method_number(deflt, (int)strlen(deflt));
  // The default is resolved before the text is read, so a bad configured name fails each
  // condition, even one with its own method word.
  if (*method < 0) return sy_msg(p->msg, "unknown default retrieval method '%s' (C841963)", Quote(deflt).b);
  if (text == nullptr) text = "";
  // This one test covers the copies of index and value below: both are pieces of the text, so with
  // their NUL they fit in size bytes.
  if ((int64_t)strlen(text) + 1 > size) return sy_msg(p->msg, "query condition too long (C86825)");

  // Index name.
  const char* s = skip_blanks(text);
  size_t n = 0;
  while (s[n] && s[n] != '=' && s[n] != '<' && s[n] != '>' && !blank(s[n])) n++;
  if (n == 0) return sy_msg(p->msg, "missing index name");
  memcpy(index, s, n);
  index[n] = 0;
  s = skip_blanks(s + n);

  // Operator.
  size_t o = 0;
  // Takes "=", "<", ">", "<=", ">=" or LIKE. "=" and LIKE end the operator, while "<" and ">" go
  // round again for a possible "=". The characters must touch: in "< =" the blank ends the
  // operator and "=" is then read as the value.
  for (;;) {
    char c = *s;
    if (c == '=') {
      op[o++] = '=';
      s++;
      break;
    }
    if (c == '<' || c == '>') {
      // Refuses "<>", "><" and "<<"; only "=" may follow a first "<" or ">".
      if (o > 0) return sy_msg(p->msg, "invalid operator");
      op[o++] = c;
      *range = 1;
      s++;
      continue;
    }
    if (c == 'l' || c == 'L') {
      if (o > 0 || strncasecmp(s, "LIKE", 4) != 0) return sy_msg(p->msg, "invalid operator");
      memcpy(op + o, "like", 4);
      o += 4;
      s += 4;
      break;
    }
    break;
  }
  op[o] = 0;
  if (o == 0) return sy_msg(p->msg, "operator missing in expression (C2511)");

  // Value.
  s = skip_blanks(s);
  const char* v = s;
  size_t vn = 0;
  if (*s == '\'') {
    const char* end = qtext_skip_quoted(s);
    if (end == nullptr) return sy_msg(p->msg, "closing single quotation mark not found");
    v = s + 1;
    // end is just past the closing quote. For 'abc' it is s + 5 and v is s + 1, so vn is 3. An
    // empty '' gives 0 and fails below as a missing value.
    vn = (size_t)(end - 1 - v);
    *value_kind = QXV_QUOTED;
    s = end;
  } else if (*s == 'x') {
    // Only a lower-case x counts, and it is not kept: x4a gives the value "4a". Any letter is
    // taken, so the word "xyz" also lands here, as "yz".
    v = s + 1;
    while (alnum((unsigned char)v[vn])) vn++;
    *value_kind = QXV_HEX;
    s = v + vn;
  } else if (*s == '#') {
    v = s + 1;
    while (v[vn] && !blank(v[vn])) vn++;
    *value_kind = QXV_HASH;
    s = v + vn;
  } else if (*s >= '0' && *s <= '9') {
    while (v[vn] && !blank(v[vn])) vn++;
    *value_kind = QXV_NUMBER;
    s = v + vn;
  } else if (*s == 0) {
    return sy_msg(p->msg, "illegal syntax (use single quotation mark for literal)");
  } else {
    // A character outside the admitted set is an error rather than the end of the word, so a stray
    // quote or bracket is reported instead of being read as an option.
    while (v[vn] && !blank(v[vn])) {
      if (!admitted_word_char((unsigned char)v[vn]))
        return sy_msg(p->msg, "illegal syntax near '%c' (use single quotation mark for literal)", v[vn]);
      vn++;
    }
    *value_kind = QXV_WORD;
    s = v + vn;
  }
  if (vn == 0) return sy_msg(p->msg, "value not found (idx op val [method] [option])");
  memcpy(value, v, vn);
  value[vn] = 0;

  // Method word, then options.
  s = skip_blanks(s);
  n = 0;
  while (s[n] && !blank(s[n])) n++;
  if (n > 0) {
    // A word that is no method keyword is not consumed; the loop below reads it again as an
    // option. The method word therefore has to come directly after the value.
    int m = qxeva_method_number(s, (int)n);
    if (m >= 0) {
      *method = m;
      s = skip_blanks(s + n);
    }
  }
  while (*s) {
    n = 0;
    while (s[n] && !blank(s[n])) n++;
    uint32_t bit = option_prefix_bit(s, n);
    if (bit == 0) return sy_msg(p->msg, "unknown search option '%s' (C8491)", Quote(s).b);
    *options |= bit;
    s = skip_blanks(s + n);
  }

  // The method by the index's type and the operator.
  T_FIELD_TYPE type = {0, 0};
  // $ROWID is not looked up and keeps flags of 0, so it counts as no text, image or audio type and
  // works without a table.
  if (!rowid_index(index)) {
    if (p->table == nullptr) {
      type.flags = FT_TEXT;
    } else {
      const C_TABLE_SCHEMA* schema = p->table->table != nullptr ? ftbl_schema(p->table->table) : nullptr;
      int r = schema != nullptr ? ftbl_get_index_type(schema, index, &type) : -1;
      if (r != 0) {
        sy_msg(p->msg, "cannot get index field type for '%s' (C4791)", Quote(index).b);
        return r;
      }
    }
  }
  int like = 0;
  *method = srch_settle_method(*method, strcmp(op, "=") == 0, type.flags, options, &like);
  if (like) strcpy(op, "like");
  // The options went to srch_settle_method by address, so HEXA is tested on what it left there.
  // The value is decoded in place, and the caller gets the bytes, not the digits.
  if (*options & SO_HEXA) return qxeva_decode_hexa(p->msg, value);
  return 0;
}

namespace {

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int qxeva_decode_hexa(char* msg, char* value) {
  size_t out = 0;
  // Writing in place works because out never passes i: two digits are read for each byte written.
  // An odd digit count meets the NUL as its second digit and fails, so i never steps over the end.
  for (size_t i = 0; value[i]; i += 2) {
    int hi = nibble(value[i]);
    if (hi < 0) return sy_msg(msg, "query value is not hexa value (C8461)");
    int lo = nibble(value[i + 1]);
    if (lo < 0) return sy_msg(msg, "query value is not hexa value (C8462)");
    // "4a" gives 4 * 16 + 10 = 74.
    value[out++] = (char)(hi * 16 + lo);
  }
  value[out] = 0;
  return 0;
}
