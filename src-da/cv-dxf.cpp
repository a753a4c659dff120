// DXF drawings with a reader of our own, in both forms: ASCII, a run of
// group pairs of a code line and a value line; binary, after the
// sentinel "AutoCAD Binary DXF" CR LF 1A 00, each group a code (two bytes
// little-endian; files before R13 one byte, 255 announcing two) and a
// value whose form the code's range gives: a NUL-ended string, a 1-, 2-,
// 4- or 8-byte number, or a chunk of a length byte and that many bytes.
// A code of no known range ends the reading.
//
// Text comes from TEXT, ATTRIB and ATTDEF (code 1), MTEXT (codes 3 and
// then 1, with its format codes removed, \P a line end and \U+XXXX a
// character) and DIMENSION (code 1, the override). The header's
// $DWGCODEPAGE names the code page of the values (ANSI_949 is code page
// 949); from $ACADVER AC1021 on the values are UTF-8. The summary comes
// from the drawing properties, the XRECORD that starts with the code 1
// "DWGPROPS COOKIE": 2 title, 3 subject, 4 author, 6 comments, 7 keywords,
// 8 last saved by, 9 revision.
#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"
#include "src-da/cv-read.h"

namespace {

void trim(std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && isspace(static_cast<unsigned char>(s[a]))) a++;
  while (b > a && isspace(static_cast<unsigned char>(s[b - 1]))) b--;
  s = s.substr(a, b - a);
}

// MTEXT's inline formatting: \P ends a line, \U+XXXX is a character, \~ a
// blank, \\ \{ \} themselves; other codes up to their ';' and the braces
// of groups are dropped.
std::string mtext(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); i++) {
    char c = v[i];
    if (c == '{' || c == '}') continue;
    if (c != '\\' || i + 1 >= v.size()) {
      out += c;
      continue;
    }
    char k = v[++i];
    if (k == 'P' || k == 'X') {
      out += '\n';
    } else if (k == '~') {
      out += ' ';
    } else if (k == '\\' || k == '{' || k == '}') {
      out += k;
    } else if ((k == 'U' || k == 'u') && i + 5 < v.size() && v[i + 1] == '+') {
      std::string hex = v.substr(i + 2, 4);
      if (hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        cv_append_utf8(out, static_cast<uint32_t>(strtoul(hex.c_str(), nullptr, 16)));
        i += 5;
      }
    } else if (strchr("ACcFfHhLlOoQqTtWwSs", k) != nullptr) {
      // A code with an argument runs to ';' (L, O and the like have none).
      if (strchr("LlOoKk", k) == nullptr) {
        size_t semi = v.find(';', i);
        i = semi == std::string::npos ? v.size() : semi;
      }
    }
  }
  return out;
}

// Group pairs of the ASCII form.
class AsciiGroups {
 public:
  AsciiGroups(const unsigned char* d, size_t n) : p_(reinterpret_cast<const char*>(d)), end_(p_ + n) {}
  bool next(int& code, std::string& value) {
    std::string code_line;
    if (!line(code_line) || !line(value)) return false;
    trim(code_line);
    code = atoi(code_line.c_str());
    return true;
  }

 private:
  bool line(std::string& out) {
    if (p_ >= end_) return false;
    const char* nl = static_cast<const char*>(memchr(p_, '\n', static_cast<size_t>(end_ - p_)));
    const char* stop = nl != nullptr ? nl : end_;
    out.assign(p_, static_cast<size_t>(stop - p_));
    if (!out.empty() && out.back() == '\r') out.pop_back();
    p_ = nl != nullptr ? nl + 1 : end_;
    return true;
  }
  const char* p_;
  const char* end_;
};

// The value's bytes in the binary form by its code: -1 a NUL-ended
// string, -2 a chunk, 0 a code of no known range, else the number's width.
int binary_width(int c) {
  struct Range {
    int from, to, width;
  };
  static const Range kRanges[] = {
      {0, 9, -1},       {10, 59, 8},      {60, 79, 2},      {90, 99, 4},      {100, 102, -1},
      {105, 105, -1},   {110, 149, 8},    {160, 169, 8},    {170, 179, 2},    {210, 239, 8},
      {270, 289, 2},    {290, 299, 1},    {300, 309, -1},   {310, 319, -2},   {320, 369, -1},
      {370, 389, 2},    {390, 399, -1},   {400, 409, 2},    {410, 419, -1},   {420, 429, 4},
      {430, 439, -1},   {440, 459, 4},    {460, 469, 8},    {470, 481, -1},   {999, 999, -1},
      {1000, 1003, -1}, {1004, 1004, -2}, {1005, 1009, -1}, {1010, 1059, 8},  {1060, 1070, 2},
      {1071, 1071, 4},
  };
  for (const Range& r : kRanges) {
    if (c >= r.from && c <= r.to) return r.width;
  }
  return 0;
}

// Group pairs of the binary form; numbers come as empty values.
class BinaryGroups {
 public:
  BinaryGroups(const unsigned char* d, size_t n) : p_(d), n_(n), at_(22) {
    // R13 on: the first code, 0, takes two bytes, so the value "SECTION"
    // starts one byte later.
    wide_ = n > 24 && d[22] == 0 && d[23] == 0;
  }
  bool next(int& code, std::string& value) {
    value.clear();
    if (wide_) {
      if (n_ - at_ < 2) return false;
      code = p_[at_] | (p_[at_ + 1] << 8);
      at_ += 2;
    } else {
      if (at_ >= n_) return false;
      code = p_[at_++];
      if (code == 255) {
        if (n_ - at_ < 2) return false;
        code = p_[at_] | (p_[at_ + 1] << 8);
        at_ += 2;
      }
    }
    int width = binary_width(code);
    if (width == 0) return false;
    if (width == -1) {
      const void* nul = memchr(p_ + at_, 0, n_ - at_);
      if (nul == nullptr) return false;
      size_t len = static_cast<size_t>(static_cast<const unsigned char*>(nul) - (p_ + at_));
      value.assign(reinterpret_cast<const char*>(p_ + at_), len);
      at_ += len + 1;
      return true;
    }
    size_t skip = static_cast<size_t>(width);
    if (width == -2) {
      if (at_ >= n_) return false;
      skip = 1 + p_[at_];
    }
    if (n_ - at_ < skip) return false;
    at_ += skip;
    return true;
  }

 private:
  const unsigned char* p_;
  size_t n_;
  size_t at_;
  bool wide_ = false;
};

template <class Groups>
void read_groups(Groups& groups, CvDoc& doc) {
  std::string charset = "CP1252", variable, entity, value, pending;
  bool utf8 = false, props = false;
  int code = 0;
  auto decode = [&](const std::string& v) {
    std::string out;
    if (utf8 || cv_valid_utf8(reinterpret_cast<const unsigned char*>(v.data()), v.size())) {
      out = v;
    } else if (!cv_decode(charset.c_str(), v.data(), v.size(), out)) {
      cv_decode("CP1252", v.data(), v.size(), out);
    }
    return out;
  };
  auto flush = [&]() {
    if (!pending.empty() && doc.want == CV_WANT_TEXT) {
      doc.add(decode(entity == "MTEXT" ? mtext(pending) : pending));
      doc.line();
    }
    pending.clear();
  };
  CvSummary& s = doc.summary;
  std::string* prop_fields[10] = {nullptr, nullptr, &s.title, &s.subject, &s.author, nullptr,
                                  &s.comments, &s.keywords, &s.last, &s.revision};
  while (!doc.full && groups.next(code, value)) {
    if (code == 0) {
      flush();
      entity = value;
      trim(entity);
      props = false;
      continue;
    }
    if (code == 9 && entity != "XRECORD") {
      variable = value;
      trim(variable);
      continue;
    }
    if (variable == "$DWGCODEPAGE" && code == 3) {
      std::string cp = value;
      trim(cp);
      if (cp.compare(0, 5, "ANSI_") == 0) charset = "CP" + cp.substr(5);
      variable.clear();
      continue;
    }
    if (variable == "$ACADVER" && code == 1) {
      std::string v = value;
      trim(v);
      utf8 = v.size() == 6 && v.compare(0, 2, "AC") == 0 && atoi(v.c_str() + 2) >= 1021;
      variable.clear();
      continue;
    }
    if (entity == "XRECORD") {
      std::string v = value;
      trim(v);
      if (code == 1 && v == "DWGPROPS COOKIE") {
        props = true;
      } else if (props && code >= 2 && code <= 9 && prop_fields[code] != nullptr && prop_fields[code]->empty()) {
        *prop_fields[code] = decode(value);
      }
      continue;
    }
    bool text_entity = entity == "TEXT" || entity == "ATTRIB" || entity == "ATTDEF" || entity == "MTEXT" ||
                       entity == "DIMENSION";
    if (text_entity && (code == 1 || (code == 3 && entity == "MTEXT"))) {
      // DIMENSION's "<>" stands for the measured value, not text.
      if (entity == "DIMENSION" && (value.empty() || value == "<>")) continue;
      pending += value;
    }
  }
  flush();
}

}  // namespace

int cv_read_dxf(const unsigned char* d, size_t n, CvDoc& doc) {
  if (n >= 22 && memcmp(d, "AutoCAD Binary DXF", 18) == 0) {
    BinaryGroups groups(d, n);
    read_groups(groups, doc);
  } else {
    AsciiGroups groups(d, n);
    read_groups(groups, doc);
  }
  return CV_OK;
}
