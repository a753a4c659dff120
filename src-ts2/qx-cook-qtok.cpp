// General token readers; see qx-cook-qtok.h.
#include "src-ts2/qx-cook-qtok.h"

#include <string.h>
#include <strings.h>

namespace {

bool is_quote(char c) { return c == '\'' || c == '"'; }
bool is_white(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_compare(char c) { return c == '<' || c == '=' || c == '>'; }
bool is_boolean_operator(char c) { return c != '\0' && strchr("!&()^|~", c) != nullptr; }

// Copies n bytes of from as the token: 1, or -1 (token emptied) when they
// and the NUL do not fit.
int put(char* token, int size, const char* from, size_t n) {
  if (size < 1) return -1;
  if (n + 1 > (size_t)size) {
    token[0] = '\0';
    return -1;
  }
  memcpy(token, from, n);
  token[n] = '\0';
  return 1;
}

int none(char* token, int size) {
  if (size >= 1) token[0] = '\0';
  return 0;
}

// A comparison token "<", "=", ">" with an "=" after it; its length.
size_t compare_length(const char* s) { return s[1] == '=' ? 2 : 1; }

}  // namespace

int qtok_clause_word(const char** cursor, char* token, int size) {
  const char* s = *cursor;
  while (is_white(*s)) s++;
  if (*s == '\0') return none(token, size);
  const char* e = s;
  if (*e == ',') {
    e++;
  } else {
    if (strncasecmp(e, "$MATCHFIELD", 11) == 0) {
      e += 11;
      while (*e == ' ') e++;
      if (*e == '(') {
        while (*e != '\0' && *e != ')' && *e != ';') e++;
        if (*e == ')') e++;
      }
    }
    while (*e != '\0' && *e != ' ' && *e != ',' && *e != ';' && *e != '(' && *e != ')') e++;
    // A lone parenthesis or semicolon is a token of one character, so the
    // reader always moves on.
    if (e == s) e++;
  }
  if (put(token, size, s, (size_t)(e - s)) < 0) return -1;
  *cursor = e;
  return 1;
}

int qtok_operator_token(const char** cursor, char* token, int size) {
  const char* s = *cursor;
  while (is_white(*s) || is_quote(*s) || *s == '(' || *s == ')') s++;
  if (*s == '\0') {
    *cursor = s;
    return none(token, size);
  }
  size_t n = 0;
  if (is_compare(*s)) {
    n = compare_length(s);
  } else {
    while (s[n] != '\0' && !is_white(s[n]) && !is_quote(s[n]) && s[n] != '(' && s[n] != ')' && !is_compare(s[n])) n++;
  }
  if (put(token, size, s, n) < 0) return -1;
  *cursor = s + n;
  return (int)n;
}

int qtok_value_token(const char** cursor, char* token, int size) {
  const char* s = *cursor;
  while (*s == ' ') s++;
  if (*s == '\0') {
    *cursor = s;
    return none(token, size);
  }
  if (is_compare(*s)) {
    const size_t n = compare_length(s);
    if (put(token, size, s, n) < 0) return -1;
    *cursor = s + n;
    return (int)n;
  }
  size_t n = 0;
  while (s[n] != '\0' && s[n] != ' ' && !is_compare(s[n])) {
    if (is_quote(s[n])) {
      // The quoted text is the token; the cursor stays at its closing quote.
      const char* open = s + n + 1;
      size_t m = 0;
      while (open[m] != '\0' && !is_quote(open[m])) m++;
      if (put(token, size, open, m) < 0) return -1;
      *cursor = open + m;
      return (int)m;
    }
    n++;
  }
  if (put(token, size, s, n) < 0) return -1;
  *cursor = s + n;
  return (int)n;
}

int qtok_boolean_word(const char** cursor, char* token, int size) {
  const char* s = *cursor;
  while (is_white(*s)) s++;
  if (*s == '\0') {
    *cursor = s;
    return none(token, size);
  }
  const char* from = s;
  const char* next;
  size_t n;
  if (is_boolean_operator(*s)) {
    n = 1;
    next = s + 1;
  } else if (is_quote(*s)) {
    from = s + 1;
    n = 0;
    while (from[n] != '\0' && from[n] != *s) n++;
    next = from + n + (from[n] != '\0' ? 1 : 0);
  } else {
    n = 0;
    while (s[n] != '\0' && !is_white(s[n]) && !is_boolean_operator(s[n]) && !is_quote(s[n])) n++;
    next = s + n;
  }
  if (put(token, size, from, n) < 0) return -1;
  for (size_t i = 0; i < n; i++)
    if (token[i] >= 'A' && token[i] <= 'Z') token[i] = (char)(token[i] - 'A' + 'a');
  *cursor = next;
  return (int)n;
}

int qtok_quote_word(const char** cursor, char* token, int size) {
  const char* s = *cursor;
  while (*s == ' ') s++;
  if (*s == '\0') {
    *cursor = s;
    return none(token, size);
  }
  size_t n = 1;
  if (!is_quote(*s))
    for (n = 0; s[n] != '\0' && s[n] != ' ' && !is_quote(s[n]);) n++;
  if (put(token, size, s, n) < 0) return -1;
  *cursor = s + n;
  return 1;
}

int qtok_condition(const char** cursor, char* token, int size) {
  const char* s = *cursor;
  while (*s == ' ') s++;
  if (*s == '\0') {
    *cursor = s;
    return none(token, size);
  }
  // Words are read in a scratch copy of their own: the token buffer holds
  // the condition only once its end is known.
  const size_t rest = strlen(s);
  const char* p = s;
  const char* end = nullptr;
  char quote = 0;
  while (end == nullptr) {
    while (*p == ' ') p++;
    if (*p == '\0') break;
    const char* word = p;
    size_t n = 1;
    if (!is_quote(*p))
      for (n = 0; p[n] != '\0' && p[n] != ' ' && !is_quote(p[n]);) n++;
    p += n;
    if (is_quote(*word) && n == 1) {
      // Inside a quoted value no word ends the condition; a quote after a
      // backslash is part of the value.
      if (word > s && word[-1] == '\\') {
      } else if (quote == 0) {
        quote = *word;
      } else if (quote == *word) {
        quote = 0;
      }
      continue;
    }
    if (quote != 0) continue;
    bool stop = false;
    if (n == 3 && strncasecmp(word, "AND", 3) == 0) {
      stop = true;
    } else if (n == 3 && strncasecmp(word, "NOT", 3) == 0) {
      const char* q = p;
      while (*q == ' ') q++;
      stop = !(strncasecmp(q, "LIKE", 4) == 0 && (q[4] == '\0' || q[4] == ' ' || is_quote(q[4])));
    } else if ((n == 6 && strncasecmp(word, "METHOD", 6) == 0) || (n == 5 && strncasecmp(word, "ORDER", 5) == 0)) {
      stop = true;
    }
    if (stop) {
      // A keyword at the very start is a token of its own, so the reader
      // always moves on.
      end = word == s ? p : word;
      break;
    }
  }
  if (end == nullptr) end = s + rest;
  if (put(token, size, s, (size_t)(end - s)) < 0) return -1;
  *cursor = end;
  return 1;
}

int qtok_split_field_value(char* text, char* field, int field_size, char* value, int value_size) {
  if (field_size >= 1) field[0] = '\0';
  if (value_size >= 1) value[0] = '\0';
  if (text == nullptr) return -1;
  char* s = text;
  while (*s != '\0' && *s != ' ' && *s != '~') s++;
  if (s == text || *s == '\0') return -1;
  *s++ = '\0';
  while (*s == ' ' || *s == '~' || is_quote(*s)) s++;
  char* close = s;
  while (*close != '\0' && !is_quote(*close)) close++;
  if (*close == '\0' || close == s) return -1;
  *close = '\0';
  if (put(field, field_size, text, strlen(text)) < 0) return -1;
  if (put(value, value_size, s, (size_t)(close - s)) < 0) {
    field[0] = '\0';
    return -1;
  }
  return 0;
}
