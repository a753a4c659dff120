/*
 * Converts script values between their integer, boolean and text forms, and stores a template's
 * table of texts. Text-to-integer conversion goes through one clamping parser, and cell access
 * through one index check, so each rule is kept in one place.
 */
#include "webserver/qsp-value.h"

#include <charconv>

int32_t qspAtoi(std::string_view s) {
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) i++;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; i++) {
    // v is at most 2147483648 before each multiplication, so the 64-bit product cannot overflow.
    // That bound itself does not stop the loop, so "-2147483648" is read exactly.
    v = v * 10 + (s[i] - '0');
    // Past the range every further digit keeps it past: clamp and stop.
    if (v > (int64_t)INT32_MAX + 1) break;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return (int32_t)v;
}

std::string qspIntText(int32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

int32_t QspValue::toInt() const {
  switch (type) {
    case QSP_INT: return integer;
    case QSP_BOOL: return boolean ? 1 : 0;
    default: return qspAtoi(text);
  }
}

bool QspValue::truth() const {
  switch (type) {
    case QSP_INT: return integer != 0;
    case QSP_BOOL: return boolean;
    default: return !text.empty();
  }
}

QspValue QspValue::debugForm() const {
  QspValue v = *this;
  if (type != QSP_TEXT) return v;
  v.text.clear();
  for (char c : text) {
    if (c == '\n') v.text += "\\n";
    else v.text += c;
  }
  return v;
}

VMArrayData::VMArrayData(int32_t rows, int32_t cols) : rows_(rows), cols_(cols) {
  // Widening before the multiplication keeps the product out of signed 32-bit arithmetic.
  if (rows > 0 && cols > 0) cells_.resize((size_t)rows * (size_t)cols);
}

size_t VMArrayData::index(int32_t row, int32_t col) const {
  if (row < 0 || row >= rows_ || col < 0 || col >= cols_) return SIZE_MAX;
  // In a table of 3 rows and 4 columns, row 2, column 1 is cell 2 * 4 + 1 = 9.
  return (size_t)row * (size_t)cols_ + (size_t)col;
}

const std::string* VMArrayData::cell(int32_t row, int32_t col) const {
  size_t i = index(row, col);
  return i == SIZE_MAX ? nullptr : &cells_[i];
}

bool VMArrayData::set(int32_t row, int32_t col, std::string_view text) {
  size_t i = index(row, col);
  if (i == SIZE_MAX) return false;
  cells_[i].assign(text);
  return true;
}

bool VMArrayData::get(int32_t row, int32_t col, std::string& text) const {
  const std::string* c = cell(row, col);
  if (c == nullptr) return false;
  text = *c;
  return true;
}
