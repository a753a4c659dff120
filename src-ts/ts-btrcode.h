// Key order and traversal codes shared by the B-tree, its cursors and key
// conditions.
//
// Keys are NUL-terminated byte strings compared byte by byte as unsigned
// values; a string that is a prefix of a longer one sorts first. The empty
// string is never a key, and no key begins with byte 0.
#ifndef SRC_TS_TS_BTRCODE_H
#define SRC_TS_TS_BTRCODE_H

#include <stdint.h>
#include <string.h>

// Traversal codes (8-bit). A descent by key uses any code other than BFIRST
// and BLAST; BFIRST follows the first child, BLAST the right child.
enum {
  BTR_EQ = 1,
  BTR_GT = 2,
  BTR_GE = 3,
  BTR_LT = 4,
  BTR_LE = 5,
  BTR_FIRST = 6,
  BTR_LAST = 7,
  BTR_BFIRST = 8,
  BTR_BLAST = 9,
};

// The longest key a tree accepts, without its NUL.
#define BTR_MAX_KEY_LEN 3968

// Whole-key order: <0, 0, >0. strcmp compares as unsigned char.
static inline int btr_key_compare(const char* a, const char* b) {
  return strcmp(a, b);
}

// A key's prefix: its first eight bytes, zero past its NUL, read as a
// big-endian word. Keys whose prefixes differ compare as their prefixes
// do; equal prefixes leave the order to the whole keys. No key is empty,
// so no key's prefix is 0.
static inline uint64_t btr_key_prefix(const char* key) {
  uint64_t p = 0;
  int i = 0;
  for (; i < 8 && key[i] != '\0'; i++) p = p << 8 | (uint8_t)key[i];
  return i == 0 ? 0 : p << (8 * (8 - i));
}

// Order of the first n bytes of two keys (a key shorter than n takes part
// whole, its NUL sorting below every byte).
static inline int btr_key_compare_n(const char* a, const char* b, int n) {
  return n <= 0 ? 0 : strncmp(a, b, (size_t)n);
}

#endif
