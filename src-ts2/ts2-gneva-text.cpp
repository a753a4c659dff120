// The scans of a statement's text: its end, its clause start, blankness.
#include "src-ts2/ts2-gneva-text.h"

#include <ctype.h>
#include <stddef.h>

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Case-insensitive prefix match of word at p: the position after it, or null.
const char* word_at(const char* p, const char* word) {
  for (; *word; p++, word++)
    if (toupper((unsigned char)*p) != *word) return nullptr;
  return p;
}

// A keyword, optionally followed by blanks and a second word.
bool clause_keyword_at(const char* p) {
  static const char* const kPairs[][2] = {{"ORDER", "BY"}, {"GROUP", "BY"},    {"WEIGHT", "BY"},
                                          {"NO", "ORDER"}, {"DISTINCT", "BY"}, {"ABSOLUTE", nullptr}};
  for (const auto& k : kPairs) {
    const char* q = word_at(p, k[0]);
    if (q == nullptr) continue;
    if (k[1] == nullptr) return true;
    while (blank(*q)) q++;
    if (word_at(q, k[1]) != nullptr) return true;
  }
  return false;
}

// The first place outside quotes and parenthesised groups where
// at(text, p) holds, or null (none, or an unbalanced text).
template <class At>
const char* scan_outside(const char* text, At at) {
  if (text == nullptr) return nullptr;
  for (const char* p = text; *p;) {
    if (*p == '\'') {
      if ((p = gneva_skip_quote(p)) == nullptr) return nullptr;
    } else if (*p == '(') {
      if ((p = gneva_skip_group(p)) == nullptr) return nullptr;
    } else if (at(text, p)) {
      return p;
    } else {
      p++;
    }
  }
  return nullptr;
}

}  // namespace

const char* gneva_skip_quote(const char* p) {
  for (p++; *p; p++) {
    if (*p == '\\') {
      if (*++p == 0) return nullptr;
    } else if (*p == '\'') {
      return p + 1;
    }
  }
  return nullptr;
}

const char* gneva_skip_group(const char* p) {
  long depth = 0;
  while (*p) {
    if (*p == '\'') {
      if ((p = gneva_skip_quote(p)) == nullptr) return nullptr;
      continue;
    }
    if (*p == '(') depth++;
    if (*p == ')' && --depth == 0) return p + 1;
    p++;
  }
  return nullptr;
}

const char* gneva_find_statement_end(const char* text) {
  return scan_outside(text, [](const char*, const char* p) { return *p == ';'; });
}

const char* gneva_find_clause_start(const char* text) {
  return scan_outside(text, [](const char* start, const char* p) {
    return (p == start || blank(p[-1])) && clause_keyword_at(p);
  });
}

int gneva_text_is_blank(const char* text) {
  if (text == nullptr) return 1;
  for (; *text; text++)
    if (!blank(*text)) return 0;
  return 1;
}
