// The answer's texts in UTF-8.
#include "webserver/pages/xml-text.h"

#include "websupport/ws-cp949.h"

bool isValidUtf8(std::string_view text) {
  const unsigned char* s = (const unsigned char*)text.data();
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    size_t k = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    if (k == 0 || k > n - i) return false;
    unsigned long v = c & (0x7F >> k);
    for (size_t j = 1; j < k; j++) {
      if ((s[i + j] & 0xC0) != 0x80) return false;
      v = v << 6 | (s[i + j] & 0x3F);
    }
    static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (v < least[k] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return false;
    i += k;
  }
  return true;
}

std::string xmlPageText(std::string_view cp949) {
  bool ascii = true;
  for (char c : cp949) ascii = ascii && (unsigned char)c < 0x80;
  if (ascii) return std::string(cp949);
  return Cp949ToUtf8(cp949, kCp949ReplacementChar);
}

std::string xmlKeyText(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 8);
  for (size_t from = 0;;) {
    size_t to = key.find('\\', from);
    std::string_view part = key.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
    if (isValidUtf8(part)) out.append(part);
    else out += xmlPageText(part);
    if (to == std::string_view::npos) return out;
    out += '\\';
    from = to + 1;
  }
}
