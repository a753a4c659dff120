// The arguments of one kcond_set call as a row of a table of cases, for the
// table tests of key conditions over sorted keys and over a tree.
#ifndef TESTS_SRC_TS_TS_KCOND_ARGS_H
#define TESTS_SRC_TS_TS_KCOND_ARGS_H

#include <ostream>

#include "src-ts/ts-kcond.h"

struct KcondArgs {
  const char* name;  // the case's name in the test's name
  int kind;
  const char* lower;
  int lower_kind;
  const char* a;
  const char* b;
  int count1, count2;
  int upper_kind;
  const char* upper;
};

inline void PrintTo(const KcondArgs& c, std::ostream* os) { *os << c.name; }

// kcond_set with the row's arguments.
inline int kcond_set_args(C_KEY_CONDITION* c, char* msg, const KcondArgs& r) {
  return kcond_set(c, msg, r.kind, r.lower, r.lower_kind, r.a, r.b, r.count1, r.count2, r.upper_kind, r.upper);
}

#endif
