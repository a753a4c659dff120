// DXF drawings in their ASCII form, with a reader of our own: a run of
// group pairs, a code line and a value line.
//
// Text comes from TEXT, ATTRIB and ATTDEF (code 1), MTEXT (codes 3 and
// then 1, with its format codes removed, \P a line end and \U+XXXX a
// character) and DIMENSION (code 1, the override). The header's
// $DWGCODEPAGE names the code page of the values (ANSI_949 is code page
// 949); from $ACADVER AC1021 on the values are UTF-8. The binary form is
// recognised but has no reader.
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

}  // namespace

int cv_read_dxf(const unsigned char* d, size_t n, CvDoc& doc) {
  if (n >= 22 && memcmp(d, "AutoCAD Binary DXF", 18) == 0) return doc.want == CV_WANT_SUMMARY ? CV_OK : CV_NO_FILTER;
  if (doc.want == CV_WANT_SUMMARY) return CV_OK;
  const char* p = reinterpret_cast<const char*>(d);
  const char* end = p + n;
  auto next_line = [&](std::string& line) {
    if (p >= end) return false;
    const char* nl = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
    const char* stop = nl != nullptr ? nl : end;
    line.assign(p, static_cast<size_t>(stop - p));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    p = nl != nullptr ? nl + 1 : end;
    return true;
  };
  std::string charset = "CP1252", variable, entity, code_line, value, pending;
  bool utf8 = false;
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
    if (!pending.empty()) {
      doc.add(decode(entity == "MTEXT" ? mtext(pending) : pending));
      doc.line();
    }
    pending.clear();
  };
  while (!doc.full && next_line(code_line) && next_line(value)) {
    trim(code_line);
    int code = atoi(code_line.c_str());
    if (code == 0) {
      flush();
      entity = value;
      trim(entity);
      continue;
    }
    if (code == 9) {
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
    bool text_entity = entity == "TEXT" || entity == "ATTRIB" || entity == "ATTDEF" || entity == "MTEXT" ||
                       entity == "DIMENSION";
    if (text_entity && (code == 1 || (code == 3 && entity == "MTEXT"))) {
      // DIMENSION's "<>" stands for the measured value, not text.
      if (entity == "DIMENSION" && (value.empty() || value == "<>")) continue;
      pending += value;
    }
  }
  flush();
  return CV_OK;
}
