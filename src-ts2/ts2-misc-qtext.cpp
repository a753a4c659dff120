/*
 * Reads query text with plain pointer scans that allocate nothing. The scanner finds a token's
 * span, copies it into the caller's buffer and only then moves its position, so an overlong token
 * can be read again with a larger buffer. The group skipper steps over quotations and nested
 * parentheses as units and gives up when one is not closed. Cutting a field condition does not use
 * the scanner: it finds name, operator and value in turn, writes NULs into the caller's text and
 * hands out its results only when all parts were accepted.
 */
#include "src-ts2/ts2-misc-qtext.h"

#include <string.h>
#include <strings.h>

#include "sys/sy-msg.h"

namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* skip_white(const char* p) {
  while (white(*p)) p++;
  return p;
}

// The characters that are tokens by themselves.
bool single(char c) { return c != 0 && strchr("!&()<=>^|~", c) != nullptr; }

// The end of the token at p (not at the text's end), or null for an
// unclosed quotation.
const char* token_end(const char* p) {
  // Looking at p[1] is allowed because *p is not NUL. "<=5" gives "<=", while "=<" gives "="
  // first.
  if (single(*p)) return (*p == '!' || *p == '<' || *p == '>') && p[1] == '=' ? p + 2 : p + 1;
  if (*p == '\'') return qtext_skip_quoted(p);
  if (*p == ';') return p + 1;
  // The first character is neither blank, special nor NUL here, so a word is never empty and the
  // reader always advances.
  const char* e = p;
  while (*e != 0 && !white(*e) && !single(*e) && *e != '\'' && *e != ';') e++;
  return e;
}

}  // namespace

const char* qtext_skip_quoted(const char* p) {
  if (p == nullptr || *p != '\'') return nullptr;
  for (const char* q = p + 1; *q != 0; q++) {
    if (*q == '\\') {
      // Stepping over a backslash at the very end would put q on the NUL, and the loop's own step
      // would then pass it.
      if (q[1] == 0) return nullptr;
      q++;
    } else if (*q == '\'') {
      return q + 1;
    }
  }
  return nullptr;
}

const char* qtext_skip_group(const char* p, char open, char close) {
  if (p == nullptr || *p != open) return nullptr;
  int depth = 0;
  const char* q = p;
  while (*q != 0) {
    // With "(" as the opening bracket, nesting is counted by depth below; for other brackets a
    // parenthesised group is skipped by recursion, so a closing bracket inside it does not count.
    if (*q == '\'' || (*q == '(' && open != '(')) {
      q = *q == '\'' ? qtext_skip_quoted(q) : qtext_skip_group(q, '(', ')');
      if (q == nullptr) return nullptr;
      continue;
    }
    if (*q == open) depth++;
    // For "(a(b))" depth goes 1, 2, 1, 0, and the result points after the last ")".
    if (*q == close && --depth == 0) return q + 1;
    q++;
  }
  return nullptr;
}

const char* qtext_skip_parens(const char* p) { return qtext_skip_group(p, '(', ')'); }

void qscan_init(C_QUERY_SCANNER* s, char* msg) {
  s->text = "";
  s->pos = s->text;
  s->msg = msg;
}

void qscan_set_text(C_QUERY_SCANNER* s, const char* text) {
  s->text = text != nullptr ? text : "";
  s->pos = s->text;
}

int qscan_token_span(const C_QUERY_SCANNER* s, const char** start, const char** end) {
  const char* p = skip_white(s->pos);
  const char* e = *p != 0 ? token_end(p) : nullptr;
  if (e == nullptr) return 0;
  *start = p;
  *end = e;
  return 1;
}

int qscan_next_token(C_QUERY_SCANNER* s, char* buffer, int size) {
  if (size > 0) buffer[0] = 0;
  const char *p = nullptr, *e = nullptr;
  if (!qscan_token_span(s, &p, &e)) {
    // Moves to the NUL, also past an unclosed quotation, so that further calls keep returning 0.
    s->pos += strlen(s->pos);
    return 0;
  }
  int64_t n = e - p;
  // The NUL needs room too: the token "<=" fits a buffer of 3 bytes but not one of 2.
  if (n + 1 > size) {
    if (s->msg != nullptr) sy_msg(s->msg, "query token too long (%lld bytes, at most %d).", (long long)n, size - 1);
    return -1;
  }
  memcpy(buffer, p, (size_t)n);
  buffer[n] = 0;
  s->pos = e;
  return 1;
}

int ts2misc_operator_code(char* msg, int* op, const char* text) {
  static const struct {
    const char* text;
    int code;
    bool word;
  } kOps[] = {{"=", QOP_EQ, false},   {"<", QOP_LT, false},      {">", QOP_GT, false},
              {"<=", QOP_LE, false},  {">=", QOP_GE, false},     {"like", QOP_LIKE, true},
              {"not like", QOP_NOT_LIKE, true}};
  if (text == nullptr) text = "";
  for (const auto& o : kOps) {
    // Whole texts are compared, so the order of the table does not matter and "<" cannot match
    // "<=".
    if (o.word ? strcasecmp(text, o.text) == 0 : strcmp(text, o.text) == 0) {
      *op = o.code;
      return 0;
    }
  }
  return sy_msg(msg, "unknown field operator '%s'\n", text);
}

namespace {

// Reads the operator text at p into op (QTEXT_OPERATOR_SIZE bytes); *end
// gets where it stops. 0 or -1.
int read_operator(char* msg, const char* p, char* op, const char** end) {
  // START has read nothing yet; the two AFTER states follow "not" and "<" or ">"; NOT_BLANKS means
  // the one blank after "not" has been stored.
  enum { START, AFTER_NOT, AFTER_LT_GT, NOT_BLANKS };
  int state = START, n = 0;
  op[0] = 0;
  // Appends text; false when the operator would not fit.
  auto add = [&](const char* t) {
    size_t k = strlen(t);
    // Counts the NUL, so op stays terminated after each append; a refused append leaves it
    // unchanged.
    if (n + k + 1 > QTEXT_OPERATOR_SIZE) return false;
    memcpy(op + n, t, k + 1);
    n += (int)k;
    return true;
  };
  const char* too_long = "operator text too long (at most %d characters).";
  for (;;) {
    char c = *p;
    if (white(c)) {
      // A run of blanks after "not" is stored as a single one, which makes "NOT   like" match the
      // table's "not like". In other states a blank ends the operator.
      if (state == AFTER_NOT) {
        if (!add(" ")) return sy_msg(msg, too_long, QTEXT_OPERATOR_SIZE - 1);
        state = NOT_BLANKS;
      } else if (state != NOT_BLANKS) {
        break;
      }
      p++;
    } else if (c == '=') {
      // Joins "<" and "=" only when they are adjacent; in "a < = 5" the operator is "<" and the
      // "=" is left to the value.
      if (state == START || state == AFTER_LT_GT) {
        add("=");
        p++;
      }
      break;
    } else if (c == '<' || c == '>') {
      // A second angle bracket is refused, so "<>" fails at its ">" with C6120.
      if (state != START) return sy_msg(msg, c == '<' ? "illegal operator (C6119)" : "illegal operator (C6120)");
      add(c == '<' ? "<" : ">");
      state = AFTER_LT_GT;
      p++;
    } else if (c == 'l' || c == 'L') {
      if (strncasecmp(p, "like", 4) != 0) return sy_msg(msg, "not an operator (C6122)");
      if (!add("like")) return sy_msg(msg, too_long, QTEXT_OPERATOR_SIZE - 1);
      p += 4;
      break;
    } else if (c == 'n' || c == 'N') {
      if (strncasecmp(p, "not", 3) != 0) return sy_msg(msg, "not an operator (C6123)");
      if (!add("not")) return sy_msg(msg, too_long, QTEXT_OPERATOR_SIZE - 1);
      state = AFTER_NOT;
      p += 3;
    } else {
      // Any other character starts the value. If nothing was read before it, op is empty and the
      // caller reports the missing operator.
      break;
    }
  }
  *end = p;
  return 0;
}

}  // namespace

int ts2misc_parse_field_condition(char* msg, char** index, int* op, char** value, char* text) {
  char* p = text;
  while (white(*p)) p++;
  char* name = p;
  while (*p != 0 && *p != '=' && *p != '<' && *p != '>' && !white(*p)) p++;
  if (p == name) return sy_msg(msg, "cannot find index name (C6118)");
  // The NUL cannot be written yet: in "a=5" this position holds the operator itself, which must be
  // read first.
  char* name_end = p;
  while (white(*p)) p++;
  char op_text[QTEXT_OPERATOR_SIZE];
  const char* after = nullptr;
  if (read_operator(msg, p, op_text, &after) < 0) return -1;
  if (op_text[0] == 0) return sy_msg(msg, "cannot find operator (C6124)");
  *name_end = 0;
  // read_operator returns a const pointer; its offset gives the same place in the writable text.
  p = text + (after - text);
  while (white(*p)) p++;
  char* v = p;
  if (*p == '\'') {
    const char* close = qtext_skip_quoted(p);
    if (close == nullptr) return sy_msg(msg, "cannot find ending single quote (C6125)");
    v = p + 1;
    // close lies one past the ending quote, so the quote itself becomes the NUL. In "t='x y'"
    // close is offset 7, offset 6 is overwritten, and the value is "x y" from offset 3.
    text[close - 1 - text] = 0;
  } else {
    while (*p != 0 && !white(*p)) p++;
    *p = 0;
  }
  int code = 0;
  // The outputs are set after this check only, but on failure the text has already been cut.
  if (ts2misc_operator_code(msg, &code, op_text) < 0) return -1;
  *index = name;
  *op = code;
  *value = v;
  return 0;
}
