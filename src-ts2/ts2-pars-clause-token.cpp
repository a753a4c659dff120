// Clause tokens and the record's lifecycle (ts2-pars-clause.h).
#include <stdio.h>
#include <string.h>

#include "src-ts2/ts2-pars-clause.h"
#include "sys/sy-msg.h"

static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The terminator is in the set so that the scan of a word stops at the end of the text. A quote
// ends a word too: ab'c d' gives the two tokens ab and c d.
static bool ends_word(char c) {
  return c == '\0' || is_blank(c) || c == ',' || c == '=' || c == '(' || c == ')' || c == '\'';
}

int pars_mark(char* msg, int line) {
  if (msg == nullptr) return -1;
  // The length is capped at SY_MSG_SIZE - 1, so the size left for snprintf is at least 1 and a
  // full message is left as it is.
  size_t n = strnlen(msg, SY_MSG_SIZE - 1);
  snprintf(msg + n, SY_MSG_SIZE - n, "(pars:%d)", line);
  return -1;
}

// Callers measure first with copy 0, where buffer may be null, and then read the same token again
// with copy 1. The returned length counts source characters, and as the copy only drops some,
// length + 1 bytes are enough.
int pars_next_token(const char** cursor, int32_t* kind, char* buffer, int copy) {
  const char* p = *cursor;
  while (is_blank(*p)) p++;
  const char* start = p;
  *kind = 0;
  if (*p == '\0') {
    *cursor = p;
    if (copy) buffer[0] = '\0';
    return 0;
  }
  bool quoted = false;
  if (*p == ',') {
    *kind = CLAUSE_COMMA;
    p++;
  } else if (*p == '=' || *p == '(' || *p == ')') {
    *kind = CLAUSE_MARK;
    p++;
  } else if (*p == '\'') {
    // A quote right after a backslash does not close the string: 'it\'s' is one token of length 7
    // whose copied text is it's.
    const char* q = p + 1;
    while (*q != '\0' && !(*q == '\'' && q[-1] != '\\')) q++;
    if (*q == '\'') {
      quoted = true;
      p = q + 1;
    } else {
      p++;  // an unclosed quote is a token by itself
    }
    *kind = CLAUSE_WORD;
  } else {
    while (!ends_word(*p)) p++;
    *kind = CLAUSE_WORD;
  }
  int length = (int)(p - start);
  *cursor = p;
  if (*kind == CLAUSE_COMMA || *kind == CLAUSE_MARK) {
    if (copy) buffer[0] = *start, buffer[1] = '\0';
    return length;
  }
  // The copy: quotes dropped, a backslash stands for the character after it.
  bool digits = true;
  int n = 0;
  for (const char* s = start; s < p; s++) {
    char c = *s;
    if (c == '\'') continue;
    if (c == '\\') {
      // A backslash that ends the token has nothing to stand for and is dropped: in a\,b the comma
      // still ends the word, whose text becomes a.
      if (s + 1 >= p) break;
      c = *++s;
    }
    if (c < '0' || c > '9') digits = false;
    if (copy) buffer[n] = c;
    n++;
  }
  if (copy) buffer[n] = '\0';
  // A quoted '12' stays a word, so quoting lets a name consist of digits.
  if (!quoted && digits) *kind = CLAUSE_NUMBER;
  return length;
}

void pars_init(C_QUERY_CLAUSES* q, char* msg) {
  memset((void*)q, 0, sizeof *q);
  q->msg = msg;
  // This must follow the memset, which also covers the memory member.
  smem_init(&q->memory, msg);
}

void pars_free(C_QUERY_CLAUSES* q) {
  smem_free(&q->memory);
  // The message pointer is carried over the wipe; the list pointers are cleared because their
  // memory has just been freed.
  char* msg = q->msg;
  memset((void*)q, 0, sizeof *q);
  q->msg = msg;
}

int pars_tokenize(C_QUERY_CLAUSES* q, char* msg, const char* text) {
  // The list is published only at the end, so after a failure the record shows no tokens.
  q->token_count = 0;
  q->tokens = nullptr;
  if (text == nullptr) text = "";
  size_t length = strlen(text);
  if (length > PARS_MAX_TEXT) {
    sy_msg(msg, "clause text too long (%d bytes, at most %d).", (int)length, PARS_MAX_TEXT);
    return pars_mark(msg, __LINE__);
  }
  // The scratch copy keeps the text stable while it is cut twice: once to
  // count the tokens, once to copy them.
  char* scratch = (char*)smem_alloc(&q->memory, (int64_t)length + 1);
  if (scratch == nullptr) {
    sy_msg(msg, "cannot allocate %d bytes (C841542)", (int)length + 1);
    return pars_mark(msg, __LINE__);
  }
  memcpy(scratch, text, length + 1);
  int32_t count = 0, kind = 0;
  for (const char* c = scratch; pars_next_token(&c, &kind, nullptr, 0) > 0;) count++;
  if (count == 0) return 0;
  int64_t bytes = (int64_t)count * (int64_t)sizeof(T_CLAUSE_TOKEN);
  T_CLAUSE_TOKEN* tokens = (T_CLAUSE_TOKEN*)smem_alloc(&q->memory, bytes);
  if (tokens == nullptr) {
    sy_msg(msg, "cannot allocate %d bytes (C841543)", (int)bytes);
    return pars_mark(msg, __LINE__);
  }
  const char* c = scratch;
  for (int32_t i = 0; i < count; i++) {
    // The token's start is kept because the measuring call moves c past it; the copying call then
    // starts again from here.
    const char* at = c;
    int n = pars_next_token(&c, &kind, nullptr, 0);
    char* t = (char*)smem_alloc(&q->memory, n + 1);
    if (t == nullptr) {
      sy_msg(msg, "cannot allocate %d bytes (C841544)", n + 1);
      return pars_mark(msg, __LINE__);
    }
    pars_next_token(&at, &kind, t, 1);
    tokens[i].text = t;
    tokens[i].kind = kind;
  }
  q->tokens = tokens;
  q->token_count = count;
  return 0;
}
