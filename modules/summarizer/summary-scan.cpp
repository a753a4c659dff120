// Keyword search and the window scan that picks the passage holding the
// most keywords.
#include <string.h>

#include "modules/summarizer/summary.h"

namespace {

bool is_letter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
unsigned char upper(unsigned char c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

bool all_letters(const char* k, int n) {
  for (int i = 0; i < n; i++)
    if (!is_letter((unsigned char)k[i])) return false;
  return true;
}

bool matches_at(const unsigned char* t, const unsigned char* k, int n) {
  for (int i = 0; i < n; i++)
    if (t[i] == 0 || upper(t[i]) != upper(k[i])) return false;
  return true;
}

// Short English keywords match whole words only; a one-character Korean
// keyword only on a character boundary, which the run of high bytes in
// front of the match tells.
bool accepted(const unsigned char* t, int32_t at, int n, bool word, bool one_char) {
  if (word) {
    if (at > 0 && is_letter(t[at - 1])) return false;
    if (is_letter(t[at + n])) return false;
  }
  if (one_char) {
    int run = 0;
    for (int32_t p = at - 1; p >= 0 && t[p] > 0x80; p--) run++;
    if (run % 2) return false;
  }
  return true;
}

}  // namespace

bool sum_is_blank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n'; }

int sum_text_length(const char* text, int text_length) {
  if (text_length <= 0) return 0;
  return (int)strnlen(text, (size_t)text_length);
}

int32_t sum_find(const char* text, int32_t from, const char* keyword, int n) {
  const unsigned char* t = (const unsigned char*)text;
  const unsigned char* k = (const unsigned char*)keyword;
  if (n == 0) return from;
  bool word = n <= 3 && all_letters(keyword, n);
  bool one_char = n == 2 && k[0] >= 0x81 && k[1] >= 0x81;
  // Candidates are the places of the first byte (a letter in either case),
  // found by the library's byte search where the byte has one form.
  const bool letter = is_letter(k[0]);
  const unsigned char lower = (unsigned char)(k[0] | 0x20);
  for (int32_t p = from; t[p]; p++) {
    if (letter) {
      if ((t[p] | 0x20) != lower) continue;
    } else if (t[p] != k[0]) {
      const char* at = strchr(text + p, (char)k[0]);
      if (at == nullptr) return SUM_NONE;
      p = (int32_t)(at - text);
    }
    if (matches_at(t + p, k, n) && accepted(t, p, n, word, one_char)) return p;
  }
  return SUM_NONE;
}

int sum_first_places(const char** kw, const int* kl, int n, const char* text, int32_t* first) {
  int present = 0;
  for (int k = 0; k < n; k++) {
    first[k] = sum_find(text, 0, kw[k], kl[k]);
    if (first[k] != SUM_NONE) present++;
  }
  return present;
}

namespace {

struct T_WINDOW {
  int32_t start;
  int length;
  int count;  // keywords in the window
};

// Scans at most SUM_MAX_WINDOWS windows of W bytes for one holding at least
// `required` keywords; true with the window found. first, when given, is
// each keyword's first place (sum_first_places).
bool scan(const char** kw, const int* kl, int n, int required, const char* text, int text_length,
          int W, const int32_t* first_places, T_WINDOW* found) {
  int32_t next[SUM_MAX_KEYWORDS];
  bool known[SUM_MAX_KEYWORDS];
  for (int k = 0; k < n; k++) {
    known[k] = first_places != nullptr;
    if (known[k]) next[k] = first_places[k];
  }
  int32_t s = 0;
  for (int round = 0; round < SUM_MAX_WINDOWS; round++) {
    int len = text_length - s < W ? text_length - s : W;
    int32_t e = s + len;
    int first = -1, second = -1, count = 0, left = 0;
    for (int k = 0; k < n; k++) {
      if (!known[k] || next[k] < s) {
        next[k] = sum_find(text, s, kw[k], kl[k]);
        known[k] = true;
      }
      if (next[k] == SUM_NONE) continue;
      left++;
      if (first < 0 || next[k] < next[first]) {
        second = first;
        first = k;
      } else if (second < 0 || next[k] < next[second]) {
        second = k;
      }
      if (next[k] < e) count++;
    }
    if (count >= required) {
      *found = {s, len, count};
      return true;
    }
    if (first < 0 || len < W) return false;
    if (left == 1) {
      if (next[first] <= s) return false;
      s = next[first];
    } else if (next[first] > e) {
      s = next[first];
    } else {
      next[first] = sum_find(text, next[first] + 1, kw[first], kl[first]);
      s = next[first] < next[second] ? next[first] : next[second];
    }
  }
  return false;
}

// Walks back from the window start to a word start within the budget; a
// short budget takes in at most one earlier word.
int32_t widen(const char* text, int32_t p0, int budget, bool short_walk) {
  int32_t cut = p0, pos = p0;
  int spaces = 0;
  while (pos > 0 && p0 - pos < budget) {
    if (text[pos - 1] == ' ') {
      cut = pos;
      if (short_walk && ++spaces == 2) break;
      while (pos > 0 && text[pos - 1] == ' ') pos--;
      continue;
    }
    pos--;
  }
  return pos == 0 ? 0 : cut;
}

}  // namespace

SUM_ENTRY int match_part_of_keywords(const char** keywords, int keyword_count, int required,
                                     const char* text, int text_length, const char* mark_before,
                                     const char* mark_after, char* out, int out_size,
                                     int* out_length) {
  return sum_match(keywords, keyword_count, required, text, text_length, mark_before, mark_after, out, out_size,
                   out_length, nullptr);
}

int sum_match(const char** keywords, int keyword_count, int required, const char* text, int text_length,
              const char* mark_before, const char* mark_after, char* out, int out_size, int* out_length,
              const int32_t* first_places) {
  if (!text || !out || out_size <= 0) {
    if (out_length) *out_length = 0;
    return 0;
  }
  const char* mb = mark_before ? mark_before : "";
  const char* ma = mark_after ? mark_after : "";
  int W = out_size - 1;
  int n = keyword_count < SUM_MAX_KEYWORDS ? keyword_count : SUM_MAX_KEYWORDS;
  if (n < 0 || !keywords) n = 0;
  if (required > n) required = n;
  const char* kw[SUM_MAX_KEYWORDS];
  int kl[SUM_MAX_KEYWORDS];
  for (int k = 0; k < n; k++) {
    kw[k] = keywords[k] ? keywords[k] : "";
    kl[k] = (int)strlen(kw[k]);
  }
  int length = sum_text_length(text, text_length);
  T_WINDOW w;
  if (!scan(kw, kl, n, required, text, length, W, first_places, &w)) return 0;

  int marks = (int)(strlen(mb) + strlen(ma));
  int budget = W - w.length - w.count * marks;
  bool short_walk = budget < 32;
  if (short_walk) budget = 32;
  int32_t cut = widen(text, w.start, budget, short_walk);
  int passage = w.length + (w.start - cut);

  T_SUM_OUT o = {out, out_size, out_length};
  if (marks == 0)
    sum_write_plain(&o, text + cut, passage < W ? passage : W);
  else
    sum_write_marked(&o, text, length, cut, passage, kw, kl, n, mb, ma);
  return 1;
}
