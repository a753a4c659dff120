// File-name patterns of document storing.
#include "src-ts/ts-ftbl7-pattern.h"

#include <string.h>

namespace {

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? (unsigned char)(c - 'A' + 'a') : c; }

// Compares exactly n bytes without looking for a NUL, so callers must first check that both texts
// are that long.
bool same(const char* a, const char* b, size_t n) {
  for (size_t i = 0; i < n; i++)
    if (fold((unsigned char)a[i]) != fold((unsigned char)b[i])) return false;
  return true;
}

}  // namespace

void name_pattern_compile(T_NAME_PATTERN* p, const char* text) {
  // Clearing the record also sets kind 0, which the early returns for an empty or all-star pattern
  // rely on.
  memset(p, 0, sizeof *p);
  if (text == nullptr || text[0] == 0) return;
  if (text[0] != '*') {
    const char* star = strchr(text, '*');
    p->prefix = text;
    if (star == nullptr) {
      p->kind = 3;
      p->prefix_length = strlen(text);
      return;
    }
    p->prefix_length = (size_t)(star - text);
    if (star[1] == 0) {
      p->kind = 4;
      return;
    }
    p->kind = 5;
    // A later star belongs to the suffix as an ordinary byte: "ab*cd*" needs a name ending in
    // "cd*".
    p->suffix = star + 1;
    p->suffix_length = strlen(star + 1);
    return;
  }
  while (*text == '*') text++;
  if (*text == 0) return;
  const char* star = strchr(text, '*');
  p->part = text;
  // "**ab*c" gives the part "ab" and kind 2.
  p->part_length = star != nullptr ? (size_t)(star - text) : strlen(text);
  p->kind = star != nullptr ? 2 : 1;
}

int name_pattern_match(const T_NAME_PATTERN* p, const char* name) {
  size_t n = strlen(name);
  switch (p->kind) {
    case 0:
      return 1;
    case 1:
      // The length test must come first, as the unsigned subtraction would wrap for a shorter
      // name.
      return n >= p->part_length && same(name + n - p->part_length, p->part, p->part_length);
    case 2:
      for (size_t at = 0; at + p->part_length <= n; at++)
        if (same(name + at, p->part, p->part_length)) return 1;
      return 0;
    case 3:
      return n == p->prefix_length && same(name, p->prefix, n);
    case 4:
      return n >= p->prefix_length && same(name, p->prefix, p->prefix_length);
    default:
      // Prefix and suffix are tested separately, so "ab*bc" matches "abc" with the "b" used twice.
      return n >= p->prefix_length && same(name, p->prefix, p->prefix_length) && n >= p->suffix_length &&
             same(name + n - p->suffix_length, p->suffix, p->suffix_length);
  }
}
