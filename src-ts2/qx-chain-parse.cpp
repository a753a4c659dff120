// The chain-list parser; see qx-chain-parse.h.
#include "src-ts2/qx-chain-parse.h"

#include <string.h>
#include <strings.h>

#include "src-ts2/ts2-misc-qtext.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Turns a chain list text into linked nodes, working from the outside in. cneva_parse_list empties
// the pool and runs parse, which splits off a part's expression, operator and keys (split_head,
// make_node) and keeps the unread table part in the node's rest. As long as the newest node has a
// rest, parse_table_part opens it and the text between its braces is split in the same way. Each
// new node goes in front of the earlier ones, so the list ends up innermost first. Nodes and texts
// live in the pool and last until the next parse or cneva_parser_free.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char* skip_blanks(const char* s) {
  while (blank(*s)) s++;
  return s;
}

// At most 63 characters of a user's text, for a message.
struct Quote {
  // Holds 63 characters and the ending NUL.
  char b[64];
  explicit Quote(const char* text) { sy_shorten_name(b, sizeof b, text != nullptr ? text : ""); }
};

// Ends a word: a blank, a quote or an operator character.
bool word_end(char c) { return c == 0 || blank(c) || c == '\'' || strchr("&|!=<>~^()", c) != nullptr; }

// The connective word w (any case) standing alone at s.
bool connective_at(const char* s, const char* w) {
  // The character after the word decides: "ORDER" is not OR, while "AND(" is AND. It is read only
  // after the n characters matched, so a short text is not overrun.
  size_t n = strlen(w);
  return strncasecmp(s, w, n) == 0 && (s[n] == 0 || blank(s[n]) || s[n] == '(');
}

// Copies n bytes from the middle of a text and adds the NUL that the later scans stop at.
char* dup(C_CHAIN_PARSER* p, const char* s, size_t n) {
  char* d = (char*)smem_alloc(&p->pool, (int64_t)n + 1);
  if (d == nullptr) return nullptr;
  memcpy(d, s, n);
  d[n] = 0;
  return d;
}

// One chain list split at its head: the bracketed (or whole) expression,
// the operator and the chain, each possibly absent.
struct Head {
  const char* expr;
  size_t expr_length;
  int32_t op;
  const char* chain;
};

int split_head(C_CHAIN_PARSER* p, const char* text, Head* h) {
  *h = {nullptr, 0, CHAIN_OP_NONE, nullptr};
  const char* s = skip_blanks(text);
  if (*s != '<') {
    // Without a leading "<" the text is wholly a chain or wholly an expression; the two occur
    // together only in the bracketed form.
    if (cneva_looks_like_chain(s))
      h->chain = s;
    else {
      h->expr = s;
      h->expr_length = strlen(s);
    }
    return 0;
  }
  // The expression ends at the first ">" outside groups and strings.
  const char* c = s + 1;
  // A ">" used as a comparison must stand in parentheses: "<(n > 3)>" holds "(n > 3)", but "<n >
  // 3>" ends after "n ".
  while (*c != 0 && *c != '>') {
    if (*c == '(') {
      c = qtext_skip_parens(c);
      if (c == nullptr) return sy_msg(p->msg, "illegal parenthesis usage");
    } else if (*c == '\'') {
      c = qtext_skip_quoted(c);
      if (c == nullptr) return sy_msg(p->msg, "illegal string value");
    } else {
      c++;
    }
  }
  if (*c != '>') return sy_msg(p->msg, "closing '>' is needed");
  // The brackets are left out: for "<a=1>" the length is 3.
  h->expr = s + 1;
  h->expr_length = (size_t)(c - (s + 1));
  c = skip_blanks(c + 1);
  const char* word = nullptr;
  if (connective_at(c, "OR")) {
    h->op = CHAIN_OP_OR;
    word = "OR";
    c += 2;
  } else if (connective_at(c, "AND")) {
    h->op = CHAIN_OP_AND;
    word = "AND";
    c += 3;
  }
  c = skip_blanks(c);
  if (*c == 0 || *c == ';') {
    // Nothing may be lost behind the expression: neither a connective
    // without its chain nor conditions after a ";".
    if (*c == ';' && *skip_blanks(c + 1) != 0)
      return sy_msg(p->msg, "text after ';' in chain expression: '%s'", Quote(c + 1).b);
    if (word != nullptr) return sy_msg(p->msg, "chain expression needed after '%s'", word);
    return 0;
  }
  // The chain is not checked here; split_keys looks for its keys and IN.
  h->chain = c;
  return 0;
}

// The keys of a chain and the table part after its IN.
int split_keys(C_CHAIN_PARSER* p, const char* chain, char** keys, const char** table_part) {
  const char* s = skip_blanks(chain);
  const char* e = nullptr;
  if (*s == '(') {
    // The first ")" ends the keys, so a key list cannot hold a nested group.
    e = strchr(s, ')');
    if (e == nullptr) return sy_msg(p->msg, "closing ')' is needed");
    e++;
  } else {
    for (e = s; *e != 0 && !blank(*e);) e++;
  }
  const char* c = skip_blanks(e);
  if (e == s || strncasecmp(c, "IN", 2) != 0) return sy_msg(p->msg, "keyword 'IN' needed in chain expression");
  // Parentheses around the keys stay in the copy, "(a, b)", whereas parse_table_part strips those
  // of a select list.
  if ((*keys = dup(p, s, (size_t)(e - s))) == nullptr) return -1;
  *table_part = skip_blanks(c + 2);
  return 0;
}

// table.{select|inner} (or volume.table.{...}), with "}" the last
// non-blank character of the text.
int parse_table_part(C_CHAIN_PARSER* p, const char* text, char** table, char** select, const char** inner,
                     size_t* inner_length) {
  const char* s = skip_blanks(text);
  const char* n = s;
  while (*n != 0 && !blank(*n) && *n != '.') n++;
  if (*n != '.') return sy_msg(p->msg, "'.' is needed after table name");
  // The character after the dot tells the two forms apart: in "people.{" it is "{", in
  // "vol.people.{" it is "p", so the scan goes on to the second dot and the name becomes
  // "vol.people".
  if (n[1] != '{') {
    // volume "." table
    n++;
    while (*n != 0 && !blank(*n) && *n != '.') n++;
    if (*n != '.') return sy_msg(p->msg, "'.' is needed after table name");
  }
  if (n[1] != '{') return sy_msg(p->msg, "'{' is needed after '.'");
  if (n == s) return sy_msg(p->msg, "table name needed in chain expression");
  if ((*table = dup(p, s, (size_t)(n - s))) == nullptr) return -1;
  const char* c = skip_blanks(n + 2);
  const char* e = nullptr;
  if (*c == '(') {
    e = strchr(c, ')');
    if (e == nullptr) return sy_msg(p->msg, "closing ')' is needed");
    *select = dup(p, c + 1, (size_t)(e - c - 1));
    c = e + 1;
  } else {
    // Without parentheses the select list is a single word, ended by a blank or the "|".
    for (e = c; *e != 0 && !blank(*e) && *e != '|';) e++;
    if (*e == 0) return sy_msg(p->msg, "condition part not exist");
    *select = dup(p, c, (size_t)(e - c));
    c = e;
  }
  if (*select == nullptr) return -1;
  c = skip_blanks(c);
  if (*c != '|') return sy_msg(p->msg, "'|' is needed");
  // A part without fields to select could feed no key: refused here rather
  // than matching nothing or everything later.
  const char* f = *select;
  while (*f == ',' || blank(*f)) f++;
  if (*f == 0) return sy_msg(p->msg, "select list of table '%s' is empty", Quote(*table).b);
  c = skip_blanks(c + 1);
  // Searching from the end finds this part's own brace even when inner parts have theirs: "f|k IN
  // u.{g|x}}" leaves "k IN u.{g|x}" as the inner text.
  const char* last = c + strlen(c);
  while (last > c && blank(last[-1])) last--;
  // The test for an empty remainder comes first, so that last[-1] does not step back over the "|".
  if (last == c || last[-1] != '}') return sy_msg(p->msg, "closing '}' is needed");
  *inner = c;
  *inner_length = (size_t)(last - 1 - c);
  return 0;
}

// A node of the list; its texts from the head split.
int make_node(C_CHAIN_PARSER* p, const Head* h, T_CHAIN_NODE** out) {
  T_CHAIN_NODE* n = (T_CHAIN_NODE*)smem_alloc(&p->pool, sizeof(T_CHAIN_NODE));
  if (n == nullptr) return -1;
  // Zeroing leaves table, select_list and next null, as the first part needs; parse fills them in
  // for the others.
  memset(n, 0, sizeof *n);
  n->op = h->op;
  if (h->expr != nullptr && (n->where = dup(p, h->expr, h->expr_length)) == nullptr) return -1;
  if (h->chain != nullptr) {
    const char* rest = nullptr;
    if (split_keys(p, h->chain, &n->keys, &rest) < 0) return -1;
    if ((n->rest = dup(p, rest, strlen(rest))) == nullptr) return -1;
  }
  *out = n;
  return 0;
}

int parse(C_CHAIN_PARSER* p, const char* text) {
  Head h;
  if (split_head(p, text, &h) < 0) return -1;
  T_CHAIN_NODE* head = nullptr;
  if (make_node(p, &h, &head) < 0) return -1;
  int parts = 1;
  // For "(author) IN people.{(name)|<country = 'KR'>}" the first node has keys "(author)" and a
  // rest. One pass then puts a node in front with table "people", select list "name" and where
  // "country = 'KR'"; it has no rest, so the loop ends.
  while (head->rest != nullptr) {
    // The current table's part counts as one, so 16 parts allow 15 table parts.
    if (++parts > CHAIN_MAX_PARTS)
      return sy_msg(p->msg, "chain expression nested deeper than %d tables", CHAIN_MAX_PARTS);
    char *table = nullptr, *select = nullptr;
    const char* inner = nullptr;
    size_t inner_length = 0;
    if (parse_table_part(p, head->rest, &table, &select, &inner, &inner_length) < 0) return -1;
    // split_head reads up to a NUL, so the inner text needs a copy that stops before the closing
    // brace.
    char* inner_text = dup(p, inner, inner_length);
    if (inner_text == nullptr) return -1;
    T_CHAIN_NODE* n = nullptr;
    if (split_head(p, inner_text, &h) < 0 || make_node(p, &h, &n) < 0) return -1;
    n->table = table;
    n->select_list = select;
    n->next = head;
    head = n;
  }
  p->head = head;
  return 0;
}

}  // namespace

void cneva_parser_init(C_CHAIN_PARSER* p, char* msg) {
  p->msg = msg;
  smem_init(&p->pool, msg);
  p->head = nullptr;
}

void cneva_parser_free(C_CHAIN_PARSER* p) {
  smem_free(&p->pool);
  p->head = nullptr;
}

int cneva_parse_list(C_CHAIN_PARSER* p, const char* text) {
  // Nodes of an earlier parse are gone from here on, even if this parse fails.
  smem_reset(&p->pool);
  p->head = nullptr;
  if (parse(p, text != nullptr ? text : "") < 0) {
    p->head = nullptr;
    // The general message fills in only where no more precise one was written.
    if (p->msg != nullptr && p->msg[0] == 0) sy_msg(p->msg, "chain expression could not be parsed");
    return -1;
  }
  return 0;
}

int cneva_looks_like_chain(const char* text) {
  if (text == nullptr) return 0;
  const char* s = skip_blanks(text);
  // An unbalanced group counts as no chain here; this test reports no error.
  if (*s == '(') {
    s = qtext_skip_parens(s);
    if (s == nullptr) return 0;
  } else {
    const char* start = s;
    while (!word_end(*s)) s++;
    if (s == start) return 0;
  }
  s = skip_blanks(s);
  // The blank after IN is required: "author IN people" passes, "author INDEX" does not.
  return strncasecmp(s, "IN", 2) == 0 && s[2] != 0 && blank(s[2]) ? 1 : 0;
}

int cneva_is_chain_list(const char* text) {
  if (text == nullptr) return 0;
  return *skip_blanks(text) == '<' || cneva_looks_like_chain(text) ? 1 : 0;
}
