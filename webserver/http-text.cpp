/*
 * Compares, trims and parses pieces of text byte by byte, independently of the locale. The
 * functions share no state. The two number parsers differ in strictness: leadingInt stops at the
 * first non-digit and clamps, while digitsValue rejects the whole text.
 */
#include "webserver/http-text.h"

#include <limits.h>

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = lower(c);
  return out;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool startsWithIgnoreCase(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && equalsIgnoreCase(text.substr(0, head.size()), head);
}

// The result points into the caller's characters, which must outlive it.
std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

int leadingInt(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    i++;
  }
  long long v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; i++) {
    // Growth stops beyond 2147483648, so a long digit run cannot overflow v yet still gets
    // clamped: "99999999999" stops at 9999999999 and returns INT_MAX.
    if (v <= static_cast<long long>(INT_MAX) + 1) v = v * 10 + (text[i] - '0');
  }
  if (negative) v = -v;
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

int64_t digitsValue(std::string_view text, int64_t limit) {
  if (text.empty()) return -1;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
    // Tested before multiplying, so v cannot overflow. With limit 255, "256" fails at its last
    // digit because 25 > (255 - 6) / 10 = 24.
    if (v > (limit - (c - '0')) / 10) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}
