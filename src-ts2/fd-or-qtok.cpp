// Token readers of word expressions; see fd-or-wparse.h.
#include <string.h>

#include "src-ts2/fd-or-wparse.h"

namespace {

inline int is_digit(char c) { return c >= '0' && c <= '9'; }

inline const char* skip_blanks(const char* s) {
  while (*s == ' ') s++;
  return s;
}

// Operators that stand as tokens of their own in a boolean expression.
inline int is_boolean_operator(char c) { return c != '\0' && strchr("!&|^~()", c) != nullptr; }

}  // namespace

int qtok_next_word(const char** cursor, char* word) {
  const char* s = skip_blanks(*cursor);
  int n = 0;
  while (s[n] != '\0' && s[n] != ' ') {
    word[n] = s[n];
    n++;
  }
  word[n] = '\0';
  *cursor = s + n;
  return n > 0;
}

int qtok_word_token(const char** cursor, char* token, int32_t* distance) {
  *distance = WNODE_DISTANCE_UNLIMITED;
  if (!qtok_next_word(cursor, token)) return 0;
  if ((token[0] == '^' || token[0] == '~') && is_digit(token[1])) {
    *distance = token[1] - '0';
    if (is_digit(token[2])) *distance = *distance * 10 + (token[2] - '0');
  }
  // Quotes only group words for the writer of the expression; a word is
  // looked up without them.
  char* out = token;
  for (const char* in = token; *in != '\0'; in++)
    if (*in != '"') *out++ = *in;
  *out = '\0';
  return 1;
}

int qtok_whole_rest(const char** cursor, char* token, int32_t* distance) {
  *distance = WNODE_DISTANCE_UNLIMITED;
  const char* s = skip_blanks(*cursor);
  const size_t n = strlen(s);
  memcpy(token, s, n + 1);
  *cursor = s + n;
  return n > 0;
}

int qtok_boolean_token(const char** cursor, char* token, int32_t* distance) {
  *distance = WNODE_DISTANCE_UNLIMITED;
  const char* s = skip_blanks(*cursor);
  if (*s == '\0') {
    *cursor = s;
    return 0;
  }
  int n = 0;
  if (is_boolean_operator(*s)) {
    token[n++] = *s++;
    if (token[0] == '^' || token[0] == '~') {
      int digits = 0, d = 0;
      while (digits < 3 && is_digit(*s)) {
        d = d * 10 + (*s++ - '0');
        digits++;
      }
      if (digits > 0) *distance = d;
    }
  } else if (*s == '"' || *s == '\'') {
    const char quote = *s;
    token[n++] = *s++;
    while (*s != '\0' && *s != quote) token[n++] = *s++;
    if (*s == quote) token[n++] = *s++;
    // A quote that opens nothing and closes nothing is the end of the text.
    if (n == 1 && quote == '"') {
      token[0] = '\0';
      *cursor = s;
      return 0;
    }
  } else {
    while (*s != '\0' && *s != ' ' && !is_boolean_operator(*s) && *s != '"' && *s != '\'') {
      if ((unsigned char)*s >= 0x80 && s[1] != '\0') {
        // Both bytes of a double-byte character: its second byte may look
        // like an operator.
        token[n++] = *s++;
        token[n++] = *s++;
        continue;
      }
      if (*s == '*' && n > 0 && token[n - 1] == '*') {
        s++;
        continue;
      }
      token[n++] = *s++;
    }
  }
  token[n] = '\0';
  *cursor = s;
  return 1;
}
