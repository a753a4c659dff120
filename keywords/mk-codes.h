// Code strings: the keyword library's form of a word. A code string is a
// 0-terminated array of character codes; a double-byte character is one code
// (lead byte x 256 + trail byte), a single byte is its own value. Most of the
// library uses 32-bit codes, the dictionary and tag code 16-bit ones.
//
// Byte form of a code: a 32-bit code with bits in 0xFF00 is two bytes, high
// first, any other code one byte; the 16-bit writers decide by code < 256.
// Reading bytes into codes: a byte with the high bit set and the byte after
// it form one code, any other byte is a code of its own.
//
// Every helper is a plain function without state; the caller gives every
// buffer and answers for its size. Comparisons return the difference of the
// first pair of codes that differ (or of the terminating 0 and the other
// code): 0 when equal.
#ifndef KEYWORDS_MK_CODES_H
#define KEYWORDS_MK_CODES_H

#include <stdint.h>
#include <stdio.h>

uint16_t* mardok_ncopy16(uint16_t* dst, const uint16_t* src, int n);
uint32_t* mardok_ncopy32(uint32_t* dst, const uint32_t* src, int n);
uint32_t* mardok_widen_n(uint32_t* dst, const uint16_t* src, int n);
uint16_t* mardok_copy16(uint16_t* dst, const uint16_t* src);
uint32_t* mardok_copy32(uint32_t* dst, const uint32_t* src);

int mardok_cmp16(const uint16_t* a, const uint16_t* b);
int mardok_cmp32(const uint32_t* a, const uint32_t* b);
// The low byte of code i against byte i, both as signed bytes; stops when
// the code (as a whole) or the byte is 0, or they differ.
int mardok_cmp_bytes16(const uint16_t* a, const char* b);
int mardok_cmp_bytes32(const uint32_t* a, const char* b);
// As compare, but 0 once the first n codes are equal.
int mardok_ncmp16(const uint16_t* a, const uint16_t* b, int n);
int mardok_ncmp32(const uint32_t* a, const uint32_t* b, int n);

int mardok_len16(const uint16_t* s);
int mardok_len32(const uint32_t* s);

// Byte string to codes by the reading rule, then 0.
uint16_t* mardok_bytes_to16(uint16_t* dst, const char* src);
uint32_t* mardok_bytes_to32(uint32_t* dst, const char* src);
// The same, giving the code count; a lead byte followed by the end of the
// string sets *cut to 1 and ends the string there.
int mardok_bytes_to16_end(uint16_t* dst, const char* src, int* cut);

// Codes to their byte form, then a NUL.
char* mardok_16_to_bytes(char* dst, const uint16_t* src);
char* mardok_32_to_bytes(char* dst, const uint32_t* src);
char* mardok_16_to_bytes_count(char* dst, int* n_bytes, const uint16_t* src);
char* mardok_32_to_bytes_count(char* dst, int* n_bytes, const uint32_t* src);
// Codes from index `first` on, written from byte `offset` of dst.
char* mardok_16_to_bytes_from(char* dst, int offset, const uint16_t* src, int first);
// At most n codes.
char* mardok_n16_to_bytes(char* dst, const uint16_t* src, int n);
// One code, high byte first when above 255, then a NUL.
char* mardok_code_to_bytes(char* dst, uint32_t code);

uint16_t* mardok_append16(uint16_t* dst, const uint16_t* src);
uint32_t* mardok_append32(uint32_t* dst, const uint32_t* src);
uint16_t* mardok_reverse16(uint16_t* dst, const uint16_t* src);
// First position of the whole pattern in the text; the text itself for an
// empty pattern; null when the text ends first.
const uint16_t* mardok_find16(const uint16_t* text, const uint16_t* pattern);
// One line of at most 1023 bytes without its last byte (the line feed, or
// the last character of a final line without one), by the reading rule;
// null at the end of the file.
uint16_t* mardok_read_line16(uint16_t* dst, FILE* f);

#endif
