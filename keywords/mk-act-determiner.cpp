// The determiner actions (patterns that start with a morpheme of fine tag
// "/DT", "/DU" or "/DN": code 14 under 3 bytes, 15 from 3 bytes): the
// determiner, the noun after it and, mostly for short determiners, the two
// joined. A short determiner joins with a noun of one, two, or five and
// more syllables, a dependent noun or a number; a long one only with a
// one-syllable noun, a one-syllable dependent noun or a number. A lone
// determiner is an adverb-like term (type 7); one followed by a noun it
// does not join is a determiner term (type 8). The compound level plays no
// part here.
#include "keywords/mk-act.h"
#include "keywords/mk-pattern.h"
#include "keywords/mk-recognizer.h"

namespace {

const int kLone = 7;
const int kBeforeNoun = 8;
const int kSuffix = 25;

bool number(int c) { return c >= 16 && c <= 18; }

void term(mardok_act_row* w, int k, int type = 0) { mardok_act_term(w, k, type); }
void joined(mardok_act_row* w, int i, int j) { mardok_act_joined(w, i, j); }

bool determiner_row(int32_t p, mardok_act_row* w) {
  int c[4];
  int n = mardok_act_codes(p, c);
  mardok_act_begin(w);
  if (c[0] != 14 && c[0] != 15) return false;
  bool short_one = c[0] == 14;
  if (n == 1) {
    term(w, 0, kLone);
    return true;
  }
  if (n == 2) {
    if (c[1] == 1 || c[1] == 6 || number(c[1])) {
      joined(w, 0, 1);
    } else if (c[1] == 2 || c[1] == 5 || c[1] == 7 || c[1] == 8) {
      term(w, 0, kBeforeNoun);
      term(w, 1);
      if (short_one) joined(w, 0, 1);
    } else {
      return false;
    }
    return true;
  }
  if (n != 3) return false;
  if (c[1] == 2 && c[2] == 1) {
    term(w, 1);
    joined(w, 0, 1);
    joined(w, 1, 2);
    joined(w, 0, 2);
  } else if (c[1] == 2 && c[2] == kSuffix) {
    term(w, 0, kBeforeNoun);
    term(w, 1);
    joined(w, 0, 1);
    joined(w, 1, 2);
  } else if (number(c[1]) && c[2] == 6) {
    joined(w, 0, 1);
    joined(w, 0, 2);
  } else {
    return false;
  }
  return true;
}

}  // namespace

int mardok_determiner_action(mardok_recognizer* r, int32_t p, int s) {
  mardok_act_row row;
  if (!determiner_row(p, &row)) return 1;
  mardok_act_apply(r, &row, s, 0);
  return 0;
}
