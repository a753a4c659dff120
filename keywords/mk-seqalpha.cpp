// The class-sequence rules of alphabetic words and numbers: letters joined
// by - + # & * / . ' (model numbers, language names, abbreviations, file
// and host names), letters with digits, decimal and dotted numbers, digit
// groups with "," and numbers with their units. Short joins are kept whole;
// when indexing, most joins also add their longer parts alone.
#include <string.h>

#include "keywords/mk-locate.h"
#include "keywords/mk-recognizer.h"
#include "keywords/mk-seqrule.h"

namespace {

// Turns letters or digits, with the symbols behind them, into terms. mardok_alphabetic_rule and
// mardok_number_rule are the two entries and branch on the class of the next morpheme. The helpers
// either answer the cursor behind what they used or hand the tail to one of these entries at a
// higher index, so the recursion moves forward. Byte lengths decide whether parts are joined or
// added alone. STOP stands both for an add that ended the walk and for a used-up last morpheme, so
// callers pass it on without further adds.
const int STOP = MARDOK_RULES_STOP;
const int ALPHA = 11, NUMBER = 12;

// A and D go through is(), which is false outside the walk, so the rules may probe an index past
// the end. Direct reads of len and cls need a bounds test first.
bool A(const mardok_rule_walk* w, int i) { return w->is(i, MARDOK_CLASS_ALPHA); }
bool D(const mardok_rule_walk* w, int i) { return w->is(i, MARDOK_CLASS_DIGITS); }
bool last(const mardok_rule_walk* w, int i) { return i == w->n - 1; }

bool word(mardok_rule_walk* w, int i) { return w->term(i, ALPHA, 20); }
bool number(mardok_rule_walk* w, int i) { return w->term(i, NUMBER, 10); }
// A part added alone when indexing and longer than two bytes.
bool part(mardok_rule_walk* w, int i, int type) { return !w->indexing || w->len[i] <= 2 || w->term(i, type, 20); }

// Joined a..x when short enough, else a alone: the choice of several rows.
bool joined_or_word(mardok_rule_walk* w, int a, int x, int limit) {
  // The sum includes the symbol. With limit 2 and a one-byte minus, "x-" (2) is kept whole, while
  // "ab-" (3) adds "ab" only.
  int32_t sum = 0;
  for (int k = a; k <= x; k++) sum += w->len[k];
  return sum <= limit ? w->joined(a, x, ALPHA, 20) : word(w, a);
}

// Letters at a, and at x (the next morpheme or the one after a symbol)
// digits or letters: joined when short, with the longer parts alone when
// indexing (the part at x of x_type); else a alone and the rule of x.
int letters_then(mardok_rule_walk* w, int a, int x, int x_type) {
  // Only the two parts count here, not a symbol between them: 2 + 2 bytes are joined, 3 + 2 are
  // not. A joined pair of 3 + 1 also adds the three-byte part alone when indexing.
  if (w->len[a] + w->len[x] <= 4) {
    if (!w->joined(a, x, ALPHA, 20) || !part(w, a, ALPHA) || !part(w, x, x_type)) return STOP;
    return x + 1;
  }
  if (!word(w, a)) return STOP;
  // x has not been added yet. Its own rule does that, so what follows x, such as a unit or another
  // symbol, still gets its chance to join.
  return D(w, x) ? mardok_number_rule(w, x) : mardok_alphabetic_rule(w, x);
}

// Digits at q, letters at x.
int digits_alpha(mardok_rule_walk* w, int q, int x) {
  if (w->len[q] + w->len[x] <= 4) {
    if (!w->joined(q, x, ALPHA, 20) || !part(w, q, ALPHA) || !part(w, x, ALPHA)) return STOP;
    return x + 1;
  }
  return number(w, q) ? mardok_alphabetic_rule(w, x) : STOP;
}

int dash_rule(mardok_rule_walk* w, int a, int h) {
  if (last(w, h)) {
    // The result can be dropped, since the minus is the last morpheme and the walk ends either
    // way.
    joined_or_word(w, a, h, 2);
    return STOP;
  }
  int x = h + 1;
  if (!A(w, x) && !D(w, x)) return joined_or_word(w, a, h, 2) ? x : STOP;
  if (D(w, x)) {
    // In letters, minus, digits, letters, digits, the middle pair belongs together: "f-16c4" adds
    // "f", joins "16c" and leaves the cursor on "4".
    if (x + 2 < w->n && A(w, x + 1) && D(w, x + 2)) return w->term(a, NUMBER, 20) ? digits_alpha(w, x, x + 1) : STOP;
    return letters_then(w, a, x, NUMBER);
  }
  // The digits bind to the letters directly before them, not across the minus: "ab-cd12" gives
  // "ab" and then "cd12" (2 + 2 bytes).
  if (D(w, x + 1)) return word(w, a) ? letters_then(w, x, x + 1, NUMBER) : STOP;
  if (w->len[a] == 1) {
    // A single byte before the minus joins a word of up to four bytes: "e-mail" is 1 + 4 and stays
    // whole, with "mail" also alone when indexing. "e-mails" is 1 + 5 and is split.
    if (1 + w->len[x] <= 5) return w->joined(a, x, ALPHA, 20) && part(w, x, ALPHA) ? x + 1 : STOP;
    return w->term(a, NUMBER, 20) ? mardok_alphabetic_rule(w, x) : STOP;
  }
  if (!word(w, a)) return STOP;
  if (last(w, x)) {
    word(w, x);
    return STOP;
  }
  // A chain goes on with x as the new left part. a is already added and x is not, so each word of
  // "one-two-three" is added once.
  if (w->is(x + 1, MARDOK_CLASS_MINUS)) return dash_rule(w, x, x + 1);
  return word(w, x) ? x + 1 : STOP;
}

int dot_rule(mardok_rule_walk* w, int a) {
  if (last(w, a + 1)) {
    word(w, a);
    return STOP;
  }
  if (D(w, a + 2)) return letters_then(w, a, a + 2, ALPHA);
  if (!A(w, a + 2)) return word(w, a) ? a + 2 : STOP;
  // On each round a and x are letters with one dot between them, and neither has been added yet. A
  // branch that leaves the loop must therefore account for both.
  for (int x = a + 2;;) {
    bool two_letters = w->len[a] + w->len[x] <= 2;
    // A dot that ends the analysis is left out of the term: "u.s." joins just the morphemes of
    // "u.s".
    if (last(w, x) || (w->is(x + 1, MARDOK_CLASS_DOT) && last(w, x + 1))) {
      if (two_letters) w->joined(a, x, ALPHA, 20);
      else if (word(w, a)) word(w, x);
      return STOP;
    }
    if (!w->is(x + 1, MARDOK_CLASS_DOT)) {
      if (two_letters) return w->joined(a, x, ALPHA, 20) ? x + 1 : STOP;
      return word(w, a) ? mardok_alphabetic_rule(w, x) : STOP;
    }
    if (!A(w, x + 2)) {
      if (two_letters) return w->joined(a, x, ALPHA, 20) ? x + 2 : STOP;
      return word(w, a) ? dot_rule(w, x) : STOP;
    }
    if (w->len[a] == 1 && w->len[x] == 1 && w->len[x + 2] == 1) return w->joined(a, x + 2, ALPHA, 20) ? x + 3 : STOP;
    if (!word(w, a)) return STOP;
    a = x;
    x = x + 2;
  }
}

int comma_rule(mardok_rule_walk* w, int q) {
  // Collects the digit groups without their commas, for the second form that is added when
  // indexing.
  char digits[256];
  size_t used = strlen(w->text(q));
  if (used >= sizeof digits) used = sizeof digits - 1;
  memcpy(digits, w->text(q), used);
  digits[used] = 0;
  for (int c = q + 1;;) {
    int end = c - 1;
    // Only a group of exactly three bytes continues the number. "12,34" therefore ends at "12",
    // and the cursor goes past the comma to "34".
    bool group = !last(w, c) && D(w, c + 1) && w->len[c + 1] == 3;
    if (group) {
      int g = c + 1;
      size_t add = strlen(w->text(g));
      // The strict comparison leaves room for the terminator, which the copy of add + 1 bytes
      // brings along.
      if (used + add < sizeof digits) {
        memcpy(digits + used, w->text(g), add + 1);
        used += add;
      }
      if (!last(w, g) && w->is(g + 1, MARDOK_CLASS_COMMA)) {
        c = g + 1;
        continue;
      }
      end = g;
    }
    // "1,234,567" is added as written and, when indexing, also as "1234567". Both terms cover the
    // morphemes q..end.
    if (!w->joined(q, end, NUMBER, 10)) return STOP;
    if (w->indexing && !w->built(digits, q, end, NUMBER, 10)) return STOP;
    // end == c - 1 means that the comma at c led to no group, so the cursor goes past that comma.
    // Otherwise the number ended with a group, and the cursor goes right behind it.
    return last(w, end == c - 1 ? c : end) ? STOP : (end == c - 1 ? c + 1 : end + 1);
  }
}

int dotted_rule(mardok_rule_walk* w, int q) {
  if (last(w, q + 1)) {
    number(w, q);
    return STOP;
  }
  if (!D(w, q + 2)) return number(w, q) ? q + 2 : STOP;
  for (;;) {
    // "3.14" has 1 + 2 digits and is joined. "1234.5" has 4 + 1 and is split, unless a trailing
    // dot follows, where the pair is joined at any length.
    bool short_pair = w->len[q] + w->len[q + 2] <= 4;
    if (last(w, q + 2)) {
      if (short_pair) w->joined(q, q + 2, NUMBER, 10);
      else if (number(w, q)) number(w, q + 2);
      return STOP;
    }
    if (!w->is(q + 3, MARDOK_CLASS_DOT)) {
      if (short_pair) return w->joined(q, q + 2, NUMBER, 10) ? q + 3 : STOP;
      return number(w, q) ? mardok_number_rule(w, q + 2) : STOP;
    }
    if (last(w, q + 3) || !D(w, q + 4)) {
      if (!w->joined(q, q + 2, NUMBER, 10)) return STOP;
      return last(w, q + 3) ? STOP : q + 4;
    }
    if (w->is(q + 5, MARDOK_CLASS_DOT)) {
      if (D(w, q + 6)) {
        return w->joined(q, q + 2, NUMBER, 10) && w->joined(q + 4, q + 6, NUMBER, 10) ? q + 7 : STOP;
      }
      return w->joined(q, q + 4, NUMBER, 10) ? q + 6 : STOP;
    }
    // "1.10.3" fits these limits and is joined. "100.20.30" does not: "100" is added alone, and
    // the next round joins "20.30". That round finds no further dot, so the loop ends there.
    if (w->len[q] <= 1 && w->len[q + 2] <= 2 && w->len[q + 4] <= 2) {
      return w->joined(q, q + 4, NUMBER, 10) ? q + 5 : STOP;
    }
    if (!number(w, q)) return STOP;
    q += 2;
  }
}

}  // namespace

int mardok_alphabetic_rule(mardok_rule_walk* w, int a) {
  if (last(w, a)) {
    // A lone "a" at the end is not added. With something behind it, the branches below treat it
    // like other letters.
    if (strcmp(w->text(a), "a") != 0) word(w, a);
    return STOP;
  }
  int s = a + 1;
  switch (w->cls[s]) {
    case MARDOK_CLASS_DIGITS: return letters_then(w, a, s, NUMBER);
    case MARDOK_CLASS_MINUS: return dash_rule(w, a, s);
    case MARDOK_CLASS_PLUS:
      if (last(w, s)) {
        joined_or_word(w, a, s, 3);
        return STOP;
      }
      if (A(w, s + 1)) return word(w, a) ? mardok_alphabetic_rule(w, s + 1) : STOP;
      return joined_or_word(w, a, s, 3) ? s + 1 : STOP;
    case MARDOK_CLASS_HASH:
      // Up to two letters keep their hash, as in "c#". Longer words are added without it.
      return (w->len[a] <= 2 ? w->joined(a, s, ALPHA, 20) : word(w, a)) ? s + 1 : STOP;
    case MARDOK_CLASS_AMP:
      if (last(w, s) || !A(w, s + 1)) return word(w, a) && !last(w, s) ? s + 1 : STOP;
      // The limit leaves out the symbol: "r&d" counts as 2 and is joined. Above 3 bytes the two
      // words go separately.
      if (w->len[a] + w->len[s + 1] <= 3) return w->joined(a, s + 1, ALPHA, 20) ? s + 2 : STOP;
      return word(w, a) ? mardok_alphabetic_rule(w, s + 1) : STOP;
    case MARDOK_CLASS_STAR:
      if (last(w, s) || !A(w, s + 1)) return joined_or_word(w, a, s, 3) && !last(w, s) ? s + 1 : STOP;
      return word(w, a) ? mardok_alphabetic_rule(w, s + 1) : STOP;
    case MARDOK_CLASS_SLASH:
      if (last(w, s)) {
        word(w, a);
        return STOP;
      }
      if (D(w, s + 1)) return letters_then(w, a, s + 1, NUMBER);
      if (A(w, s + 1)) return letters_then(w, a, s + 1, ALPHA);
      return word(w, a) ? s + 1 : STOP;
    case MARDOK_CLASS_DOT: return dot_rule(w, a);
    case MARDOK_CLASS_QUOTE:
      if (last(w, s) || !A(w, s + 1)) return word(w, a) && !last(w, s) ? s + 1 : STOP;
      // A single byte before the quote joins the next word at any length, as in "l'eau". After a
      // longer word, a lone "s" is dropped, so "dog's" adds "dog".
      if (w->len[a] == 1) return w->joined(a, s + 1, ALPHA, 20) ? s + 2 : STOP;
      if (!word(w, a)) return STOP;
      if (w->len[s + 1] == 1 && w->text(s + 1)[0] == 's') return s + 2;
      return mardok_alphabetic_rule(w, s + 1);
    default: return word(w, a) ? a + 1 : STOP;
  }
}

int mardok_number_rule(mardok_rule_walk* w, int q) {
  if (last(w, q)) {
    number(w, q);
    return STOP;
  }
  int x = q + 1;
  int32_t sum = w->len[q] + w->len[x];
  switch (w->cls[x]) {
    case MARDOK_CLASS_DOT: return dotted_rule(w, q);
    case MARDOK_CLASS_DEPENDENT:
      // Digits whose text begins with a byte of 0x80 or above take more than one byte each, hence
      // the higher limit of 8. For plain digits, "100" with a two-byte unit makes 5 and is joined,
      // while "1000" makes 6 and is split.
      if (sum <= 5 || ((uint8_t)w->text(q)[0] >= 0x80 && sum <= 8)) {
        if (!w->joined(q, x, NUMBER, 10) || (w->indexing && w->len[q] > 2 && !number(w, q))) return STOP;
        if (w->indexing && w->len[x] > 2 && !w->term(x, 0, 18)) return STOP;
        return x + 1;
      }
      return number(w, q) ? mardok_dependent_noun_rule(w, x) : STOP;
    case MARDOK_CLASS_NOUN:
      if (sum <= 4) {
        if (!w->joined(q, x, NUMBER, 10) || (w->indexing && w->len[q] > 2 && !number(w, q))) return STOP;
        if (w->indexing && w->len[x] > 2 && !w->term(x, 0, 18)) return STOP;
        return x + 1;
      }
      // The cursor stays on the noun, so the noun rule can still build compounds and suffix forms
      // from it.
      return number(w, q) ? x : STOP;
    case MARDOK_CLASS_ALPHA: return digits_alpha(w, q, x);
    case MARDOK_CLASS_COMMA:
      // More than three leading digits cannot begin a comma-grouped number, so "1234,567" is taken
      // as two numbers.
      if (w->len[q] <= 3) return comma_rule(w, q);
      return number(w, q) ? q + 2 : STOP;
    default: return number(w, q) ? q + 1 : STOP;
  }
}
