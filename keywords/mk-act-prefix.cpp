// The prefix actions (patterns that start with a morpheme of fine tag
// "/PF", code 24, two to four parts): one or two prefixes attach to the
// noun after them, a suffix after the noun joins it, and under the compound
// level the nouns that follow are joined as well. Outside levels 1-5 a row
// is handled with nothing added, as with the compound actions.
//
// Rule of the joined spans that depend on the level: a span holding two
// noun parts is joined from the level equal to its weight (a noun weighs
// its code, a prefix or a suffix 1) when that weight is 5 or less; such
// spans go first, heaviest first, equal weights by their first part. The
// rows below spell the rule out.
#include "keywords/mk-act.h"
#include "keywords/mk-pattern.h"
#include "keywords/mk-recognizer.h"

namespace {

const int kPrefix = 24;
const int kSuffix = 25;

bool noun(int c) { return c >= 1 && c <= 5; }

void term(mardok_act_row* w, int k) { mardok_act_term(w, k); }
void joined(mardok_act_row* w, int i, int j, int level = 0) { mardok_act_joined(w, i, j, 0, 18, level); }

bool three_parts(const int* c, mardok_act_row* w) {
  if (noun(c[1]) && c[2] == kSuffix) {
    joined(w, 0, 2);
    joined(w, 0, 1);
    term(w, 1);
    joined(w, 1, 2);
    return true;
  }
  if (c[1] == 2 && c[2] >= 2 && c[2] <= 5) {
    if (c[2] == 2) {
      joined(w, 0, 2, 5);
      joined(w, 1, 2, 4);
    } else if (c[2] == 3) {
      joined(w, 1, 2, 5);
    }
    joined(w, 0, 1);
    term(w, 1);
    term(w, 2);
    return true;
  }
  if (c[1] == kPrefix && noun(c[2])) {
    joined(w, 0, 2);
    joined(w, 1, 2);
    term(w, 2);
    return true;
  }
  return false;
}

bool four_parts(const int* c, mardok_act_row* w) {
  if (c[1] == 2 && c[2] == 2 && c[3] == kSuffix) {
    joined(w, 0, 2, 5);
    joined(w, 1, 3, 5);
    joined(w, 1, 2, 4);
    joined(w, 0, 1);
    term(w, 1);
    term(w, 2);
    joined(w, 2, 3);
    return true;
  }
  if (c[1] != kPrefix || !noun(c[2])) return false;
  if (c[3] == kSuffix) {
    joined(w, 0, 2);
    joined(w, 0, 3);
    joined(w, 1, 2);
    joined(w, 1, 3);
    term(w, 2);
    joined(w, 2, 3);
    return true;
  }
  // Two nouns after the prefixes: not after a one-syllable noun, and
  // before a one-syllable noun only after one of five and more syllables.
  int a = c[2], b = c[3];
  if (!noun(b) || a == 1 || (b == 1 && a != 5)) return false;
  if (a == 2 && b == 2) {
    joined(w, 1, 3, 5);
    joined(w, 2, 3, 4);
  } else if ((a == 2 && b == 3) || (a == 3 && b == 2)) {
    joined(w, 2, 3, 5);
  }
  joined(w, 0, 2);
  joined(w, 1, 2);
  term(w, 2);
  term(w, 3);
  return true;
}

bool prefix_row(int32_t p, int length, mardok_act_row* w) {
  int c[4];
  int n = mardok_act_codes(p, c);
  mardok_act_begin(w);
  if (n != length || c[0] != kPrefix) return false;
  switch (n) {
    case 2:
      if (!noun(c[1])) return false;
      joined(w, 0, 1);
      term(w, 1);
      return true;
    case 3: return three_parts(c, w);
    case 4: return four_parts(c, w);
    default: return false;
  }
}

}  // namespace

int mardok_prefix_action(mardok_recognizer* r, int32_t p, int s, int length) {
  mardok_act_row row;
  if (!prefix_row(p, length, &row)) return 1;
  int level = r->index_compound_level;
  if (level < 1 || level > 5) return 0;
  mardok_act_apply(r, &row, s, level);
  return 0;
}
