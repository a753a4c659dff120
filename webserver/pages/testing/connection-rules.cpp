/*
 * Turns request text into clamped integers and judges cross-site requests from one header, for the
 * tests' connections.
 */
#include "webserver/pages/testing/connection-rules.h"

#include <ctype.h>

int32_t requestTextToInt(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && isspace((unsigned char)text[i])) i++;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // A magnitude in 64 bits that stops growing past the 32-bit range.
  const int64_t limit = (int64_t)INT32_MAX + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && isdigit((unsigned char)text[i]); i++) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Holding at 2147483648 keeps longer digit runs from overflowing; negated it is exactly
    // INT32_MIN, while the positive side is lowered to INT32_MAX.
    if (magnitude > limit) magnitude = limit;
  }
  if (negative) return (int32_t)(-magnitude);
  return magnitude >= limit ? INT32_MAX : (int32_t)magnitude;
}

bool requestLooksCrossSite(const PageConnection& conn) {
  std::string site = conn.getHeader("Sec-Fetch-Site");
  // Lower-cased first, so "None" counts as "none".
  for (char& c : site) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return site != "same-origin" && site != "none";
}
