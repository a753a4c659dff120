// Token helpers and value readers of the configuration parser.
#include <errno.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "src-ts/ts-conf-parse.h"
#include "src-ts/ts-intern.h"
#include "sys/sy-msg.h"
#include "sys/sy-file.h"

// Returns -1 even when p->msg is null, so a reader can return its result directly. The line shown
// is p->line, which conf_next lets the token reader update, so a caller that wants the offending
// token's line must consume that token first. Text beyond SY_MSG_SIZE is cut off.
int conf_error(T_CONF_PARSER* p, const char* format, ...) {
  if (!p->msg) return -1;
  int head = snprintf(p->msg, SY_MSG_SIZE, "(%s:%d) ", p->base, p->line);
  if (head < 0 || head >= SY_MSG_SIZE) return -1;
  va_list ap;
  va_start(ap, format);
  vsnprintf(p->msg + head, (size_t)(SY_MSG_SIZE - head), format, ap);
  va_end(ap);
  return -1;
}

const char* conf_shown_token(T_CONF_PARSER* p, char* buf, size_t size) {
  sy_shorten_name(buf, size, p->tok);
  return buf;
}

int conf_next(T_CONF_PARSER* p) {
  int rc = read_conf_token(&p->src, p->tok, &p->tok_len, &p->tok_kind, &p->line, &p->tok_offset);
  if (rc == CONF_TK_END) {
    p->tok[0] = '\0';
    return conf_error(p, "unexpected end-of-file.");
  }
  if (rc == CONF_TK_TOO_LONG) return conf_error(p, "token too long (more than %d characters).", CONF_TOKEN_SIZE - 1);
  return 0;
}

int conf_peek_is(T_CONF_PARSER* p, const char* word) { return conf_next_token_is(&p->src, word); }

// A token that is too long also gives 0, not just the end of the text; the conf_next that follows
// then reports which of the two it was.
int conf_peek_kind(T_CONF_PARSER* p) {
  char text[CONF_TOKEN_SIZE];
  int len = 0, kind = 0;
  return conf_peek_token(&p->src, text, &len, &kind) == 0 ? kind : 0;
}

int conf_expect(T_CONF_PARSER* p, const char* word) {
  if (conf_next(p) != 0) return -1;
  if (strcasecmp(p->tok, word) == 0) return 0;
  char shown[64];
  conf_shown_token(p, shown, sizeof shown);
  // A punctuation mark that touches the last identifier is reported as a bad character in it. With
  // an identifier at offset 10 of length 2, a mark at offset 12 gets this message, while one at
  // 13, after a blank, gets the general one below. Comparing offsets also keeps an identifier from
  // an earlier statement from matching.
  if (p->tok_kind == CONF_TK_PUNCT && p->has_ident && p->tok_offset == p->ident_offset + p->ident_len)
    return conf_error(p, "'%s' not allowed for an identifier.", shown);
  return conf_error(p, "'%s' expected in place of '%s'.", word, shown);
}

namespace {

int misplaced(T_CONF_PARSER* p, const char* what) {
  char shown[64];
  return conf_error(p, "'%s' misplaced (a %s expected).", conf_shown_token(p, shown, sizeof shown), what);
}

// The decimal value of an integer token; -1 with a message when it does
// not fit a 32-bit int.
int integer_value(T_CONF_PARSER* p, int64_t* out) {
  // strtoll reports overflow only through errno and never clears it, so a value left by an earlier
  // call would make a good number look too large.
  errno = 0;
  long long v = strtoll(p->tok, nullptr, 10);
  if (errno != 0 || v > INT_MAX) {
    char shown[64];
    return conf_error(p, "number '%s' too large.", conf_shown_token(p, shown, sizeof shown));
  }
  *out = v;
  return 0;
}

// Reads a number and a unit word and stores their product. The units and factors arrays run in
// parallel and both need n entries; out is written only on success.
int read_scaled(T_CONF_PARSER* p, int32_t* out, const char* const* units, const int64_t* factors, int n,
                const char* unknown) {
  int64_t v = 0;
  if (conf_next(p) != 0) return -1;
  if (p->tok_kind != CONF_TK_INTEGER) return misplaced(p, "number");
  if (integer_value(p, &v) != 0) return -1;
  // The next conf_next overwrites p->tok, so the number is kept here for the message about a
  // product that is too large.
  char number[64];
  conf_shown_token(p, number, sizeof number);
  if (conf_next(p) != 0) return -1;
  if (p->tok_kind != CONF_TK_IDENT) return misplaced(p, "symbol");
  for (int i = 0; i < n; ++i) {
    if (strcasecmp(p->tok, units[i]) != 0) continue;
    // The product is formed in 64 bits, where a 32-bit value times the largest factor still fits,
    // and is checked before it is narrowed. For sizes, 2047 GB gives 2146435072 KB and passes,
    // while 2048 GB gives 2147483648, one more than INT_MAX, and is refused.
    if (v * factors[i] > INT_MAX) return conf_error(p, "number '%s %s' too large.", number, units[i]);
    *out = (int32_t)(v * factors[i]);
    return 0;
  }
  return conf_error(p, "%s", unknown);
}

char* pool_copy(T_CONF_PARSER* p, const char* text, size_t n) { return conf_pool_strndup(p->pool, text, n); }

}  // namespace

int conf_read_int(T_CONF_PARSER* p, int32_t* out) {
  if (conf_next(p) != 0) return -1;
  if (p->tok_kind != CONF_TK_INTEGER) return misplaced(p, "number");
  int64_t v = 0;
  if (integer_value(p, &v) != 0) return -1;
  *out = (int32_t)v;
  return 0;
}

int conf_read_time(T_CONF_PARSER* p, int32_t* seconds) {
  static const char* const units[] = {"SEC", "MIN", "HOUR", "DAY"};
  static const int64_t factors[] = {1, 60, 3600, 86400};
  return read_scaled(p, seconds, units, factors, 4, "unknown unit (use SEC, MIN, HOUR or DAY).");
}

int conf_read_size_kb(T_CONF_PARSER* p, int32_t* kb) {
  static const char* const units[] = {"KB", "MB", "GB"};
  static const int64_t factors[] = {1, 1024, 1048576};
  return read_scaled(p, kb, units, factors, 3, "unknown unit.");
}

int conf_read_yes_no(T_CONF_PARSER* p, uint8_t* out) {
  if (conf_next(p) != 0) return -1;
  if (p->tok_kind != CONF_TK_IDENT) return misplaced(p, "symbol");
  if (strcasecmp(p->tok, "Y") == 0 || strcasecmp(p->tok, "YES") == 0) {
    *out = 1;
  } else if (strcasecmp(p->tok, "N") == 0 || strcasecmp(p->tok, "NO") == 0) {
    *out = 0;
  } else {
    return conf_error(p, "Y(es)|N(o) expected.");
  }
  return 0;
}

int conf_read_symbol(T_CONF_PARSER* p, char** out) {
  if (conf_next(p) != 0) return -1;
  if (p->tok_kind != CONF_TK_IDENT) return misplaced(p, "symbol");
  char* copy = pool_copy(p, p->tok, (size_t)p->tok_len);
  // This message carries no location; in normal mode place_message puts it in front once
  // conf_parse sees the failure.
  if (!copy) return sy_msg(p->msg, "cannot allocate %d bytes (C203).", p->tok_len + 1);
  // Remembers where the identifier ended, so that conf_expect can tell a mark glued to it from one
  // that stands apart.
  p->has_ident = 1;
  p->ident_len = p->tok_len;
  p->ident_offset = p->tok_offset;
  *out = copy;
  return 0;
}

int conf_read_string(T_CONF_PARSER* p, char** out) {
  if (conf_next(p) != 0) return -1;
  if (p->tok_kind != CONF_TK_STRING) return misplaced(p, "string");
  char* copy = pool_copy(p, p->tok, (size_t)p->tok_len);
  if (!copy) return sy_msg(p->msg, "cannot allocate %d bytes (C204).", p->tok_len + 1);
  *out = copy;
  return 0;
}

// Accepts either a quoted string or bare text up to stop. The peek chooses the form without
// consuming anything, because bare text must be read from the source as a line and not token by
// token. Both forms end up in p->tok and p->tok_len, so one copy at the end serves them both.
int conf_read_string_or_line(T_CONF_PARSER* p, int stop, char** out) {
  char next[CONF_TOKEN_SIZE];
  int next_len = 0, next_kind = 0;
  int peek = conf_peek_token(&p->src, next, &next_len, &next_kind);
  if (peek == CONF_TK_TOO_LONG) return conf_error(p, "token too long (more than %d characters).", CONF_TOKEN_SIZE - 1);
  // Looks past blanks on the same line only, without moving p->src, to see whether the value opens
  // with a quote. An opening quote without a complete string token means the closing quote is
  // absent.
  size_t at = p->src.pos;
  while (at < p->src.size && (p->src.data[at] == ' ' || p->src.data[at] == '\t' || p->src.data[at] == '\r')) ++at;
  bool quoted = at < p->src.size && p->src.data[at] == '"';
  if (peek == 0 && next_kind == CONF_TK_STRING) {
    if (conf_next(p) != 0) return -1;
  } else if (quoted) {
    // A quote that is never closed: the rest of the file is not a value.
    return conf_error(p, "unexpected end-of-file.");
  } else {
    int rc = conf_read_line_value(&p->src, stop, p->tok, &p->tok_len, &p->line);
    if (rc == CONF_TK_TOO_LONG) return conf_error(p, "token too long (more than %d characters).", CONF_TOKEN_SIZE - 1);
    if (rc != 0) return conf_error(p, "unexpected end-of-file.");
  }
  char* copy = pool_copy(p, p->tok, (size_t)p->tok_len);
  if (!copy) return sy_msg(p->msg, "cannot allocate %d bytes (C202).", p->tok_len + 1);
  *out = copy;
  return 0;
}

int conf_read_path(T_CONF_PARSER* p, char** out) { return conf_read_string_or_line(p, '\n', out); }

int conf_read_language(T_CONF_PARSER* p, int8_t* code) {
  if (conf_next(p) != 0) return -1;
  if (p->tok_kind != CONF_TK_IDENT) return misplaced(p, "symbol");
  // A negative code means the word is unknown, so it has to be tested as an int before it is
  // narrowed to int8_t.
  int c = bop_language_code(p->tok);
  char shown[64];
  if (c < 0) return conf_error(p, "unknown language '%s'.", conf_shown_token(p, shown, sizeof shown));
  *code = (int8_t)c;
  return 0;
}

int conf_read_charset(T_CONF_PARSER* p, int8_t* code) {
  if (conf_next(p) != 0) return -1;
  if (p->tok_kind != CONF_TK_IDENT) return misplaced(p, "symbol");
  int c = bop_charset_code(p->tok);
  char shown[64];
  if (c < 0) return conf_error(p, "unknown charset '%s'.", conf_shown_token(p, shown, sizeof shown));
  *code = (int8_t)c;
  return 0;
}
