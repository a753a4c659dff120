// File-name patterns with '*' for document storing: compiled once from the
// pattern text (pointers into it, nothing copied), then tested against
// bare file names.
//
//   kind  pattern                     a name matches when
//   0     empty, or only '*'          always
//   1     '*' part (no more '*')      it ends with the part
//   2     '*' part '*' anything       it contains the part (what follows
//                                     the second '*' is ignored)
//   3     no '*'                      it equals the pattern
//   4     prefix '*' (at the end)     it begins with the prefix
//   5     prefix '*' suffix           it begins with the prefix and ends
//                                     with the suffix (everything after the
//                                     first '*' is the suffix; the two may
//                                     overlap in the name)
// Leading '*' are skipped before the part of kinds 1 and 2. Letters a-z
// compare without regard to case, every other byte exactly; '?' is an
// ordinary character. The pattern text must outlive the compiled record.
#ifndef SRC_TS_TS_FTBL7_PATTERN_H
#define SRC_TS_TS_FTBL7_PATTERN_H

#include <stddef.h>

struct T_NAME_PATTERN {
  int kind;
  const char* prefix;
  size_t prefix_length;
  const char* part;  // the part of kinds 1 and 2
  size_t part_length;
  const char* suffix;
  size_t suffix_length;
};

void name_pattern_compile(T_NAME_PATTERN* p, const char* text);
// 1 match, 0 none.
int name_pattern_match(const T_NAME_PATTERN* p, const char* name);

#endif
