// One iconv descriptor per direction and thread, opened on first use: the
// pages convert on every worker thread, and opening a converter costs more
// than most of the texts they convert. Where the converter stopped is told
// by counting characters, not trusted: the C library steps past a few
// sequences it refuses.
#include "websupport/ws-cp949.h"

#include <errno.h>
#include <iconv.h>

const char kCp949ReplacementChar[] = "\xEF\xBF\xBD";
const char kCp949Underscore[] = "_";

namespace {

// The bytes a character takes, told by its first byte: in CP949 a byte
// from 0x81 leads two; in UTF-8 the lead's count (a byte that leads
// nothing alone).
size_t cp949Length(unsigned char b) { return b >= 0x81 && b <= 0xFE ? 2 : 1; }
size_t utf8Length(unsigned char b) {
  return b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
}

class Converter {
 public:
  using Length = size_t (*)(unsigned char);
  Converter(const char* to, const char* from, Length toLength, Length fromLength)
      : cd_(iconv_open(to, from)), toLength_(toLength), fromLength_(fromLength) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool ok() const { return cd_ != (iconv_t)-1; }

  enum Stop { kDone, kRefused, kTakenAndRefused };
  // Converts from `*src` until the end or the first character it cannot
  // take: kRefused with `*src` at it, or kTakenAndRefused with `*src` past
  // it and `*taken` at its first byte. The second is how the C library
  // refuses a few sequences (glibc's CP949 A2 E8): it takes them first, so
  // that the character after them is no refused one, and at the end
  // nothing is left to step past.
  Stop run(std::string& out, const char** src, size_t* left, const char** taken) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char buf[256];
    while (*left > 0) {
      const char* from = *src;
      char* dst = buf;
      size_t room = sizeof buf;
      size_t r = iconv(cd_, const_cast<char**>(src), left, &dst, &room);
      out.append(buf, (size_t)(dst - buf));
      if (r != (size_t)-1) return kDone;
      if (errno == E2BIG) continue;
      // Every character taken gives one: one taken beyond those given is
      // the refused one.
      size_t given = 0, takenCount = 0;
      for (const char* p = buf; p < dst; p += toLength_((unsigned char)*p)) given++;
      const char* last = from;
      for (const char* p = from; p < *src; p += fromLength_((unsigned char)*p)) {
        last = p;
        takenCount++;
      }
      if (takenCount > given) {
        *taken = last;
        return kTakenAndRefused;
      }
      return kRefused;
    }
    return kDone;
  }

 private:
  iconv_t cd_;
  Length toLength_;
  Length fromLength_;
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
  thread_local Converter converter("UTF-8", "CP949", utf8Length, cp949Length);
  std::string out;
  if (!converter.ok()) return out;
  out.reserve(cp949.size() * 3 / 2 + 8);
  const char* src = cp949.data();
  size_t left = cp949.size();
  for (;;) {
    const char* taken = nullptr;
    const Converter::Stop stop = converter.run(out, &src, &left, &taken);
    if (stop == Converter::kDone) return out;
    out += replacement;
    if (stop == Converter::kRefused) {
      src++;
      left--;
    }
  }
}

std::string Utf8ToCp949(std::string_view utf8, Cp949Unmappable unmappable, bool malformed_too) {
  thread_local Converter converter("CP949", "UTF-8", cp949Length, utf8Length);
  std::string out;
  if (!converter.ok()) return out;
  out.reserve(utf8.size());
  const char* src = utf8.data();
  size_t left = utf8.size();
  for (;;) {
    const char* taken = nullptr;
    const Converter::Stop stop = converter.run(out, &src, &left, &taken);
    if (stop == Converter::kDone) return out;
    // The refused sequence: at src, or the one the library took.
    const char* at = stop == Converter::kRefused ? src : taken;
    const size_t room = stop == Converter::kRefused ? left : (size_t)(src - taken);
    uint32_t cp = 0;
    size_t n = wholeSequence((const unsigned char*)at, room, &cp);
    if (n == 0) {
      n = 1;
    } else if (unmappable != nullptr && (malformed_too || namesCharacter(cp, n))) {
      unmappable(out, cp);
    }
    if (stop == Converter::kRefused) {
      src += n;
      left -= n;
    }
  }
}
