// Character kinds, Hanja readings and code writing.
//
// With code page 949 input (charset 1) a code is a byte value or a
// double-byte code lead x 256 + trail; with UTF-8 input (charset 2) it is a
// Unicode code point. The kind of a code is the 8-bit class the text reader
// cuts tokens by (MARDOK_KIND_*).
//
// A code point that code page 949 can write takes the kind of its code page
// 949 code, so that one text gives the same tokens in either charset; only
// code points without a code page 949 form are classed by the coarse
// Unicode table (bits 8-15 of the code point). All tables are constant
// (the two 64K kind tables are built on first use, under the run time's
// thread-safe static initialisation).
#ifndef KEYWORDS_MK_KIND_H
#define KEYWORDS_MK_KIND_H

#include <stdint.h>

#include "keywords/mk-array.h"

enum {
  MARDOK_KIND_WIDE_FORM = 0,
  MARDOK_KIND_HANGUL = 2,
  MARDOK_KIND_JAMO_CONSONANT = 3,
  MARDOK_KIND_JAMO_VOWEL = 4,
  MARDOK_KIND_HANGUL_EXT = 5,
  MARDOK_KIND_LATIN = 6,
  MARDOK_KIND_CYRILLIC = 7,
  MARDOK_KIND_GREEK = 8,
  MARDOK_KIND_HANJA = 9,
  MARDOK_KIND_KANA = 10,
  MARDOK_KIND_DIGIT = 13,
  MARDOK_KIND_FRACTION = 14,
  MARDOK_KIND_ROMAN = 15,
  MARDOK_KIND_SCRIPT = 16,
  MARDOK_KIND_QUOTE = 19,
  MARDOK_KIND_OPEN = 20,
  MARDOK_KIND_CLOSE = 21,
  MARDOK_KIND_WIDE_OPEN = 22,
  MARDOK_KIND_WIDE_CLOSE = 23,
  MARDOK_KIND_OTHER = 26,
  MARDOK_KIND_COMMA = 27,
  MARDOK_KIND_UNIT = 28,
  MARDOK_KIND_SPACE = 29,
  MARDOK_KIND_OPERATOR = 30,
  MARDOK_KIND_SENTENCE_END = 31,
  MARDOK_KIND_SLASH = 32,
  MARDOK_KIND_FULL_STOP = 33,
  MARDOK_KIND_PUNCT = 34,
  MARDOK_KIND_ENCLOSED = 35,
};

// The ASCII table entry for a code below 0x80; 26 for 0x80-0xFF.
int mardok_ascii_kind(uint32_t code);
int mardok_ksc_kind(uint32_t code);
int mardok_unicode_kind(uint32_t code);
// The kinds of the codes below 0x10000 as tables, the same as the two
// functions above give (a code page 949 code is always below 0x10000).
const uint8_t* mardok_unicode_kinds(void);
const uint8_t* mardok_ksc_kinds(void);

// The code page 949 code of a BMP code point, or 0 when it has none;
// ASCII maps to itself.
uint32_t mardok_unicode_to_ksc(uint32_t code_point);

// The Hangul reading (a code page 949 code) of a KS X 1001 Hanja code, or
// the code itself when it is not one.
uint32_t mardok_hanja_reading(uint32_t code);

// A 0-terminated code array as code page 949 bytes and a 0 byte; the count
// leaves the 0 out.
char* mardok_codes_to_ksc(char* dst, int* n_bytes, const uint32_t* codes);

// count codes as code page 949 bytes and a 0 byte into dst, which holds
// 2 x count + 1 bytes; the text's length, the 0 left out.
int mardok_codes_to_ksc_bytes(char* dst, const uint32_t* codes, int count);
// The same written at byte `offset` of a growable byte array, which first
// makes room for offset + 2 x count + 1 bytes; the array's count becomes the
// end of the text. 0, or -8 when no room can be made.
int mardok_codes_to_ksc_buffer(mardok_array* buf, int offset, int* n_bytes, const uint32_t* codes, int count);

// One code point as UTF-8: 1 to 4 bytes, nothing (length 0) above 0x1FFFFF.
void mardok_utf8_encode(char* dst, int* length, uint32_t code);
// count codes as UTF-8 and a 0 byte (not counted).
char* mardok_codes_to_utf8(char* dst, int* n_bytes, const uint32_t* codes, int count);
// As mardok_codes_to_ksc_buffer, with room for offset + 4 x count + 1 bytes.
int mardok_codes_to_utf8_buffer(mardok_array* buf, int offset, int* n_bytes, const uint32_t* codes, int count);

#endif
