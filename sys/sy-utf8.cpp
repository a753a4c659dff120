/*
 * Checks a byte range for well-formed UTF-8 in one forward pass, decoding each sequence and
 * stopping at the first bad one.
 */
#include "sys/sy-utf8.h"

#include <stdint.h>

int sy_utf8_valid(const char* text, size_t n) {
  const uint8_t* s = (const uint8_t*)text;
  size_t i = 0;
  while (i < n) {
    uint8_t c = s[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    int more;
    uint32_t cp, least;
    if (c >= 0xC2 && c <= 0xDF) {
      more = 1, cp = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      more = 2, cp = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      more = 3, cp = c & 0x07, least = 0x10000;
    } else {
      return 0;  // a continuation byte first, C0/C1, or F5..FF
    }
    // The lead byte counts too: with more = 2 and only 2 bytes left, the sequence is cut.
    if (n - i <= (size_t)more) return 0;
    for (int k = 1; k <= more; k++) {
      uint8_t t = s[i + k];
      if ((t & 0xC0) != 0x80) return 0;
      cp = cp << 6 | (t & 0x3F);
    }
    // E0 80 80 decodes to 0, below least 0x800.
    if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    i += (size_t)more + 1;
  }
  return 1;
}
