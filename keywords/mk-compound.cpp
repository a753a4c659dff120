// The compound actions of noun patterns (types 1-5, two to four parts),
// computed from one rule: the nouns alone and each noun with the suffixes
// right after it are added at every compound level; a span of parts that
// starts with a noun and ends with a noun or a suffix is joined when the
// sum of its part weights (a noun's code, 1 for a suffix or "/PN" part) is
// within the level. A few pattern numbers depart from the sum (table).
// Joined spans go first, heaviest first, then the fixed terms.
#include <algorithm>

#include "keywords/mk-pattern.h"
#include "keywords/mk-recognizer.h"

namespace {

const int kSuffix = 25;
const int kPersonal = 27;
const int kNever = -1;

bool noun(int c) { return c >= 1 && c <= 5; }
bool noun_or_suffix(int c) { return noun(c) || c == kSuffix; }
int weight(int c) { return noun(c) ? c : 1; }

// The pattern numbers the actions know.
bool known(const int* c, int n) {
  int t = c[0];
  if (!noun(t)) return false;
  if (n == 2) return noun_or_suffix(c[1]);
  if (n == 3) {
    if (noun(c[1]) && noun_or_suffix(c[2])) return true;
    if (t == 1) return c[1] == kPersonal && c[2] >= 1 && c[2] <= 3;
    if (t == 2)
      return (c[1] == kSuffix && (c[2] == 2 || c[2] == kSuffix)) || (c[1] == kPersonal && (c[2] == 1 || c[2] == 2));
    return c[1] == kSuffix && c[2] == kSuffix;
  }
  if (n == 4) {
    if (noun(c[1]) && noun(c[2]) && c[3] == kSuffix && (t == 1 || c[1] >= 2)) return true;
    return t >= 2 && c[1] == 1 && noun(c[2]) && noun_or_suffix(c[3]);
  }
  return false;
}

struct departure {
  int32_t pat_no;
  int i, j;
  int threshold;  // kNever: not added at any level
};

const departure kDepartures[] = {
    {4225, 0, 1, kNever},    {4289, 0, 2, kNever},    {270617, 1, 2, 5},       {274713, 1, 2, 5},
    {8257, 0, 1, kNever},    {532633, 1, 3, kNever},  {12353, 0, 1, kNever},   {790594, 0, 1, kNever},
    {790721, 1, 2, kNever},  {1052761, 1, 3, 4},      {1052801, 0, 1, kNever}, {1052889, 0, 1, kNever},
    {1314905, 1, 3, 4},      {1315009, 1, 3, kNever},
};

// (3, 1, 4, 25): the fixed joined 2..3 comes right after joined 1..2.
const int32_t kEarlySuffix = 790809;

int threshold(int32_t p, const int* c, int i, int j) {
  for (const departure& d : kDepartures)
    if (d.pat_no == p && d.i == i && d.j == j) return d.threshold;
  int sum = 0;
  for (int k = i; k <= j; k++) sum += weight(c[k]);
  return sum;
}

struct joined {
  int i, j, threshold;
};

}  // namespace

int mardok_compound_action(mardok_recognizer* r, int32_t p, int s, int n) {
  int c[4];
  for (int k = 0; k < n; k++) c[k] = mardok_pattern_part(p, n, k);
  if (n < 2 || n > 4 || !known(c, n)) return 1;
  int level = r->index_compound_level;
  if (level < 1 || level > 5) return 0;
  joined kept[6];
  int n_kept = 0;
  for (int i = 0; i < n; i++) {
    if (!noun(c[i])) continue;
    for (int j = i + 1; j < n; j++) {
      if (!noun_or_suffix(c[j])) continue;
      bool all_suffix = true;
      for (int k = i + 1; k <= j; k++) all_suffix = all_suffix && c[k] == kSuffix;
      if (all_suffix) continue;
      int t = threshold(p, c, i, j);
      if (t != kNever && t <= level) kept[n_kept++] = {i, j, t};
    }
  }
  std::stable_sort(kept, kept + n_kept, [](const joined& a, const joined& b) { return a.threshold > b.threshold; });
  for (int k = 0; k < n_kept; k++) {
    mardok_add_joined_term(r, s + kept[k].i, s + kept[k].j, 0, 18);
    if (p == kEarlySuffix && kept[k].i == 1 && kept[k].j == 2) mardok_add_joined_term(r, s + 2, s + 3, 0, 18);
  }
  for (int i = 0; i < n; i++) {
    if (!noun(c[i])) continue;
    mardok_add_term(r, s + i, 0, 18);
    for (int j = i + 1; j < n && c[j] == kSuffix; j++) mardok_add_joined_term(r, s + i, s + j, 0, 18);
  }
  return 0;
}
