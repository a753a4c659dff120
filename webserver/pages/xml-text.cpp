// The answer's texts in UTF-8.
#include "webserver/pages/xml-text.h"

#include <stdint.h>

#include <mutex>

#include "websupport/ws-cp949.h"

namespace {

constexpr unsigned kFirstHigh = XmlPageTable::kFirstHigh;
constexpr size_t kChunk = 256;

// The code point of a UTF-8 text of exactly one character; 0 otherwise.
uint32_t onlyCodePoint(const std::string& s) {
  const unsigned char* p = (const unsigned char*)s.data();
  size_t n = s.size();
  size_t k = n == 0 ? 0 : p[0] < 0x80 ? 1 : (p[0] & 0xE0) == 0xC0 ? 2 : (p[0] & 0xF0) == 0xE0 ? 3 : 0;
  if (k == 0 || k != n) return 0;
  uint32_t v = k == 1 ? p[0] : p[0] & (0x7F >> k);
  for (size_t i = 1; i < k; i++) v = v << 6 | (p[i] & 0x3F);
  return v;
}

// Surrogates, U+FFFE and U+FFFF are no characters of XML; CP949 maps to
// none of them, and the table keeps it so for its writers.
bool xmlAllows(uint32_t v) { return !(v >= 0xD800 && v <= 0xDFFF) && v != 0xFFFE && v != 0xFFFF; }

}  // namespace

// A byte that is a character alone leads no pair; CP949 maps no sequence
// to U+0000.
const XmlPageTable& xmlPageTable() {
  static XmlPageTable t;
  static std::once_flag filled;
  std::call_once(filled, [] {
    // A replacement no conversion of these bytes gives tells a refused
    // byte from a character.
    const char refused[] = "\x01";
    for (unsigned b = kFirstHigh; b < 256; b++) {
      const char one[1] = {(char)b};
      const std::string alone = Cp949ToUtf8(std::string_view(one, 1), refused);
      const uint32_t single = alone == refused ? 0 : onlyCodePoint(alone);
      t.single[b - kFirstHigh] = (uint16_t)(single < kFirstHigh ? 0 : xmlAllows(single) ? single : 0xFFFD);
      for (unsigned c = 0; c < 256; c++) {
        const char two[2] = {(char)b, (char)c};
        const std::string both = t.single[b - kFirstHigh] != 0 ? std::string() : Cp949ToUtf8(std::string_view(two, 2), refused);
        // One refusal for both bytes: a pair refused whole, one
        // replacement for the two.
        const uint32_t v = both == refused ? 0xFFFD : both.empty() || both[0] == refused[0] ? 0 : onlyCodePoint(both);
        t.pair[b - kFirstHigh][c] = v >= kFirstHigh && v <= 0xFFFF ? (uint16_t)(xmlAllows(v) ? v : 0xFFFD) : 0;
      }
    }
  });
  return t;
}

namespace {

void appendTo(void* context, const char* bytes, size_t length) { ((std::string*)context)->append(bytes, length); }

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

void xmlPageTextPieces(std::string_view cp949, XmlTextPut put, void* context) {
  const XmlPageTable& t = xmlPageTable();
  const unsigned char* s = (const unsigned char*)cp949.data();
  const size_t n = cp949.size();
  char buffer[kChunk + 4];
  size_t used = 0;
  for (size_t i = 0; i < n;) {
    if (used > kChunk - 3) {
      put(context, buffer, used);
      used = 0;
    }
    const unsigned char c = s[i];
    if (c < kFirstHigh) {
      buffer[used++] = (char)c;
      i++;
      continue;
    }
    size_t k = 1;
    used += xmlPutUtf8(buffer + used, xmlPageChar(t, s + i, n - i, &k));
    i += k;
  }
  if (used > 0) put(context, buffer, used);
}

void xmlKeyTextPieces(std::string_view key, XmlTextPut put, void* context) {
  for (size_t from = 0;;) {
    size_t to = key.find('\\', from);
    std::string_view part = key.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
    if (isValidUtf8(part)) put(context, part.data(), part.size());
    else xmlPageTextPieces(part, put, context);
    if (to == std::string_view::npos) return;
    put(context, "\\", 1);
    from = to + 1;
  }
}

std::string xmlPageText(std::string_view cp949) {
  std::string out;
  out.reserve(cp949.size() * 3 / 2 + 8);
  xmlPageTextPieces(cp949, appendTo, &out);
  return out;
}

std::string xmlKeyText(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 8);
  xmlKeyTextPieces(key, appendTo, &out);
  return out;
}
