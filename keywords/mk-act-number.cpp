// The number actions (patterns that start with a number in digits, codes
// 16-18): the number alone as a number-like term, joined with a noun or
// dependent noun after it, with "%", as a range, a decimal or a thousands
// group, or run together with Latin letters. A one-digit number joins more
// readily than a longer one. stop_nud takes away the bare number and the
// number-and-symbol rows; a range, when added, moves the pass past itself.
#include "keywords/mk-act.h"
#include "keywords/mk-pattern.h"
#include "keywords/mk-recognizer.h"

namespace {

const int kNumber = 12;
const int kAlpha = 11;
const int kAlphaCut = 20;

bool number(int c) { return c >= 16 && c <= 18; }
bool two_or_five(int c) { return c == 2 || c == 5; }

void term(mardok_act_row* w, int k, int type = 0) { mardok_act_term(w, k, type); }
void joined(mardok_act_row* w, int i, int j, int type = 0) { mardok_act_joined(w, i, j, type); }
void alpha_term(mardok_act_row* w, int k) { mardok_act_term(w, k, kAlpha, kAlphaCut); }
void alpha_joined(mardok_act_row* w, int i, int j) { mardok_act_joined(w, i, j, kAlpha, kAlphaCut); }

bool two_parts(const int* c, mardok_act_row* w) {
  bool one = c[0] == 16;
  switch (c[1]) {
    case 1:
    case 6:
      joined(w, 0, 1);
      if (!one) term(w, 0, kNumber);
      return true;
    case 2:
    case 5:
    case 7:
    case 8:
      term(w, 0, kNumber);
      term(w, 1, kNumber);
      if (one) joined(w, 0, 1);
      return true;
    case 20:
      if (c[0] == 18) alpha_term(w, 0);
      alpha_joined(w, 0, 1);
      if (c[0] == 17) alpha_term(w, 1);
      return true;
    case 21:
    case 22:
      if (one) {
        alpha_joined(w, 0, 1);
        if (c[1] == 22) alpha_term(w, 1);
      } else {
        alpha_term(w, 0);
        alpha_term(w, 1);
      }
      return true;
    case 40:
      w->suppressible = true;
      term(w, 0);
      joined(w, 0, 1);
      return true;
    default: return false;
  }
}

bool three_parts(const int* c, mardok_act_row* w) {
  bool one = c[0] == 16;
  if (two_or_five(c[1]) && two_or_five(c[2])) {
    term(w, 0, kNumber);
    term(w, 1);
    term(w, 2);
    return true;
  }
  if (one && (c[1] == 2 || c[1] == 5 || c[1] == 7 || c[1] == 8) && c[2] == 25) {
    term(w, 0, kNumber);
    term(w, 1, kNumber);
    joined(w, 0, 1);
    joined(w, 0, 2);
    return true;
  }
  if (c[1] == 6) {
    if (two_or_five(c[2])) {
      term(w, 0);
      joined(w, 0, 1);
      term(w, 2);
    } else if (number(c[2])) {
      term(w, 0, kNumber);
      term(w, 2, kNumber);
      joined(w, 0, 1);
    } else if (c[2] == 25) {
      term(w, 0, kNumber);
      joined(w, 0, 1);
      joined(w, 0, 2);
    } else {
      return false;
    }
    return true;
  }
  if (c[1] == 7 && (c[2] == 1 || c[2] == 2)) {
    term(w, 0);
    term(w, 1);
    term(w, 2);
    joined(w, 0, 1);
    return true;
  }
  if (c[1] == 32 && c[2] == 16) {  // a range such as 3-5
    w->suppressible = true;
    w->advance = 3;
    term(w, 0);
    term(w, 2);
    joined(w, 0, 2);
    return true;
  }
  if ((c[1] == 35 && number(c[2])) || (c[1] == 36 && c[2] == 18)) {  // 1.5, 1,000
    w->suppressible = true;
    joined(w, 0, 2);
    return true;
  }
  return false;
}

bool four_parts(const int* c, mardok_act_row* w) {
  bool one = c[0] == 16;
  if (two_or_five(c[1]) && two_or_five(c[2]) && two_or_five(c[3])) {
    for (int k = 0; k < 4; k++) term(w, k, kNumber);
    return true;
  }
  if (((one && c[1] == 1) || c[1] == 6) && two_or_five(c[2]) && c[3] == 25) {
    joined(w, 0, 1);
    term(w, 2);
    joined(w, 2, 3);
    return true;
  }
  if (c[1] == 6 && c[2] == 6 && two_or_five(c[3])) {
    joined(w, 0, 2);
    term(w, 3, kNumber);
    return true;
  }
  if (c[1] == 6 && number(c[2]) && c[3] == 6) {
    term(w, 0, kNumber);
    term(w, 2, kNumber);
    joined(w, 0, 1);
    joined(w, 2, 3);
    return true;
  }
  if (c[1] == 7 && c[2] == 2 && c[3] == 2) {
    for (int k = 0; k < 4; k++) term(w, k);
    joined(w, 0, 1);
    return true;
  }
  if (one && c[1] == 20 && c[2] == 32 && c[3] == 20) {
    alpha_joined(w, 0, 1);
    alpha_joined(w, 1, 3);
    alpha_joined(w, 0, 3);
    return true;
  }
  if (one && c[1] == 35 && c[2] == 16 && c[3] == 20) {
    w->suppressible = true;
    joined(w, 0, 2, kNumber);
    joined(w, 0, 3, kNumber);
    return true;
  }
  return false;
}

// The row of a pattern that starts with a number, false when it has none.
bool number_row(int32_t p, mardok_act_row* w) {
  int c[4];
  int n = mardok_act_codes(p, c);
  mardok_act_begin(w);
  if (!number(c[0])) return false;
  switch (n) {
    case 1:
      w->suppressible = true;
      term(w, 0, kNumber);
      return true;
    case 2: return two_parts(c, w);
    case 3: return three_parts(c, w);
    default: return four_parts(c, w);
  }
}

}  // namespace

int mardok_numeral_action(mardok_recognizer* r, int32_t p, int s, int* advance) {
  *advance = 1;
  mardok_act_row row;
  if (!number_row(p, &row)) return 1;
  if (row.suppressible && r->stop_nud) return 0;
  mardok_act_apply(r, &row, s, 0);
  *advance = row.advance;
  return 0;
}
