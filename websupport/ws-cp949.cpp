// One iconv descriptor per direction and thread, opened on first use: the
// pages convert on every worker thread, and opening a converter costs more
// than most of the texts they convert.
#include "websupport/ws-cp949.h"

#include <errno.h>
#include <iconv.h>

const char kCp949ReplacementChar[] = "\xEF\xBF\xBD";
const char kCp949Underscore[] = "_";

namespace {

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != (iconv_t)-1; }

  // Converts from `*src` until the end or the first byte it cannot take;
  // false at such a byte (`*src` then points at it).
  bool run(std::string& out, const char** src, size_t* left) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[256];
    while (*left > 0) {
      char* dst = buf;
      size_t room = sizeof buf;
      size_t r = iconv(cd_, const_cast<char**>(src), left, &dst, &room);
      out.append(buf, (size_t)(dst - buf));
      if (r != (size_t)-1) return true;
      if (errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

// The length a UTF-8 lead byte announces, 0 for a byte that leads nothing.
size_t announcedLength(unsigned char lead) {
  return lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
}

// The whole sequence at `s` (its length, 0 when it is cut short) and the
// code point its bits spell, whether or not that is a character.
size_t wholeSequence(const unsigned char* s, size_t left, uint32_t* cp) {
  size_t n = announcedLength(s[0]);
  if (n == 0 || n > left) return 0;
  uint32_t v = n == 1 ? s[0] : s[0] & (0x7F >> n);
  for (size_t i = 1; i < n; i++) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    v = v << 6 | (s[i] & 0x3F);
  }
  *cp = v;
  return n;
}

// Whether the bits of an n-byte sequence name a character: the shortest
// form, no surrogate, within Unicode.
bool namesCharacter(uint32_t cp, size_t n) {
  static const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  return cp >= least[n] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
}

}  // namespace

std::string Cp949ToUtf8(std::string_view cp949, const char* replacement) {
  thread_local Converter converter("UTF-8", "CP949");
  std::string out;
  if (!converter.ok()) return out;
  out.reserve(cp949.size() * 3 / 2 + 8);
  const char* src = cp949.data();
  size_t left = cp949.size();
  while (!converter.run(out, &src, &left)) {
    out += replacement;
    src++;
    left--;
  }
  return out;
}

std::string Utf8ToCp949(std::string_view utf8, Cp949Unmappable unmappable, bool malformed_too) {
  thread_local Converter converter("CP949", "UTF-8");
  std::string out;
  if (!converter.ok()) return out;
  out.reserve(utf8.size());
  const char* src = utf8.data();
  size_t left = utf8.size();
  while (!converter.run(out, &src, &left)) {
    uint32_t cp = 0;
    size_t n = wholeSequence((const unsigned char*)src, left, &cp);
    if (n == 0) {
      n = 1;
    } else if (unmappable != nullptr && (malformed_too || namesCharacter(cp, n))) {
      unmappable(out, cp);
    }
    src += n;
    left -= n;
  }
  return out;
}
