// The English stemmer; see mk-stem.h.
#include "keywords/mk-stem.h"

#include <string.h>

namespace {

// b[k0..k] is the word; j marks the end of the stem before a suffix.
struct stemmer {
  // The buffer is edited in place. No replacement is longer than the text already cut, so the word
  // does not outgrow its first length.
  char* b;
  // k is the last letter, inclusive, and moves as suffixes go. m(), vowel_in_stem() and set_to()
  // read j, so it must be set before them, by a matching ends() or by hand.
  int k0, k, j;

  bool cons(int i) const {
    switch (b[i]) {
      case 'a': case 'e': case 'i': case 'o': case 'u': return false;
      // A y is a consonant at the start or after a vowel, as in "toy", and a vowel after a
      // consonant, as in "sky".
      case 'y': return i == k0 ? true : !cons(i - 1);
      default: return true;
    }
  }
  // The number of vowel-consonant sequences in b[k0..j].
  int m() const {
    // Skips leading consonants, then counts each change from vowels to consonants: "tree" gives 0,
    // "troubl" 1 and "oaten" 2. An empty stem gives 0.
    int n = 0, i = k0;
    for (;; i++) {
      if (i > j) return n;
      if (!cons(i)) break;
    }
    i++;
    for (;;) {
      for (;; i++) {
        if (i > j) return n;
        if (cons(i)) break;
      }
      i++;
      n++;
      for (;; i++) {
        if (i > j) return n;
        if (!cons(i)) break;
      }
      i++;
    }
  }
  bool vowel_in_stem() const {
    for (int i = k0; i <= j; i++)
      if (!cons(i)) return true;
    return false;
  }
  bool double_c(int i) const { return i >= k0 + 1 && b[i] == b[i - 1] && cons(i); }
  // True for consonant, vowel, consonant ending at i, as in "hop", but not for "snow". It marks
  // short stems that need their final e.
  bool cvc(int i) const {
    if (i < k0 + 2 || !cons(i) || cons(i - 1) || !cons(i - 2)) return false;
    return b[i] != 'w' && b[i] != 'x' && b[i] != 'y';
  }
  // j changes only on a match. If the suffix is the whole word, j becomes k0 - 1, the empty stem.
  bool ends(const char* s) {
    int len = (int)strlen(s);
    if (len > k - k0 + 1 || memcmp(b + k - len + 1, s, (size_t)len) != 0) return false;
    j = k - len;
    return true;
  }
  void set_to(const char* s) {
    int len = (int)strlen(s);
    memcpy(b + j + 1, s, (size_t)len);
    k = j + len;
  }
  // A suffix that matches but has too short a stem is left as it is, and the calling chain tries
  // no other ending.
  void r(const char* s) {
    if (m() > 0) set_to(s);
  }

  void step1ab() {
    if (b[k] == 's') {
      if (ends("ses")) k -= 3;
      else if (ends("ies")) set_to("i");
      else if (k - 1 >= k0 && b[k - 1] != 's') k--;
    }
    // Testing "eed" first keeps "feed" from being cut as an "ed" form, while "agreed" becomes
    // "agree".
    if (ends("eed")) {
      if (m() > 0) k--;
    } else if ((ends("ed") || ends("ing")) && vowel_in_stem()) {
      k = j;
      if (ends("at")) set_to("ate");
      else if (ends("bl")) set_to("ble");
      else if (ends("iz")) set_to("ize");
      else if (double_c(k)) {
        // Undoes the doubling before the ending: "hopping" gives "hop", but "falling" keeps
        // "fall".
        char c = b[k];
        if (c != 'l' && c != 's' && c != 'z') k--;
      } else {
        j = k;
        // Gives a short stem its e back: "hoping" is cut to "hop" and becomes "hope".
        if (m() == 1 && cvc(k)) {
          j = k;
          set_to("e");
        }
      }
    }
  }
  void step1c() {
    // "happy" becomes "happi", which lets the next step match endings written with i. "sky" has no
    // vowel before the y and stays.
    if (ends("y") && vowel_in_stem()) b[k] = 'i';
  }
  void step2() {
    // The switch reads the letter before the last, so the word needs at least two letters.
    if (k - 1 < k0) return;
    switch (b[k - 1]) {
      // The longer ending must come first. "relational" becomes "relate"; "national" matches it
      // too, but its stem "n" is too short, so it stays.
      case 'a': if (ends("ational")) r("ate"); else if (ends("tional")) r("tion"); break;
      case 'c': if (ends("enci")) r("ence"); else if (ends("anci")) r("ance"); break;
      case 'e': if (ends("izer")) r("ize"); break;
      case 'l':
        if (ends("bli")) r("ble");
        else if (ends("alli")) r("al");
        else if (ends("entli")) r("ent");
        else if (ends("eli")) r("e");
        else if (ends("ousli")) r("ous");
        break;
      case 'o':
        if (ends("ization")) r("ize");
        else if (ends("ation")) r("ate");
        else if (ends("ator")) r("ate");
        break;
      case 's':
        if (ends("alism")) r("al");
        else if (ends("iveness")) r("ive");
        else if (ends("fulness")) r("ful");
        else if (ends("ousness")) r("ous");
        break;
      case 't':
        if (ends("aliti")) r("al");
        else if (ends("iviti")) r("ive");
        else if (ends("biliti")) r("ble");
        break;
      case 'g': if (ends("logi")) r("log"); break;
      default: break;
    }
  }
  void step3() {
    switch (b[k]) {
      case 'e':
        if (ends("icate")) r("ic");
        else if (ends("ative")) r("");
        else if (ends("alize")) r("al");
        break;
      case 'i': if (ends("iciti")) r("ic"); break;
      case 'l': if (ends("ical")) r("ic"); else if (ends("ful")) r(""); break;
      case 's': if (ends("ness")) r(""); break;
      default: break;
    }
  }
  void step4() {
    if (k - 1 < k0) return;
    bool hit = false;
    switch (b[k - 1]) {
      case 'a': hit = ends("al"); break;
      case 'c': hit = ends("ance") || ends("ence"); break;
      case 'e': hit = ends("er"); break;
      case 'i': hit = ends("ic"); break;
      case 'l': hit = ends("able") || ends("ible"); break;
      // Longest first, so that j marks the shortest stem: "replacement" is measured as "replac"
      // and not as "replace".
      case 'n': hit = ends("ant") || ends("ement") || ends("ment") || ends("ent"); break;
      case 'o':
        // "ion" goes only after s or t, as in "adoption". The test of j keeps b[j] inside the word
        // when "ion" is all of it.
        if (ends("ion") && j >= k0 && (b[j] == 's' || b[j] == 't')) hit = true;
        else hit = ends("ou");
        break;
      case 's': hit = ends("ism"); break;
      case 't': hit = ends("ate") || ends("iti"); break;
      case 'u': hit = ends("ous"); break;
      case 'v': hit = ends("ive"); break;
      case 'z': hit = ends("ize"); break;
      default: break;
    }
    if (hit && m() > 1) k = j;
  }
  void step5() {
    j = k;
    if (b[k] == 'e') {
      int a = m();
      // With a count of 1 the e stays after a short stem, as in "rate", and goes otherwise, as in
      // "cease".
      if (a > 1 || (a == 1 && !cvc(k - 1))) k--;
    }
    if (b[k] == 'l' && double_c(k) && m() > 1) k--;
  }
};

}  // namespace

// Answers the index of the last letter kept and writes no terminator. Words of one or two letters
// come back unchanged. The steps run in a fixed order, since later ones match endings that earlier
// ones leave.
int mardok_stem_english(char* b, int first, int last) {
  if (last - first < 2) return last;
  stemmer s{b, first, last, last};
  s.step1ab();
  if (s.k > s.k0) {
    s.step1c();
    s.step2();
    s.step3();
    s.step4();
    s.step5();
  }
  return s.k;
}

void mardok_stem_term(char* text) {
  int n = (int)strlen(text);
  // Without this exception "this" would lose its s and "they" would end in i.
  if (n <= 3 || strcmp(text, "this") == 0 || strcmp(text, "they") == 0) return;
  int last = mardok_stem_english(text, 0, n - 1);
  // The stem is not longer than the word, so the terminator falls within the old string.
  text[last + 1] = 0;
}
