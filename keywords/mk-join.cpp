// Table access, join check rules and join score; see mk-join.h.
#include "keywords/mk-join.h"

int mardok_score_cell(int a, int b) {
  if (a < 0 || a >= MARDOK_JOIN_TAGS || b < 0 || b >= MARDOK_JOIN_TAGS) return 0;
  return mardok_join_score_matrix[a * MARDOK_JOIN_TAGS + b];
}

int mardok_join_check_rule(int k, int la, int lb) {
  switch (k) {
    case 0: return la < 2 ? 2 : 0;
    case 1: return la == 1 && lb == 1 ? 2 : 0;
    default: return 0;
  }
}

namespace {

// N > SV and N > SJ: a noun of one character before a derivational suffix is
// rarely right.
int suffix_verb(int la) { return la == 2 ? -1 : la == 1 ? -10 : -2; }

int score_rule(int k, int s, int la, int lb) {
  switch (k) {
    case 0:
      if (la == lb) return la == 2 ? 2 : 1;
      return la < 2 || lb < 2 ? -5 : 2;
    case 1:
    case 2: return suffix_verb(la);
    case 3: return la == 2 ? 1 : la == 1 ? -10 : 0;
    case 4: return s == 0 ? -8 : lb > 1 ? -1 : -5;
    case 5: return s ? -15 : -13;
    case 6: return s ? -14 : -1;
    case 7: return s ? 1 : -1;
    case 8: return lb < 2 ? -5 : 1;
    default: return 0;
  }
}

}  // namespace

int mardok_join_score(int w, int ta, int la, int tb, int lb) {
  int v = mardok_score_cell(ta, tb);
  if (v <= 63) return v;
  return score_rule(v - 64, w < 6 ? 1 : 0, la, lb);
}
