// The parser's life and the reading helpers of the statement grammars (see
// vrx-parser.h).
#include "client/statements/parse/vrx-parser.h"

#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "client/api/vrxc-errors.h"
#include "src-ts/hwzl.h"
#include "sys/sy-file.h"

namespace {

// The two limits bound one statement's texts and arrays together at 512 * 32768 bytes, 16 MiB. The
// buffer size also caps a single text, see vrx_parse_copy.
constexpr int kPoolBuffers = 512;
constexpr int kPoolBufferSize = 32768;

// Formats the caller's text first, cut to VRXC_ERROR_BUFFER_SIZE, then puts the source and
// position before it. The finished text goes in through "%s", so a percent sign in a quoted token
// is not read as a format.
int vmessage(char* err, T_VRX_PARSER* p, int line, int column, const char* format, va_list ap) {
  char text[VRXC_ERROR_BUFFER_SIZE];
  vsnprintf(text, sizeof text, format, ap);
  return vrxc_set_message(err, "%s(%d:%d) %s", vrx_lexer_source_name(&p->lexer), line, column, text);
}

// Reads one token; at the end "unexpected end of input." with end_code.
int next(char* err, T_VRX_PARSER* p, int raw, VrxToken* t, int end_code) {
  // The lexer's 1 means the end of the input; it becomes end_code here because 1 means "clause
  // absent" or "no number" to the callers of the reading helpers.
  int rc = vrx_lexer_next_token(err, &p->lexer, raw, t);
  if (rc == 1) {
    vrx_parse_message(err, p, "unexpected end of input.");
    return end_code;
  }
  return rc;
}

int copy_out(char* err, T_VRX_PARSER* p, const VrxToken& t, const char* site, char** out) {
  char* c = vrx_parse_copy(p, t.text, t.length);
  // The number reported is the size asked of the pool, the text plus its closing NUL; site tells
  // which helper ran out.
  if (c == nullptr) return vrx_parse_message(err, p, "too many args %d (%s).", t.length + 1, site);
  *out = c;
  return 0;
}

int optional_name_clause(char* err, T_VRX_PARSER* p, const char* keyword, int (*intern)(const char*),
                         const char* what, int* id) {
  // Only a peek, so an absent clause consumes nothing and gives 1. Once the keyword is there the
  // clause must be complete, and *id is written only after the name is known.
  if (!vrx_lexer_peek_word(&p->lexer, keyword)) return 1;
  int rc;
  char* name = nullptr;
  if ((rc = vrx_parse_expect(err, p, keyword)) < 0 || (rc = vrx_parse_expect(err, p, "=")) < 0 ||
      (rc = vrx_parse_name(err, p, &name)) < 0)
    return rc;
  int v = intern(name);
  if (v < 0) return vrx_parse_message(err, p, "unknown %s '%s'", what, name);
  *id = v;
  return 0;
}

}  // namespace

int vrx_parser_init(char* err, T_VRX_PARSER* p) {
  memset(p, 0, sizeof *p);
  // The comma operator drops the result of vrxc_set_message, so -8 is what the caller gets.
  if (sy_mbl_init(&p->node_pool, kPoolBuffers, kPoolBufferSize, nullptr) < 0)
    return vrxc_set_message(err, "insufficient working memory (C2142)."), -8;
  int rc = vrx_lexer_init(err, &p->lexer);
  // The pool already exists at this point and is released here, so a failed init does not leave it
  // behind.
  if (rc < 0) sy_mbl_finalize(&p->node_pool);
  return rc;
}

void vrx_parser_free(T_VRX_PARSER* p) {
  vrx_lexer_free(&p->lexer);
  sy_mbl_finalize(&p->node_pool);
}

void vrx_parser_open_string(T_VRX_PARSER* p, const char* text, int64_t length) {
  vrx_lexer_open_string(&p->lexer, text, length);
}

int vrx_parser_open_file(char* err, T_VRX_PARSER* p, const char* path) {
  return vrx_lexer_open_file(err, &p->lexer, path);
}

void vrx_parser_close(T_VRX_PARSER* p) { vrx_lexer_close(&p->lexer); }

int vrx_parse_statement(char* err, T_VRX_PARSER* p, T_VRX_STATEMENT* node) {
  // Reset comes before any reading: the grammar fills the pool anew, and pointers kept from the
  // previous node are invalid from here on.
  sy_mbl_reset(&p->node_pool);
  memset(node, 0, sizeof *node);
  return vrx_parse_keyword_statement(err, p, node);
}

int vrx_parse_message(char* err, T_VRX_PARSER* p, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vmessage(err, p, vrx_lexer_line(&p->lexer), vrx_lexer_column(&p->lexer), format, ap);
  va_end(ap);
  // The fixed -1 lets a grammar return the call directly; helpers that report -16 ignore it and
  // return their own code.
  return -1;
}

int vrx_parse_message_at(char* err, T_VRX_PARSER* p, int line, int column, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  vmessage(err, p, line, column, format, ap);
  va_end(ap);
  return -1;
}

char* vrx_parse_copy(T_VRX_PARSER* p, const char* text, int n) {
  // The NUL needs a byte of the same buffer, so 32767 characters is the longest text and 32768
  // gives null.
  if (n < 0 || n >= kPoolBufferSize) return nullptr;
  char* c = (char*)sy_mbl_alloc(&p->node_pool, n + 1);
  if (c == nullptr) return nullptr;
  memcpy(c, text, (size_t)n);
  c[n] = 0;
  return c;
}

// The token is consumed even when it does not match, so this cannot be used to test for an
// optional keyword; peek first, as optional_name_clause does. For the mismatch message, a name of
// length 2 at column 5 ends before column 7, so a symbol at column 7 of that line counts as part
// of the name.
int vrx_parse_expect(char* err, T_VRX_PARSER* p, const char* keyword) {
  VrxToken t;
  int rc = next(err, p, 0, &t, -1);
  if (rc != 0) return rc;
  if (strcasecmp(t.text, keyword) == 0) return 0;
  char token[64], want[64];
  sy_shorten_name(token, sizeof token, t.text);
  sy_shorten_name(want, sizeof want, keyword);
  // A symbol glued to the end of the name just read: a name written with
  // a symbol in it, such as a hyphenated one.
  if (p->last_name_kind == VRX_TOKEN_WORD && t.kind == VRX_TOKEN_SYMBOL && t.line == p->last_name_line &&
      t.column == p->last_name_column + p->last_name_length)
    return vrx_parse_message_at(err, p, t.line, t.column, "'%s' not allowed for an identifier.", token);
  return vrx_parse_message_at(err, p, t.line, t.column, "'%s' expected in place of '%s'.", want, token);
}

int vrx_parse_name(char* err, T_VRX_PARSER* p, char** name) {
  VrxToken t;
  int rc = next(err, p, 0, &t, -16);
  if (rc != 0) return rc;
  if (t.kind != VRX_TOKEN_WORD) {
    char token[64];
    vrx_parse_message(err, p, "'%s' misplaced (a symbol expected).", sy_shorten_name(token, sizeof token, t.text));
    return -16;
  }
  if ((rc = copy_out(err, p, t, "C288", name)) < 0) return rc;
  // Remembered for vrx_parse_expect, which uses the position and length to see whether a symbol
  // touches this name.
  p->last_name_kind = VRX_TOKEN_WORD;
  p->last_name_length = t.length;
  p->last_name_column = t.column;
  p->last_name_line = t.line;
  return 0;
}

int vrx_parse_string(char* err, T_VRX_PARSER* p, char** text) {
  VrxToken t;
  int rc = next(err, p, 0, &t, -16);
  if (rc != 0) return rc;
  if (t.kind != VRX_TOKEN_STRING) {
    char token[64];
    vrx_parse_message(err, p, "'%s' misplaced (a string expected).", sy_shorten_name(token, sizeof token, t.text));
    return -16;
  }
  return copy_out(err, p, t, "C285", text);
}

int vrx_parse_value(char* err, T_VRX_PARSER* p, char** text) {
  // The mode must be chosen before the token is read: a quoted string goes through the normal
  // mode, anything else is taken raw. No kind is refused here.
  int raw = vrx_lexer_peek_kind(&p->lexer, VRX_TOKEN_STRING) ? 0 : 1;
  VrxToken t;
  int rc = next(err, p, raw, &t, -16);
  if (rc != 0) return rc;
  return copy_out(err, p, t, "C282", text);
}

int vrx_parse_number(char* err, T_VRX_PARSER* p, int* value) {
  VrxToken t;
  int rc = next(err, p, 0, &t, -16);
  if (rc != 0) return rc;
  if (t.kind == VRX_TOKEN_NUMBER) {
    // The design cut wider numbers to 32 bits, so a LIMIT or a size could
    // become another number; they are refused.
    int64_t v = 0;
    // Testing after each digit keeps v at or below INT_MAX before the next multiplication, so the
    // 64-bit value cannot overflow however long the token is. 2147483647 passes, 2147483648 is
    // refused.
    for (int i = 0; i < t.length; i++) {
      v = v * 10 + (t.text[i] - '0');
      if (v > INT_MAX) return vrx_parse_message_at(err, p, t.line, t.column, "number too large.");
    }
    *value = (int)v;
    return 0;
  }
  if (t.kind == VRX_TOKEN_HEX) {
    uint64_t v = 0;
    // The loop stops once v passes 7FFFFFFF, which keeps it far from overflowing 64 bits. OR with
    // 0x20 folds the letter case: "1F" gives 1, then 1 * 16 + 15 = 31. No prefix is skipped, so
    // the text must be hexadecimal digits only.
    for (int i = 0; i < t.length && v <= 0x7fffffffu; i++) {
      char c = t.text[i];
      int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
      v = v * 16 + (uint64_t)d;
    }
    *value = v > 0x7fffffffu ? INT_MAX : (int)v;
    return 0;
  }
  // Putting the token back is what makes 1 mean "nothing read"; vrx_parse_required_number and
  // vrx_parse_limit depend on it.
  vrx_lexer_unread_token(&p->lexer);
  return 1;
}

int vrx_parse_token(char* err, T_VRX_PARSER* p, int raw, VrxToken* t) { return next(err, p, raw, t, -16); }

int vrx_parse_required_number(char* err, T_VRX_PARSER* p, int* value) {
  int rc = vrx_parse_number(err, p, value);
  if (rc != 1) return rc;
  char token[64];
  int kind = 0;
  // The refused token was unread, so a peek can still fetch it for the message.
  vrx_lexer_peek_token(err, &p->lexer, token, sizeof token, &kind);
  vrx_parse_message(err, p, "'%s' misplaced (a number expected).", token);
  return -16;
}

int vrx_parse_limit(char* err, T_VRX_PARSER* p, int* n) {
  if (!vrx_lexer_peek_word(&p->lexer, "LIMIT")) return 1;
  int rc = vrx_parse_expect(err, p, "LIMIT");
  if (rc < 0) return rc;
  int v = 0;
  rc = vrx_parse_number(err, p, &v);
  if (rc < 0) return rc;
  // A result of 1 is turned into success with *n untouched, so the caller must set *n beforehand;
  // the token after LIMIT stays for the grammar to read.
  if (rc == 0) *n = v;
  return 0;
}

int vrx_parse_language(char* err, T_VRX_PARSER* p, int* id) {
  return optional_name_clause(err, p, "LANGUAGE", ts_intern_language, "language", id);
}

int vrx_parse_charset(char* err, T_VRX_PARSER* p, int* id) {
  return optional_name_clause(err, p, "CHARSET", ts_intern_charset, "charset", id);
}

int vrx_parse_word_until(char* err, T_VRX_PARSER* p, const char* delimiters, int n, char** word) {
  VrxToken t;
  // This read has its own lexer call and does not pass through next, so the end of the input is
  // mapped to -16 again here.
  int rc = vrx_lexer_read_word_until(err, &p->lexer, delimiters, n, &t);
  if (rc == 1) {
    vrx_parse_message(err, p, "unexpected end of input.");
    return -16;
  }
  if (rc < 0) return rc;
  return copy_out(err, p, t, "C283", word);
}
