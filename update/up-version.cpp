/*
 * Turns version texts into lists of numbers and compares them from the left, deciding at the first
 * difference.
 */
#include "update/up-version.h"

#include <vector>

#include "update/up-limits.h"

namespace {

bool numbersOf(const std::string& text, std::vector<long>* out) {
  if (text.empty() || text.size() > (size_t)kVersionMaxChars) return false;
  out->clear();
  long value = 0;
  size_t digits = 0;
  // Runs one step past the end so the last number is closed like one before a dot; "2." and "2..1"
  // both fail on digits == 0.
  for (size_t i = 0; i <= text.size(); i++) {
    if (i == text.size() || text[i] == '.') {
      if (digits == 0) return false;
      out->push_back(value);
      value = 0;
      digits = 0;
      continue;
    }
    char c = text[i];
    // Nine digits at most keep value at 999999999 or less, which fits even a 32-bit long.
    if (c < '0' || c > '9' || ++digits > kVersionPartDigits) return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

bool isVersionText(const std::string& text) {
  std::vector<long> n;
  return numbersOf(text, &n);
}

bool compareVersions(const std::string& a, const std::string& b, int* order) {
  std::vector<long> x, y;
  if (!numbersOf(a, &x) || !numbersOf(b, &y)) return false;
  size_t n = x.size() > y.size() ? x.size() : y.size();
  for (size_t i = 0; i < n; i++) {
    long p = i < x.size() ? x[i] : 0, q = i < y.size() ? y[i] : 0;
    if (p != q) {
      *order = p > q ? 1 : -1;
      return true;
    }
  }
  *order = 0;
  return true;
}
