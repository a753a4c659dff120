// The one conversion between the pages' code page (CP949, through the C
// library's iconv) and UTF-8, both ways. Callers differ only in what a
// byte or character without a counterpart becomes, so that is what they
// pass; the walk over the text is the same for all of them.
//
// Invariants:
// - CP949 to UTF-8: every byte that starts no CP949 character (or a
//   character cut off at the end) becomes the caller's replacement text,
//   once per byte, and the conversion goes on at the next byte.
// - UTF-8 to CP949: a byte that starts no complete UTF-8 sequence (a lone
//   continuation byte, a lead byte 0xF8-0xFF, a sequence cut short by the
//   end or by a byte that does not continue it) is dropped alone. A whole
//   sequence whose character has no CP949 form is handed to the caller's
//   `unmappable` (dropped when it is null) with its code point; a whole
//   sequence that names no character (overlong, a surrogate, past U+10FFFF)
//   goes the same way only with `malformed_too`, else it is dropped.
// - No call fails: when the C library cannot convert at all, the result is
//   empty.
#ifndef WEBSUPPORT_WS_CP949_H
#define WEBSUPPORT_WS_CP949_H

#include <stdint.h>

#include <string>
#include <string_view>

// The replacement texts the callers use for a CP949 byte that converts to
// nothing: the Unicode replacement character, or an underscore where the
// result becomes a file name.
extern const char kCp949ReplacementChar[];
extern const char kCp949Underscore[];

std::string Cp949ToUtf8(std::string_view cp949, const char* replacement);

// Appends what stands for one code point that has no CP949 form.
using Cp949Unmappable = void (*)(std::string& out, uint32_t code_point);

std::string Utf8ToCp949(std::string_view utf8, Cp949Unmappable unmappable, bool malformed_too);

#endif
