// The word and list-item tokenizer of field values.
#include <string.h>

#include "src-ts/ts-ftix0.h"

namespace {

bool white(uint8_t c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool ascii_separator(uint8_t c) { return white(c) || c == ',' || c == ';' || c == '|'; }
// A pair needs both bytes inside the text, so a lone A1 or A3 as the last byte is no separator and
// starts an item instead.
bool wide_separator(const char* t, int i, int n) {
  if (i + 1 >= n) return false;
  uint8_t c = (uint8_t)t[i], d = (uint8_t)t[i + 1];
  return (c == 0xA1 && d == 0xA1) || (c == 0xA3 && (d == 0xAC || d == 0xBB || d == 0xFC));
}

// Copies [from, to) into the word buffer, cut and folded.
int take(C_WORD_TOKENIZER* t, int from, int to) {
  int n = to - from;
  // One byte stays reserved for the NUL, and the length returned is the cut one: a word of 3000
  // bytes comes back as 2047.
  if (n > TOK_WORD_SIZE - 1) n = TOK_WORD_SIZE - 1;
  memcpy(t->word, t->text + from, (size_t)n);
  t->word[n] = '\0';
  for (int i = 0; i < n; i++) {
    char& c = t->word[i];
    if (t->case_mode == TOK_CASE_UPPER && c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    if (t->case_mode == TOK_CASE_LOWER && c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
  }
  return n;
}

}  // namespace

void tok_init(C_WORD_TOKENIZER* t, const char* text, int length, int case_mode) {
  t->text = text;
  // Null text counts as length 0, so the scans stop on their bounds test before they read through
  // the pointer.
  t->length = text != nullptr && length > 0 ? length : 0;
  t->position = 0;
  t->case_mode = case_mode;
  t->word[0] = '\0';
}

int tok_next_word(C_WORD_TOKENIZER* t, const char** word, int* length) {
  int i = t->position, n = t->length;
  const char* s = t->text;
  while (i < n && white((uint8_t)s[i])) i++;
  // A NUL ends the text even before the given length. The position stays on it, so further calls
  // return 1 again.
  if (i >= n || s[i] == '\0') {
    t->position = i;
    return 1;
  }
  int start = i;
  while (i < n && s[i] != '\0' && !white((uint8_t)s[i])) i++;
  t->position = i;
  *length = take(t, start, i);
  *word = t->word;
  return 0;
}

int tok_next_list_item(C_WORD_TOKENIZER* t, const char** item, int* length, int* start) {
  int i = t->position, n = t->length;
  const char* s = t->text;
  while (i < n && s[i] != '\0') {
    if (ascii_separator((uint8_t)s[i])) i++;
    else if (wide_separator(s, i, n)) i += 2;
    else break;
  }
  if (i >= n || s[i] == '\0') {
    t->position = i;
    return 1;
  }
  // For "a, b" the first call gives start 0 and leaves the position at 1; the next skips comma and
  // blank and gives "b" with start 3.
  int from = i;
  while (i < n && s[i] != '\0' && !ascii_separator((uint8_t)s[i])) i++;
  t->position = i;
  *length = take(t, from, i);
  *item = t->word;
  *start = from;
  return 0;
}
