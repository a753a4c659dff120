// The alphabetic actions (patterns that start with a word in Latin letters,
// codes 20-22): the word alone, and the word run together with the digits,
// symbols ("+", "-", "*", "/", ".", "&", "#", "'") and further letters that
// follow it inside the same written word. Their terms are alphabetic (type
// 11, cut at 20 bytes). stop_enn takes away every row but the three that
// pair a single letter with a Hangul noun; a word, a one-digit number and
// a Hangul noun move the pass on to the noun.
#include "keywords/mk-act.h"
#include "keywords/mk-pattern.h"
#include "keywords/mk-recognizer.h"

namespace {

const int kAlpha = 11;
const int kAlphaCut = 20;

bool number(int c) { return c >= 16 && c <= 18; }
bool letters(int c) { return c >= 20 && c <= 22; }

void word(mardok_act_row* w, int k) { mardok_act_term(w, k, kAlpha, kAlphaCut); }
void run(mardok_act_row* w, int i, int j) { mardok_act_joined(w, i, j, kAlpha, kAlphaCut); }

// The word alone first for a word of three or more letters, then the run.
void word_then_run(mardok_act_row* w, int l, int last) {
  if (l == 22) word(w, 0);
  run(w, 0, last);
}
// The two words apart, nothing joined.
void words_apart(mardok_act_row* w) {
  word(w, 0);
  word(w, 2);
}

bool two_parts(const int* c, mardok_act_row* w) {
  int l = c[0];
  if (l == 20 && (c[1] == 1 || c[1] == 2 || c[1] == 6)) {  // a letter and a Hangul noun
    if (c[1] == 2) {
      mardok_act_term(w, 0);
      mardok_act_term(w, 1);
    } else {
      mardok_act_joined(w, 0, 1);
    }
    return true;
  }
  w->suppressible = true;
  switch (c[1]) {
    case 16:
    case 31:
    case 32:
    case 33:
    case 38: word_then_run(w, l, 1); return true;
    case 17:
    case 18:
      if (l != 20) return false;
      run(w, 0, 1);
      return true;
    default: return false;
  }
}

bool three_parts(const int* c, mardok_act_row* w) {
  int l = c[0];
  w->suppressible = true;
  if (number(c[1])) {
    if (l != 22 && c[2] == 20) {
      run(w, 0, 2);
    } else if (l != 22 && c[2] == 22) {
      if (l == 20) {
        run(w, 0, 1);
        word(w, 2);
      } else {
        run(w, 0, 2);
      }
    } else if (l == 21 && c[2] == 21) {
      run(w, 0, 2);
    } else if (c[1] == 16 && ((l == 21 && c[2] >= 1 && c[2] <= 3) || (l == 22 && (c[2] == 2 || c[2] == 3)))) {
      // The letters, the digit and the two joined; the noun after them
      // starts the next pattern.
      word(w, 0);
      word(w, 1);
      run(w, 0, 1);
      w->advance = 2;
    } else {
      return false;
    }
    return true;
  }
  switch (c[1]) {
    case 32:  // "-"
      if (c[2] == 16 || c[2] == 20) word_then_run(w, l, 2);
      else if (c[2] == 17 || c[2] == 18 || c[2] == 22) l == 20 ? run(w, 0, 2) : words_apart(w);
      else if (c[2] == 21 && l != 20) words_apart(w);
      else return false;
      return true;
    case 34:  // "/"
      if (c[2] == 16) word_then_run(w, l, 2);
      else if ((c[2] == 20 && l != 22) || (c[2] == 21 && l == 20)) run(w, 0, 2);
      else return false;
      return true;
    case 35:  // "."
      if (c[2] == 16 && l != 21) word_then_run(w, l, 2);
      else if (l == 20 && (c[2] == 17 || c[2] == 18 || c[2] == 20)) run(w, 0, 2);
      else if ((c[2] == 21 || c[2] == 22) && l != 20) words_apart(w);
      else return false;
      return true;
    case 37:  // "&"
      if ((c[2] == 20 && l != 22) || (c[2] == 21 && l == 20)) run(w, 0, 2);
      else return false;
      return true;
    case 39:  // "'"
      if (l == 20 && c[2] == 22) run(w, 0, 2);
      else return false;
      return true;
    default: return false;
  }
}

bool four_parts(const int* c, mardok_act_row* w) {
  int l = c[0];
  if (l == 20) return false;
  w->suppressible = true;
  if (c[1] == 32 && ((number(c[2]) && letters(c[3])) || (letters(c[2]) && number(c[3])))) {
    word(w, 0);
    run(w, 2, 3);
    return true;
  }
  if (c[1] == 35 && (c[2] == 21 || c[2] == 22) && c[3] == 35) {
    words_apart(w);
    return true;
  }
  return false;
}

// The row of a pattern that starts with a word in Latin letters, false when
// it has none.
bool alpha_row(int32_t p, mardok_act_row* w) {
  int c[4];
  int n = mardok_act_codes(p, c);
  mardok_act_begin(w);
  if (!letters(c[0])) return false;
  switch (n) {
    case 1:
      w->suppressible = true;
      word(w, 0);
      return true;
    case 2: return two_parts(c, w);
    case 3: return three_parts(c, w);
    default: return four_parts(c, w);
  }
}

}  // namespace

int mardok_alpha_action(mardok_recognizer* r, int32_t p, int s, int* advance) {
  *advance = 1;
  mardok_act_row row;
  if (!alpha_row(p, &row)) return 1;
  if (row.suppressible && r->stop_enn) return 0;
  mardok_act_apply(r, &row, s, 0);
  *advance = row.advance;
  return 0;
}
