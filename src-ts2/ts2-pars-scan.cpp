/*
 * Cuts query text into pieces that a condition parser can take one at a time. Both scanners work
 * from the position held in C_QUERY_SCANNER, copy one piece into the caller's buffer and move the
 * position only over what they used. qscan_condition looks ahead token by token and decides with a
 * small state machine whether the next token still belongs to the condition. qscan_where_token
 * decides from the first character that is not white space, and leaves the inside of a bracketed
 * condition untouched.
 */
#include "src-ts2/ts2-pars-scan.h"

#include <string.h>
#include <strings.h>

#include "src-ts2/ts2-pars-method.h"
#include "sys/sy-msg.h"

namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A token of the scanner: [p, e).
struct Token {
  const char* p = nullptr;
  const char* e = nullptr;
  bool is(const char* word) const {
    // The lengths must agree as well as the letters, so ORDERS is not taken for ORDER.
    size_t n = (size_t)(e - p);
    return strlen(word) == n && strncasecmp(p, word, n) == 0;
  }
  bool starts_operator() const { return strchr("&|!=<>~^", *p) != nullptr; }
  // The token as a NUL-terminated word for the keyword tests; a word
  // longer than any keyword is none.
  bool keyword_test(int (*test)(const char*)) const {
    // 31 letters are room enough: the longest keyword, ALLWORDTHRUINDEXSYN, has 19.
    char w[32];
    size_t n = (size_t)(e - p);
    if (n >= sizeof w) return false;
    memcpy(w, p, n);
    w[n] = 0;
    return test(w) != 0;
  }
};

// This only looks ahead: the scanner is passed as const, and a caller that accepts the token sets
// s->pos to its end itself.
bool next(const C_QUERY_SCANNER* s, Token* t) { return qscan_token_span(s, &t->p, &t->e) == 1; }

// Tokens that end a condition in every state after its start.
bool ends_condition(const Token& t) {
  return t.is(";") || t.is("ORDER") || t.is("(") || t.is(")") || t.is("AND") || t.is("OR");
}

// The piece under construction in the caller's buffer; its whole length
// is counted even once it no longer fits.
struct Piece {
  char* buf;
  int size;
  int64_t length = 0;
  void add(const char* p, const char* e, bool blank) {
    int64_t n = (e - p) + (blank ? 1 : 0);
    // The 1 is for the NUL. With size 8, "abc" and "=" make "abc =" (length 5); adding "xyz" needs
    // 5 + 4 + 1 = 10 bytes, so nothing is copied but the length becomes 9. From then on no later
    // token fits either, so the buffer holds no piece with a gap in it.
    if (length + n + 1 <= size) {
      if (blank) buf[length] = ' ';
      memcpy(buf + length + (blank ? 1 : 0), p, (size_t)(e - p));
      buf[length + n] = 0;
    }
    length += n;
  }
  bool overflow() const { return length + 1 > size; }
};

}  // namespace

int qscan_condition(C_QUERY_SCANNER* s, char* buffer, int size, int32_t* not_like) {
  if (not_like != nullptr) *not_like = 0;
  if (size > 0) buffer[0] = 0;
  // Kept so that a piece that turns out too long can be put back whole.
  const char* start = s->pos;
  Piece piece{buffer, size};
  Token t;
  if (!next(s, &t)) {
    s->pos += strlen(s->pos);
    return 0;
  }
  if (t.is(";") || t.is("ORDER")) return 0;
  piece.add(t.p, t.e, false);
  s->pos = t.e;
  if (t.is("AND")) {
    Token u;
    // AND NOT is given as one piece; a token other than NOT stays unread and starts the next
    // piece.
    if (next(s, &u) && u.is("NOT")) {
      piece.add(u.p, u.e, true);
      s->pos = u.e;
    }
  } else if (!t.is("(") && !t.is(")") && !t.is("OR")) {
    // The state names what was taken last. "a not like b synonym" passes through all five states
    // and gives "a  like b synonym", 17 bytes with two blanks after the a, and *not_like 1.
    enum { AFTER_INDEX, AFTER_NOT, AFTER_OPERATOR, AFTER_VALUE, AFTER_WORDS } state = AFTER_INDEX;
    bool nl = false;
    while (next(s, &t)) {
      if (ends_condition(t)) break;
      bool take = false;
      switch (state) {
        case AFTER_INDEX:
          if (t.is("NOT")) {
            // The word goes, its blank stays.
            piece.add(t.e, t.e, true);
            s->pos = t.e;
            state = AFTER_NOT;
            continue;
          }
          take = t.starts_operator() || t.is("LIKE");
          if (take) state = AFTER_OPERATOR;
          break;
        case AFTER_NOT:
          take = t.is("LIKE");
          if (take) {
            nl = true;
            state = AFTER_OPERATOR;
          }
          break;
        case AFTER_OPERATOR:
          // Any token serves as the value, even a keyword, except those at which ends_condition
          // has already stopped the loop.
          take = true;
          state = AFTER_VALUE;
          break;
        case AFTER_VALUE:
          take = t.keyword_test(qscan_is_method_word) || t.keyword_test(qscan_is_option_word);
          if (take) state = AFTER_WORDS;
          break;
        case AFTER_WORDS:
          // At most one method word is taken, and only directly after the value; from here on just
          // option words continue the condition.
          take = t.keyword_test(qscan_is_option_word);
          break;
      }
      // Leaving before s->pos moves is what keeps the refused token for the next call.
      if (!take) break;
      piece.add(t.p, t.e, true);
      s->pos = t.e;
    }
    if (nl && not_like != nullptr) *not_like = 1;
  }
  if (piece.overflow()) {
    s->pos = start;
    if (not_like != nullptr) *not_like = 0;
    if (size > 0) buffer[0] = 0;
    if (s->msg != nullptr)
      sy_msg(s->msg, "query condition too long (%lld bytes, at most %d).", (long long)piece.length, size - 1);
    return -1;
  }
  return (int)piece.length;
}

namespace {

bool connective_at(const char* p, const char* word) {
  size_t n = strlen(word);
  if (strncasecmp(p, word, n) != 0) return false;
  // The character after the word must delimit it, so ANDNOT is not mistaken for AND and the order
  // of kConnectives does not matter. A connective at the very end of the text does not count as
  // one.
  char c = p[n];
  return c == '(' || c == '[' || white(c);
}

}  // namespace

int qscan_where_token(C_QUERY_SCANNER* s, char* buffer, int size) {
  const char* p = s->pos;
  while (white(*p)) p++;
  if (*p == 0) {
    s->pos = p;
    return 1;
  }
  const char *from = p, *to = nullptr, *after = nullptr;
  const char* upper = nullptr;  // a connective, written in upper case
  if (*p == '(') {
    const char* q = p + 1;
    while (white(*q)) q++;
    to = *q == '[' ? p + 1 : p + strlen(p);
  } else if (*p == ')') {
    to = p + 1;
  } else if (*p == '[') {
    after = qtext_skip_group(p, '[', ']');
    if (after == nullptr) return -1;
    from = p + 1;
    // The copied range leaves out both brackets while the position goes past them: "[a = b] AND"
    // gives "a = b" and stops at the blank before AND.
    to = after - 1;
  } else {
    static const char* const kConnectives[] = {"AND", "OR", "ANDNOT"};
    for (const char* w : kConnectives) {
      if (connective_at(p, w)) {
        upper = w;
        to = p + strlen(w);
        break;
      }
    }
    if (to == nullptr) to = p + strlen(p);
  }
  if (after == nullptr) after = to;
  int64_t n = to - from;
  // Checked before the copy and before s->pos moves, so a refused token can be read again with a
  // larger buffer.
  if (n + 1 > size) {
    if (s->msg != nullptr) sy_msg(s->msg, "where token too long (%lld bytes, at most %d).", (long long)n, size - 1);
    return -2;
  }
  // The table's spelling has the same length as the matched text, so n holds for either source:
  // "and [" gives "AND".
  memcpy(buffer, upper != nullptr ? upper : from, (size_t)n);
  buffer[n] = 0;
  s->pos = after;
  return 0;
}
