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
//   text once to measure it and once to write it, and a table look-up
//   costs a fraction of a call into iconv. Its results are the same bytes.
// - Obscured forms are hexadecimal digits and need no conversion.
#ifndef WEBSERVER_PAGES_XML_TEXT_H
#define WEBSERVER_PAGES_XML_TEXT_H

#include <stddef.h>

#include <string>
#include <string_view>

// CP949 to UTF-8.
std::string xmlPageText(std::string_view cp949);
// A key's parts as above.
std::string xmlKeyText(std::string_view key);
// True when the bytes are well-formed UTF-8 (no overlong form, surrogate or
// code point past U+10FFFF).
bool isValidUtf8(std::string_view text);

// The same conversions handed to put in pieces, each ending on a character
// boundary (for writers that must not hold the converted text).
using XmlTextPut = void (*)(void* context, const char* bytes, size_t length);
void xmlPageTextPieces(std::string_view cp949, XmlTextPut put, void* context);
void xmlKeyTextPieces(std::string_view key, XmlTextPut put, void* context);

#endif
