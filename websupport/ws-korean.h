// Conversions between the Korean code page (EUC-KR, the KS X 1001 part of
// code page 949) and Unicode, for the web server's pages.
//
// One mapping table pair serves every conversion: the 8224 characters of
// KS X 1001 (Hangul syllables, Hanja and symbols), sorted once by Unicode
// code point and once by KS code, searched by binary search. The tables are
// built once per process from glibc's iconv EUC-KR converter (the later
// additions 0xA2E6-0xA2E8, euro sign, registered sign and circled Hangul
// ieung-u, are left out; the Hangul filler
// 0xA4D4 is an ordinary character, U+3164). A KS code is the 94 x 94 code in
// its 7-bit form (row and column 0x21-0x7E); the EUC-KR bytes are the code
// plus 0x8080.
//
// The conversions never fail on bad input: a character that cannot be
// converted is dropped. Their only failure is memory, with the decoder's
// name in the message. Every result they allocate is a malloc block with a
// NUL after it, owned by the caller.
#ifndef WEBSUPPORT_WS_KOREAN_H
#define WEBSUPPORT_WS_KOREAN_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "websupport/sd-msg.h"

// The number of characters in the table.
#define KSC_TABLE_SIZE 8224

// Turns a text of unknown encoding into EUC-KR by its byte-order mark
// (UTF-16 little or big endian, UTF-8), else by LooksLikeUTF8, else as
// EUC-KR, and copies the result (at most limit - 1 bytes when limit > 0;
// destination holds limit + 1 bytes) with its NUL into destination. The
// length is used only for the UTF-16 forms; the others end at the first
// NUL. No text: 0 without output. -1 with "<decoder> failed" in errbuf when
// the decoder could not allocate.
int DecodeText2Korean(char* errbuf, const char* text, int length, int limit, char* destination,
                      int* out_length);

// EUC-KR to UTF-8 (length is not used: the text ends at its NUL); the first
// min(result length, limit) bytes (all when limit is 0) and a NUL go to
// destination, which holds limit + 1 bytes. The cut may fall inside a UTF-8
// sequence. "EUCKR2UTF8 failure" and -1 when memory runs out.
int EncodeKorean2UTF8(char* errbuf, const char* text, int length, int limit, char* destination,
                      int* out_length);

// The decoders. Each answers a new EUC-KR text or none when memory runs out;
// limit <= 0 means none, otherwise the output stops before the character
// that would bring it to limit bytes (a single ASCII byte of the EUC-KR
// decoder is written first and tested after, so that output may reach
// limit).
char* DecodeUnicodeLittleendian2Korean(const char* bytes, int length, int limit);
char* DecodeUnicodeBigendian2Korean(const char* bytes, int length, int limit);
char* DecodeUTF82Korean(const char* text, int limit);
char* DecodeEUC2Korean(const char* text, int limit);

// EUC-KR to UTF-8: a new text and its length, or none.
char* EUCKR2UTF8(const char* text, int* out_length);

// 1 when the text (of length bytes) looks like UTF-8 rather than EUC-KR.
int LooksLikeUTF8(const char* text, int length);

// 1 when every byte with the high bit is paired with another such byte.
int IsEUCKRText(const char* text);

// The EUC-KR bytes of one code point into out (room for 2): their count, 1
// for a code point below 0x80 that is not in the table, 0 when the
// character has no form (U+0000 included).
int UnicodeToKSC(uint32_t code_point, unsigned char out[2]);

// The KS code of a code point and the code point of a KS code; 0 when not in
// the table.
uint32_t LookupUnicodeToKSC(uint32_t code_point);
uint32_t LookupKSCToUnicode(uint32_t ks_code);

// A UTF-8 text in the pages' code page, as a form of the pages posts it:
// code page 949 bytes, "&#N;" for a character without a CP949 form; a byte
// that starts no UTF-8 character is dropped.
std::string Utf8ToPageForm(const std::string& utf8);

#endif
