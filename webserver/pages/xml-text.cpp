// One converter per thread, opened on first use: the answer converts every
// text of every item by itself, and opening iconv costs more than most of
// the texts do.
#include "webserver/pages/xml-text.h"

#include <errno.h>
#include <iconv.h>

namespace {

const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

class Cp949Converter {
 public:
  Cp949Converter() : cd_(iconv_open("UTF-8", "CP949")) {}
  ~Cp949Converter() {
    if (cd_ != (iconv_t)-1) iconv_close(cd_);
  }
  Cp949Converter(const Cp949Converter&) = delete;
  Cp949Converter& operator=(const Cp949Converter&) = delete;

  std::string convert(std::string_view in) {
    std::string out;
    if (cd_ == (iconv_t)-1) return out;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    // A CP949 character is at most two bytes and becomes at most three.
    out.resize(in.size() * 3 / 2 + 8);
    size_t used = 0;
    while (left > 0) {
      if (out.size() - used < 8) out.resize(out.size() * 2);
      char* dst = out.data() + used;
      size_t room = out.size() - used;
      size_t r = iconv(cd_, &src, &left, &dst, &room);
      used = (size_t)(dst - out.data());
      if (r != (size_t)-1) break;
      if (errno == E2BIG) continue;
      // EILSEQ (no character here) or EINVAL (a character cut at the
      // end): one replacement, then on after the byte that started it.
      if (out.size() - used < 3) out.resize(out.size() * 2);
      out.replace(used, 3, kReplacement, 3);
      used += 3;
      src++;
      left--;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
};

}  // namespace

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
  thread_local Cp949Converter converter;
  return converter.convert(cp949);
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
