// The tagged value of the page-script language and the two-dimensional table
// of texts that is a template array.
//
// A QspValue always carries its text form, fixed when it is built: a text is
// itself, an integer its "%d" form, a boolean "true" or "false". Values are
// never converted in place; every operation builds new ones. Texts are byte
// strings (the Korean code page), compared byte by byte as unsigned bytes.
//
// Integer conversion of a text follows atoi (leading white space, an optional
// sign, decimal digits up to the first other byte, none giving 0), except
// that a number beyond 32 signed bits is clamped to the nearest end of the
// range instead of being undefined.
#ifndef WEBSERVER_QSP_VALUE_H
#define WEBSERVER_QSP_VALUE_H

#include <stdint.h>

#include <string>
#include <string_view>
#include <vector>

enum QspType : int32_t { QSP_TEXT = 0, QSP_INT = 1, QSP_BOOL = 2 };

// atoi with a defined answer on overflow (clamped to INT32_MIN..INT32_MAX).
int32_t qspAtoi(std::string_view text);

// The "%d" form of an integer.
std::string qspIntText(int32_t v);

struct QspValue {
  int32_t type = QSP_TEXT;
  std::string text;
  int32_t integer = 0;
  bool boolean = false;

  QspValue() = default;
  explicit QspValue(std::string t) : type(QSP_TEXT), text(std::move(t)) {}
  explicit QspValue(int32_t v) : type(QSP_INT), text(qspIntText(v)), integer(v) {}
  explicit QspValue(bool b) : type(QSP_BOOL), text(b ? "true" : "false"), boolean(b) {}

  // int(v): a text through qspAtoi, a boolean as 1 or 0.
  int32_t toInt() const;
  // truth(v): a non-empty text, a non-zero integer, a true boolean.
  bool truth() const;
  // For listings: a text value with every line feed shown as "\n".
  QspValue debugForm() const;
};

// rows x cols empty texts. The counts are kept as given, negative ones
// included (a template reads them back through .rows and .cols); a count
// below 1 gives no cells. Callers bound the product before building one.
class VMArrayData {
 public:
  VMArrayData(int32_t rows, int32_t cols);

  int32_t rows() const { return rows_; }
  int32_t cols() const { return cols_; }
  // False, and nothing stored, for a cell outside the table; the caller
  // writes the "bad index" diagnostic.
  bool set(int32_t row, int32_t col, std::string_view text);
  bool get(int32_t row, int32_t col, std::string& text) const;
  // The cell, or null outside the table; valid while the table lives.
  const std::string* cell(int32_t row, int32_t col) const;

 private:
  size_t index(int32_t row, int32_t col) const;  // SIZE_MAX outside the table
  int32_t rows_;
  int32_t cols_;
  std::vector<std::string> cells_;  // row-major, max(rows,0) * max(cols,0)
};

#endif
