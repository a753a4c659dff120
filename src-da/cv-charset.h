// Character sets of the converter library: everything a reader takes in
// becomes UTF-8, and everything a conversion gives out is code page 949.
//
// The decoders never fail on bad bytes: a byte run that is not valid in
// its character set is dropped and the decoding goes on after it. The
// writer never fails either: a character with no code page 949 form that
// is a Latin letter with marks becomes its base letter (canonical
// decomposition, marks removed); any other such character is dropped.
// Nothing here depends on the process locale.
#ifndef SRC_DA_CV_CHARSET_H
#define SRC_DA_CV_CHARSET_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// 1 when the n bytes are valid UTF-8 (no overlong forms, no surrogates).
bool cv_valid_utf8(const unsigned char* p, size_t n);

// Appends code point cp in UTF-8 (a surrogate or a value above U+10FFFF
// is dropped).
void cv_append_utf8(std::string& out, uint32_t cp);

// Appends the n bytes in charset (an iconv name: "CP949", "UTF-16LE",
// "JOHAB", ...) to out as UTF-8; false only when iconv has no such set.
bool cv_decode(const char* charset, const char* in, size_t n, std::string& out);

// Text of unknown encoding: a byte-order mark (UTF-8, UTF-16LE/BE) names
// it, else valid UTF-8 is taken as it is, else code page 949.
void cv_decode_guess(const char* in, size_t n, std::string& out);

// Appends the UTF-8 text in code page 949 to out, stopping before a
// character that would make out longer than max bytes.
void cv_write_cp949(const char* in, size_t n, std::string& out, size_t max);

// The length of the longest prefix of the n code page 949 bytes that is
// no longer than max and ends between characters.
size_t cv_cp949_cut(const char* text, size_t n, size_t max);

#endif
