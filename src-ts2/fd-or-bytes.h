// Where a query word's bytes stand in a stored value, as the search past
// the occurrence cap looks for them before it cuts anything again
// (fd-or-recut.h): ASCII letters of either case alike, every other byte
// exactly, the same comparison the highlighting call's folded terms are
// matched with. Occurrences may overlap; each is reported at its first
// byte.
//
// Invariants: a word is at most FDOR_WORD_BYTES_MAX bytes; a search never
// reads outside [from, to) of the value.
#ifndef SRC_TS2_FD_OR_BYTES_H
#define SRC_TS2_FD_OR_BYTES_H

#include <stdint.h>

#define FDOR_WORD_BYTES_MAX 255

struct T_WORD_BYTES {
  int32_t length;
  // Byte i matches a value byte b when (b | fold[i]) == lower[i]: fold is
  // 0x20 for an ASCII letter (lower its lower case), else 0.
  unsigned char lower[FDOR_WORD_BYTES_MAX + 1];
  unsigned char fold[FDOR_WORD_BYTES_MAX + 1];
};

// The word's bytes as the search compares them; 0, or -1 when they are
// empty or longer than FDOR_WORD_BYTES_MAX.
int fdor_bytes_prepare(T_WORD_BYTES* w, const char* bytes, int32_t length);

// The first occurrence of the word starting at or after from and ending
// at or before to, or -1.
int32_t fdor_bytes_next(const char* value, int32_t from, int32_t to, const T_WORD_BYTES* w);

// Whether an occurrence of the word lies whole in [from, to), given every
// occurrence of it in the value, ascending (count of them).
int fdor_bytes_within(const int32_t* at, int32_t count, int32_t length, int32_t from, int32_t to);

#endif
