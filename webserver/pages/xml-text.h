// The texts of the XML answer in UTF-8, each converted by where it came
// from (the answer is UTF-8 throughout, never converted whole):
// - the index's texts, the request's parameters and the page layer's own
//   messages are in the page code page (CP949, the whole of it: the
//   syllables beyond KS X 1001 such as 똠 and 햏 too);
// - a KEY and what is cut from it hold the file system's bytes: each part
//   of a virtual key (parts joined by "\") that is valid UTF-8 stays as it
//   is, any other part is read as CP949, so a mail store's path and the
//   attachment name the mail parser gave both come out right.
//
// Invariants:
// - The result is valid UTF-8 whatever the input; a sequence that is no
//   character of its code page becomes U+FFFD.
// - The CP949 conversion is the pages' one (Cp949ToUtf8), read once into a
//   table of every one- and two-byte sequence: the answer converts each
//   text as it writes it, and a table look-up costs a fraction of a call
//   into iconv. Its results are the same bytes.
// - The table gives only code points from U+0080 on that XML allows (no
//   surrogate, U+FFFE or U+FFFF), so a writer that converts with
//   xmlPageChar needs no second look at what it wrote: only the ASCII bytes
//   of a text need cleaning and escaping.
// - Obscured forms are hexadecimal digits and need no conversion.
#ifndef WEBSERVER_PAGES_XML_TEXT_H
#define WEBSERVER_PAGES_XML_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <string_view>

// CP949 to UTF-8.
std::string xmlPageText(std::string_view cp949);
// A key's parts as above.
std::string xmlKeyText(std::string_view key);
// True when the bytes are well-formed UTF-8 (no overlong form, surrogate or
// code point past U+10FFFF).
bool isValidUtf8(std::string_view text);

// What Cp949ToUtf8 makes of each byte from 0x80 alone and of each pair it
// leads: a code point, or 0 for none.
struct XmlPageTable {
  static constexpr unsigned kFirstHigh = 0x80;
  uint16_t single[256 - kFirstHigh];
  uint16_t pair[256 - kFirstHigh][256];
};
const XmlPageTable& xmlPageTable();
// The CP949 character at s, which holds left > 0 bytes and begins with a
// byte of 0x80 or more: its code point and, in *length, its bytes (1 or 2).
// A byte that starts no character is U+FFFD alone.
inline uint32_t xmlPageChar(const XmlPageTable& t, const unsigned char* s, size_t left, size_t* length) {
  const unsigned c = s[0] - XmlPageTable::kFirstHigh;
  *length = 1;
  if (t.single[c] != 0) return t.single[c];
  if (left > 1 && t.pair[c][s[1]] != 0) {
    *length = 2;
    return t.pair[c][s[1]];
  }
  return 0xFFFD;
}
// The code point's UTF-8 form (below U+10000) put at out; its length.
inline size_t xmlPutUtf8(char* out, uint32_t v) {
  if (v < 0x80) {
    out[0] = (char)v;
    return 1;
  }
  if (v < 0x800) {
    out[0] = (char)(0xC0 | v >> 6);
    out[1] = (char)(0x80 | (v & 0x3F));
    return 2;
  }
  out[0] = (char)(0xE0 | v >> 12);
  out[1] = (char)(0x80 | (v >> 6 & 0x3F));
  out[2] = (char)(0x80 | (v & 0x3F));
  return 3;
}

// The same conversions handed to put in pieces, each ending on a character
// boundary (for writers that must not hold the converted text).
using XmlTextPut = void (*)(void* context, const char* bytes, size_t length);
void xmlPageTextPieces(std::string_view cp949, XmlTextPut put, void* context);
void xmlKeyTextPieces(std::string_view key, XmlTextPut put, void* context);

#endif
