// The length of one UTF-8 character in a search value, by its lead byte
// (two, three or four bytes), counting only the continuation bytes
// (0x80..0xBF) that do follow it: a NUL, a wildcard or any other ASCII
// byte after a short or broken sequence is never taken into the
// character, so a value such as «😀*» keeps its wildcard. A byte that
// leads no sequence counts as one character of one byte.
#ifndef SRC_TS2_TS2_MISC_UTF8_H
#define SRC_TS2_TS2_MISC_UTF8_H

inline int utf8_char_bytes(const unsigned char* s) {
  const unsigned char b = s[0];
  const int want = b >= 0xF0 && b <= 0xF7 ? 4 : b >= 0xE0 ? (b <= 0xEF ? 3 : 1) : b >= 0xC0 ? 2 : 1;
  int n = 1;
  while (n < want && (s[n] & 0xC0) == 0x80) n++;
  return n;
}

#endif
