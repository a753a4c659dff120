/*
 * Splits configuration text held in memory into tokens. A source is opened from a file, which it
 * then owns, or from the caller's text, and its position moves forward with each read. The peeking
 * helpers run the same reader and put the position back, so a parser can look ahead before it
 * consumes. A second reader takes raw values from the same position without the token rules.
 * Closing frees a loaded file and empties the source.
 */
#include "src-ts/ts-conf-token.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/sy-msg.h"
#include "sys/sy-file.h"

namespace {

// Takes an unsigned char so that bytes of 0x80 and above compare as large values; names in a
// multibyte encoding therefore stay one token.
bool is_ident_start(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_ident_char(unsigned char c) { return is_ident_start(c) || is_digit(c) || c == '.'; }
// strchr also finds the terminating NUL of its list, so a NUL byte in the text has to be excluded
// by hand.
bool is_punct(unsigned char c) { return strchr("(),-:<=>[]{}.", c) != nullptr && c != '\0'; }

// Appends one character to the token; false when it would not fit.
bool put(char* text, int* n, char c) {
  // The last byte is kept for the NUL, so a token holds at most 1023 characters.
  if (*n >= CONF_TOKEN_SIZE - 1) return false;
  text[(*n)++] = c;
  return true;
}

}  // namespace

int conf_src_open_file(char* msg, T_CONF_SRC* src, const char* path) {
  memset(src, 0, sizeof *src);
  char shown[64];
  sy_shorten_name(shown, sizeof shown, path ? path : "");
  int fd = path ? open(path, O_RDONLY | O_CLOEXEC) : -1;
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) close(fd);
    return sy_msg(msg, "cannot open file '%s'.", shown);
  }
  size_t size = (size_t)st.st_size;
  char* data = (char*)malloc(size + 1);
  if (!data) {
    close(fd);
    return sy_msg(msg, "cannot allocate %d bytes (C202).", (int)(size + 1));
  }
  size_t got = 0;
  // read may return fewer bytes than asked, so it is repeated until the size from fstat is
  // reached. If the data ends sooner, src->size is the length actually read.
  while (got < size) {
    ssize_t r = read(fd, data + got, size - got);
    if (r <= 0) break;
    got += (size_t)r;
  }
  close(fd);
  data[got] = '\0';
  src->data = data;
  src->size = got;
  src->owned = data;
  return 0;
}

// With a null text the size is ignored and the source is empty. owned stays null, so
// conf_src_close frees nothing of the caller's.
void conf_src_from_text(T_CONF_SRC* src, const char* text, size_t size) {
  memset(src, 0, sizeof *src);
  src->data = text ? text : "";
  src->size = text ? size : 0;
}

void conf_src_close(T_CONF_SRC* src) {
  free(src->owned);
  memset(src, 0, sizeof *src);
}

// Tries the token forms in a fixed order and skips what matches none. text, length and kind are
// meaningful only when the result is 0; on other results text may lack its NUL.
int read_conf_token(T_CONF_SRC* src, char* text, int* length, int* kind, int* line, int* offset) {
  const unsigned char* d = (const unsigned char*)src->data;
  size_t end = src->size;
  // A reference, so each step moves the source itself, also when the read ends with an error.
  size_t& p = src->pos;
  int n = 0;
  text[0] = '\0';
  for (;;) {
    if (p >= end) return CONF_TK_END;
    unsigned char c = d[p];
    if (c == '\n') {
      if (line) ++*line;
      ++p;
      continue;
    }
    if (c == ';') {
      while (p < end && d[p] != '\n') ++p;
      continue;  // the newline is counted above
    }
    if (c == '/' && p + 1 < end && d[p + 1] == '*') {
      p += 2;
      for (;;) {
        if (p >= end) return CONF_TK_END;
        if (d[p] == '*' && p + 1 < end && d[p + 1] == '/') {
          p += 2;
          break;
        }
        if (d[p] == '\n' && line) ++*line;
        ++p;
      }
      continue;
    }
    // Set after newlines and comments are passed; a skipped character may set it too, but the
    // token's own start overwrites that.
    if (offset) *offset = (int)p;
    // Comments were ruled out above, so this is "/" or "//"; "///" gives "//" and then "/".
    if (c == '/') {
      ++p;
      put(text, &n, '/');
      if (p < end && d[p] == '/') {
        ++p;
        put(text, &n, '/');
      }
      *kind = CONF_TK_PUNCT;
      break;
    }
    if (c == '"') {
      ++p;
      for (;;) {
        if (p >= end) return CONF_TK_END;
        unsigned char s = d[p++];
        if (s == '"') break;
        if (s == '\\' && p < end) {
          char e = 0;
          switch (d[p]) {
            case '"': e = '"'; break;
            case '\'': e = '\''; break;
            case 'f': e = '\f'; break;
            case 'n': e = '\n'; break;
            case 'r': e = '\r'; break;
            case 't': e = '\t'; break;
            case '\\': e = '\\'; break;
            default: break;
          }
          // An unknown escape keeps its backslash: "a\qb" stays a\qb, while "a\tb" gets a tab.
          if (e) {
            ++p;
            s = (unsigned char)e;
          }
        }
        if (!put(text, &n, (char)s)) return CONF_TK_TOO_LONG;
      }
      *kind = CONF_TK_STRING;
      break;
    }
    // Dots belong to a name once it has begun, so sys.log is one token, while a leading dot is
    // punctuation.
    if (is_ident_start(c)) {
      while (p < end && is_ident_char(d[p]))
        if (!put(text, &n, (char)d[p++])) return CONF_TK_TOO_LONG;
      *kind = CONF_TK_IDENT;
      break;
    }
    if (is_digit(c)) {
      // Hexadecimal needs a digit after the x: 0x1F is one token with its prefix kept, but 0xZ
      // gives the integer 0 and the name xZ.
      if (c == '0' && p + 2 < end && (d[p + 1] == 'x' || d[p + 1] == 'X') && is_hex(d[p + 2])) {
        put(text, &n, (char)d[p++]);
        put(text, &n, (char)d[p++]);
        while (p < end && is_hex(d[p]))
          if (!put(text, &n, (char)d[p++])) return CONF_TK_TOO_LONG;
        *kind = CONF_TK_HEX;
        break;
      }
      while (p < end && is_digit(d[p]))
        if (!put(text, &n, (char)d[p++])) return CONF_TK_TOO_LONG;
      *kind = CONF_TK_INTEGER;
      // Only one dot is taken: "3." is a real, and 1.2.3 gives the real 1.2, a dot and the integer
      // 3. A minus sign is a separate token.
      if (p < end && d[p] == '.') {
        if (!put(text, &n, (char)d[p++])) return CONF_TK_TOO_LONG;
        while (p < end && is_digit(d[p]))
          if (!put(text, &n, (char)d[p++])) return CONF_TK_TOO_LONG;
        *kind = CONF_TK_REAL;
      }
      break;
    }
    if (is_punct(c)) {
      put(text, &n, (char)c);
      ++p;
      *kind = CONF_TK_PUNCT;
      break;
    }
    ++p;  // blanks, CR and every other character separate tokens
  }
  text[n] = '\0';
  if (length) *length = n;
  return 0;
}

int conf_peek_token(T_CONF_SRC* src, char* text, int* length, int* kind) {
  // The position is restored whatever the result, and the null line pointer keeps newlines from
  // being counted twice when the token is read for real.
  size_t at = src->pos;
  int off = 0;
  int rc = read_conf_token(src, text, length, kind, nullptr, &off);
  src->pos = at;
  return rc;
}

int conf_next_token_is(T_CONF_SRC* src, const char* word) {
  char text[CONF_TOKEN_SIZE];
  int len = 0, kind = 0;
  // The result is tested first because text is complete only when it is 0. The kind is not
  // compared, so a quoted string with the same text matches too.
  return conf_peek_token(src, text, &len, &kind) == 0 && strcasecmp(text, word) == 0;
}

int conf_next_token_kind_is(T_CONF_SRC* src, int kind) {
  char text[CONF_TOKEN_SIZE];
  int len = 0, k = 0;
  return conf_peek_token(src, text, &len, &k) == 0 && k == kind;
}

int conf_at_end(T_CONF_SRC* src) {
  char text[CONF_TOKEN_SIZE];
  int len = 0, kind = 0;
  // A token that is too long is not the end, so this gives 0 for it.
  return conf_peek_token(src, text, &len, &kind) == CONF_TK_END;
}

// Quotes, ";" and "/" have no special meaning here: with stop ',' the text " /a/b;c, d" gives
// /a/b;c and leaves the comma as the next character.
int conf_read_line_value(T_CONF_SRC* src, int stop, char* text, int* length, int* line) {
  const char* d = src->data;
  size_t& p = src->pos;
  while (p < src->size && (d[p] == ' ' || d[p] == '\t' || d[p] == '\r')) ++p;
  int n = 0;
  text[0] = '\0';
  while (p < src->size) {
    char c = d[p];
    if (c == '\n') {
      // An empty value leaves the newline, so that its error names the
      // line of the statement.
      if (n == 0) break;
      ++p;
      if (line) ++*line;
      break;
    }
    if (c == stop) break;
    if (c == ' ' || c == '\t' || c == '\r') {
      ++p;
      break;
    }
    if (!put(text, &n, c)) return CONF_TK_TOO_LONG;
    ++p;
  }
  text[n] = '\0';
  if (length) *length = n;
  return n == 0 ? 1 : 0;
}
