// Code string helpers; see mk-codes.h.
#include "keywords/mk-codes.h"

#include <string.h>

// Copies, compares and converts 0-terminated strings that hold one character per 16-bit or 32-bit
// unit. In byte form a character is one byte, or two when the first has its high bit set;
// read_codes packs such a pair into one code, and put16 and put32 split it again. No destination
// size is passed, so each caller must supply enough room, including the closing 0.
uint16_t* mardok_ncopy16(uint16_t* dst, const uint16_t* src, int n) {
  for (int i = 0; i < n; i++) dst[i] = src[i];
  // Exactly n units are copied, a 0 among them included, so dst needs n + 1; a zero or negative n
  // gives the empty string.
  dst[n > 0 ? n : 0] = 0;
  return dst;
}

uint32_t* mardok_ncopy32(uint32_t* dst, const uint32_t* src, int n) {
  for (int i = 0; i < n; i++) dst[i] = src[i];
  dst[n > 0 ? n : 0] = 0;
  return dst;
}

uint32_t* mardok_widen_n(uint32_t* dst, const uint16_t* src, int n) {
  for (int i = 0; i < n; i++) dst[i] = src[i];
  dst[n > 0 ? n : 0] = 0;
  return dst;
}

uint16_t* mardok_copy16(uint16_t* dst, const uint16_t* src) {
  int i = 0;
  while ((dst[i] = src[i]) != 0) i++;
  return dst;
}

uint32_t* mardok_copy32(uint32_t* dst, const uint32_t* src) {
  int i = 0;
  while ((dst[i] = src[i]) != 0) i++;
  return dst;
}

template <typename T>
static int cmp_n(const T* a, const T* b, long n) {
  // Stops at the first difference or at a 0 common to both, so nothing behind the end of the
  // shorter string is read.
  for (long i = 0; i < n; i++) {
    if (a[i] != b[i] || a[i] == 0) return (int)((int64_t)a[i] - (int64_t)b[i]);
  }
  return 0;
}

int mardok_cmp16(const uint16_t* a, const uint16_t* b) { return cmp_n(a, b, 0x7FFFFFFF); }
int mardok_cmp32(const uint32_t* a, const uint32_t* b) { return cmp_n(a, b, 0x7FFFFFFF); }
int mardok_ncmp16(const uint16_t* a, const uint16_t* b, int n) { return cmp_n(a, b, n); }
int mardok_ncmp32(const uint32_t* a, const uint32_t* b, int n) { return cmp_n(a, b, n); }

template <typename T>
static int cmp_bytes(const T* a, const char* b) {
  for (int i = 0;; i++) {
    // Each code is set against one byte by its low 8 bits, as signed values, so bytes from 0x80 up
    // order below ASCII.
    int8_t x = (int8_t)(a[i] & 0xFF);
    int8_t y = (int8_t)b[i];
    if (a[i] == 0 || b[i] == 0 || x != y) return x - y;
  }
}

int mardok_cmp_bytes16(const uint16_t* a, const char* b) { return cmp_bytes(a, b); }
int mardok_cmp_bytes32(const uint32_t* a, const char* b) { return cmp_bytes(a, b); }

int mardok_len16(const uint16_t* s) {
  int n = 0;
  while (s[n]) n++;
  return n;
}

int mardok_len32(const uint32_t* s) {
  int n = 0;
  while (s[n]) n++;
  return n;
}

// The bytes B0 A1 41 become 0xB0A1 and 0x41, and the result is 2. *cut is only ever set to 1 here,
// so the caller clears it first.
template <typename T>
static int read_codes(T* dst, const char* src, int* cut) {
  const uint8_t* s = (const uint8_t*)src;
  int n = 0;
  while (*s) {
    if (*s & 0x80) {
      // A lead byte with no second byte is dropped, since pairing it with the 0 would carry the
      // scan past the end.
      if (s[1] == 0) {
        if (cut) *cut = 1;
        break;
      }
      dst[n++] = (T)(s[0] * 256 + s[1]);
      s += 2;
    } else {
      dst[n++] = *s++;
    }
  }
  dst[n] = 0;
  return n;
}

uint16_t* mardok_bytes_to16(uint16_t* dst, const char* src) {
  read_codes(dst, src, nullptr);
  return dst;
}

uint32_t* mardok_bytes_to32(uint32_t* dst, const char* src) {
  read_codes(dst, src, nullptr);
  return dst;
}

int mardok_bytes_to16_end(uint16_t* dst, const char* src, int* cut) {
  *cut = 0;
  return read_codes(dst, src, cut);
}

static int put16(char* d, uint16_t c) {
  if (c < 256) {
    d[0] = (char)c;
    return 1;
  }
  d[0] = (char)(c >> 8);
  d[1] = (char)c;
  return 2;
}

static int put32(char* d, uint32_t c) {
  if (c & 0xFF00) {
    d[0] = (char)(c >> 8);
    d[1] = (char)c;
    return 2;
  }
  d[0] = (char)c;
  return 1;
}

// dst may need two bytes for each code plus the 0; *n_bytes leaves the 0 out.
char* mardok_16_to_bytes_count(char* dst, int* n_bytes, const uint16_t* src) {
  int n = 0;
  for (int i = 0; src[i]; i++) n += put16(dst + n, src[i]);
  dst[n] = 0;
  if (n_bytes) *n_bytes = n;
  return dst;
}

char* mardok_32_to_bytes_count(char* dst, int* n_bytes, const uint32_t* src) {
  int n = 0;
  for (int i = 0; src[i]; i++) n += put32(dst + n, src[i]);
  dst[n] = 0;
  if (n_bytes) *n_bytes = n;
  return dst;
}

char* mardok_16_to_bytes(char* dst, const uint16_t* src) { return mardok_16_to_bytes_count(dst, nullptr, src); }
char* mardok_32_to_bytes(char* dst, const uint32_t* src) { return mardok_32_to_bytes_count(dst, nullptr, src); }

// offset counts bytes in dst and first counts codes in src. The result is the start of dst, not
// the place written to.
char* mardok_16_to_bytes_from(char* dst, int offset, const uint16_t* src, int first) {
  mardok_16_to_bytes(dst + offset, src + first);
  return dst;
}

char* mardok_n16_to_bytes(char* dst, const uint16_t* src, int n) {
  int k = 0;
  for (int i = 0; i < n && src[i]; i++) k += put16(dst + k, src[i]);
  dst[k] = 0;
  return dst;
}

char* mardok_code_to_bytes(char* dst, uint32_t code) {
  int k = 0;
  if (code > 255) dst[k++] = (char)(code >> 8);
  dst[k++] = (char)code;
  dst[k] = 0;
  return dst;
}

// src must not be dst: the copy would overwrite the 0 it has to stop at.
uint16_t* mardok_append16(uint16_t* dst, const uint16_t* src) {
  mardok_copy16(dst + mardok_len16(dst), src);
  return dst;
}

uint32_t* mardok_append32(uint32_t* dst, const uint32_t* src) {
  mardok_copy32(dst + mardok_len32(dst), src);
  return dst;
}

// Needs separate buffers, because in place the front would be overwritten before it is read.
uint16_t* mardok_reverse16(uint16_t* dst, const uint16_t* src) {
  int n = mardok_len16(src);
  for (int i = 0; i < n; i++) dst[i] = src[n - 1 - i];
  dst[n] = 0;
  return dst;
}

const uint16_t* mardok_find16(const uint16_t* text, const uint16_t* pattern) {
  int m = mardok_len16(pattern);
  for (const uint16_t* t = text;; t++) {
    // Tested before the end of text, so an empty pattern matches at once, even in an empty text.
    if (mardok_ncmp16(t, pattern, m) == 0) return t;
    if (*t == 0) return nullptr;
  }
}

uint16_t* mardok_read_line16(uint16_t* dst, FILE* f) {
  // One call takes at most 1023 bytes and leaves the rest of a longer line for the next; 1023
  // units in dst hold the longest result.
  char line[1024];
  if (!fgets(line, sizeof line, f)) return nullptr;
  size_t n = strlen(line);
  if (n > 0) line[n - 1] = 0;
  return mardok_bytes_to16(dst, line);
}
