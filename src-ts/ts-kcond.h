// Key conditions: which keywords of one index a search, sort or key walk
// wants. A condition is all keys, one exact key, or a wildcard pattern with a
// fixed prefix and/or suffix, each optionally limited by a lower and an upper
// bound key. The B-tree cursors (ts-btrcur.h) walk the matching keys in key
// order; kcond_match_key tests single texts outside any tree.
//
// Ownership: only the owned buffer belongs to the condition (kcond_free
// releases it). Key and bound texts are the caller's and must outlive the
// condition. Not copyable in any meaningful way: a copy shares the owned
// buffer, so only one of them may be freed.
#ifndef SRC_TS_TS_KCOND_H
#define SRC_TS_TS_KCOND_H

#include <stdint.h>
#include <stdio.h>

#include "src-ts/ts-btrcode.h"

// Condition kinds; the names print as they stand.
enum {
  FIND_ALL = 0,       // every key within the bounds
  FIND_EXACT = 1,     // the key a
  FIND_L_TRUNC = 2,   // *a: keys ending in a
  FIND_R_TRUNC = 3,   // a*: keys beginning with a
  FIND_LR_TRUNC = 4,  // *a*: keys containing a
  FIND_M_TRUNC = 5,   // a*b: keys beginning with a and ending in b
};

// Bound kinds.
enum {
  KCOND_BOUND_NONE = 0,
  KCOND_BOUND_INCLUSIVE = 1,
  KCOND_BOUND_EXCLUSIVE = 2,
};

// Answers of the pattern test.
enum {
  KCOND_NO_MATCH = 0,
  KCOND_MATCH = 1,
  KCOND_PAST = 4,  // outside the bounds or past the pattern's range
};

// Start-key sentinels: with them a positioning reaches the first or the last
// key of a tree. FIRST_KEY is the byte 0x01 compared over 1 byte, LAST_KEY
// eight 0xFF bytes compared over 8.
extern const char FIRST_KEY[];
extern const char LAST_KEY[];
#define FIRST_KEY_LEN 1
#define LAST_KEY_LEN 8

struct C_KEY_CONDITION {
  const char* start_key;  // what a positioning descends with (kcond_prepare)
  const char* lower;      // lower bound key, may be null
  const char* upper;      // upper bound key, may be null
  const char* key_a;      // the exact key or the fixed part of a pattern
  const char* key_b;      // the suffix of an a*b pattern
  int16_t len_a;
  int16_t len_b;
  int16_t count1;  // characters the first wildcard stands for, -1 any number
  int16_t count2;  // the same for the second wildcard of *a*
  int16_t len_lower;
  int16_t len_upper;
  int16_t start_len;  // bytes of the start key a positioning compares
  uint8_t lower_kind;
  uint8_t upper_kind;
  uint8_t code;       // traversal code of the positioning
  uint8_t kind;
  uint8_t direction;  // 1 forward (towards larger keys), 0 backward
  char* owned;        // a bound built by kcond_set, from the kernel heap
  int32_t owned_cap;
};

// Zeroes the record.
void kcond_zero(C_KEY_CONDITION* c);

// Frees the owned buffer, if any.
void kcond_free(C_KEY_CONDITION* c);

// Stores kind, bounds, keys and counts, validates, and turns a plain prefix
// condition (a* without bounds, any number of characters) into the range
// [a, a') where a' is a with its trailing 0xFF bytes stripped and its last
// byte raised by one (no upper bound when a is all 0xFF bytes).
// 0, or -1 with the message.
int kcond_set(C_KEY_CONDITION* c, char* msg, int kind, const char* lower, int lower_kind,
              const char* key_a, const char* key_b, int count1, int count2, int upper_kind,
              const char* upper);

// kcond_set with FIND_ALL, no keys, no bounds, both counts -1.
int kcond_set_all(C_KEY_CONDITION* c, char* msg);

// 1 when the kind is FIND_EXACT.
int kcond_is_exact(const C_KEY_CONDITION* c);

// 1 when the condition is one contiguous key range without a pattern.
int kcond_is_simple_range(const C_KEY_CONDITION* c);

// The validation of kcond_set on its own: 0, or -1 with the message.
int kcond_validate(const C_KEY_CONDITION* c, char* msg);

// Sets the initial start key and traversal code from kind and lower bound.
void kcond_init_traversal(C_KEY_CONDITION* c);

// Stores the direction (1 forward, 0 backward) and sets start key, start
// length and traversal code. 0, or 1 when no key can match.
int kcond_prepare(C_KEY_CONDITION* c, int direction);

// After kcond_prepare: 1 when a backward positioning starts from the prefix
// a itself (the last key whose first length(a) bytes are at most a) rather
// than from the upper bound or LAST_KEY.
int kcond_start_is_prefix(const C_KEY_CONDITION* c);

// Pattern test of one key text: KCOND_MATCH, KCOND_NO_MATCH or KCOND_PAST.
// With the direction check, a text past the bound (or past the prefix
// range) in the scan direction answers KCOND_PAST, which ends a walk.
int kcond_test_key(const C_KEY_CONDITION* c, const char* text, int with_direction);

// KCOND_PAST when the text lies outside the bounds, else the pattern test
// without the direction check. A null text counts as the empty text.
int kcond_match_key(const C_KEY_CONDITION* c, const char* text);

// Diagnostic print.
void kcond_print(const C_KEY_CONDITION* c, FILE* stream);

#endif
