// The scans of a statement's text: its end, its clause start, blankness.
#include "src-ts2/ts2-gneva-text.h"

#include <ctype.h>
#include <stddef.h>

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Past the quoted string that starts at p ("'"), or null when it is not
// closed.
const char* skip_quote(const char* p) {
  for (p++; *p; p++) {
    if (*p == '\\') {
      if (*++p == 0) return nullptr;
    } else if (*p == '\'') {
      return p + 1;
    }
  }
  return nullptr;
}

// Past the parenthesised group that starts at p ("("), or null when it is
// not closed. Iterative: nesting depth is only a counter.
const char* skip_group(const char* p) {
  long depth = 0;
  while (*p) {
    if (*p == '\'') {
      if ((p = skip_quote(p)) == nullptr) return nullptr;
      continue;
    }
    if (*p == '(') depth++;
    if (*p == ')' && --depth == 0) return p + 1;
    p++;
  }
  return nullptr;
}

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

}  // namespace

const char* gneva_find_statement_end(const char* text) {
  if (text == nullptr) return nullptr;
  for (const char* p = text; *p;) {
    if (*p == '\'') {
      if ((p = skip_quote(p)) == nullptr) return nullptr;
    } else if (*p == '(') {
      if ((p = skip_group(p)) == nullptr) return nullptr;
    } else if (*p == ';') {
      return p;
    } else {
      p++;
    }
  }
  return nullptr;
}

const char* gneva_find_clause_start(const char* text) {
  if (text == nullptr) return nullptr;
  for (const char* p = text; *p;) {
    if (*p == '\'') {
      if ((p = skip_quote(p)) == nullptr) return nullptr;
    } else if (*p == '(') {
      if ((p = skip_group(p)) == nullptr) return nullptr;
    } else {
      if ((p == text || blank(p[-1])) && clause_keyword_at(p)) return p;
      p++;
    }
  }
  return nullptr;
}

int gneva_text_is_blank(const char* text) {
  if (text == nullptr) return 1;
  for (; *text; text++)
    if (!blank(*text)) return 0;
  return 1;
}
