// The class-sequence walk and its Korean rules; see mk-seqrule.h.
#include "keywords/mk-seqrule.h"

#include "keywords/mk-locate.h"
#include "keywords/mk-recognizer.h"
#include "keywords/mk-tags.h"
#include "keywords/mk-word.h"

namespace {

// Walks the classes of the morphemes and adds terms for the Korean ones, leaving letters and
// digits to their own rules. mardok_class_rules sets up the walk and calls dispatch until the
// cursor reaches the end, a rule answers STOP or an add sets stopped. Each rule answers a cursor
// beyond the one it got, so the loop ends. extend() names only the new morpheme, so the add it
// builds on has to come first. When indexing, rules also add shorter forms beside the longest one.
const int STOP = MARDOK_RULES_STOP;

bool noun_or_suffix(const mardok_rule_walk* w, int i) {
  return w->is(i, MARDOK_CLASS_NOUN) || w->is(i, MARDOK_CLASS_SUFFIX);
}

// Goes over the k - 1 adjacent pairs of the run. The noun shared by two pairs is added alone once,
// because the done flag of the right noun becomes that of the left noun in the next pair. carried
// is 1 when the noun at s must not be added alone again.
bool pair_walk(mardok_rule_walk* w, int s, int k, int carried) {
  for (int m = 0; m + 1 < k; m++) {
    int di = carried, dj = 0;
    if (!mardok_add_noun_pair(w, s + m, s + m + 1, &di, &dj, k)) return false;
    carried = dj;
  }
  return true;
}

// Needs a noun at s and a suffix at s + 1, and takes in at most one more suffix. Query calls add
// only the longest form; indexing calls add the shorter ones and the bare noun too.
int suffix_step(mardok_rule_walk* w, int s) {
  if (w->is(s + 2, MARDOK_CLASS_SUFFIX)) {
    if (!w->joined(s, s + 2)) return STOP;
    if (w->indexing && (!w->joined(s, s + 1) || !w->term(s))) return STOP;
    return s + 3;
  }
  if (!w->joined(s, s + 1)) return STOP;
  if (w->indexing && !w->term(s)) return STOP;
  return s + 2;
}

// A run of nouns s..e-1 followed by a suffix at e.
int run_with_suffix(mardok_rule_walk* w, int s, int e) {
  if (!pair_walk(w, s, e - s, 0) || !w->extend(e)) return STOP;
  if (e + 1 == w->n) return STOP;
  if (w->is(e + 1, MARDOK_CLASS_SUFFIX)) return w->extend(e + 1) ? e + 2 : STOP;
  return e + 1;
}

// Answers the first index that is not a noun, at most n because is() is false there. Callers may
// test the class at that index without a bounds check.
int run_end(const mardok_rule_walk* w, int from) {
  int e = from;
  while (w->is(e, MARDOK_CLASS_NOUN)) e++;
  return e;
}

int noun_rule(mardok_rule_walk* w, int s) {
  if (s + 1 == w->n || !noun_or_suffix(w, s + 1)) return w->term(s) ? s + 1 : STOP;
  if (w->is(s + 1, MARDOK_CLASS_SUFFIX)) return suffix_step(w, s);
  int e = run_end(w, s + 1);
  if (w->is(e, MARDOK_CLASS_SUFFIX)) return run_with_suffix(w, s, e);
  return pair_walk(w, s, e - s, 0) ? e : STOP;
}

// A determiner gives no term of its own; it counts only when joined with a noun right behind it.
// What follows the noun is then handled as if the noun had begun the phrase.
int determiner_rule(mardok_rule_walk* w, int t) {
  if (t + 1 == w->n) return STOP;
  if (!w->is(t + 1, MARDOK_CLASS_NOUN)) return t + 1;
  if (w->indexing && !w->term(t + 1)) return STOP;
  if (!w->joined(t, t + 1)) return STOP;
  if (t + 2 >= w->n) return t + 2;
  if (w->is(t + 2, MARDOK_CLASS_SUFFIX)) return suffix_step(w, t + 1);
  if (!w->is(t + 2, MARDOK_CLASS_NOUN)) return t + 2;
  int e = run_end(w, t + 2);
  if (w->is(e, MARDOK_CLASS_SUFFIX)) return run_with_suffix(w, t + 1, e);
  // The 1 keeps pair_walk from adding the noun at t + 1 alone, since the adds above have dealt
  // with it.
  return pair_walk(w, t + 1, e - (t + 1), 1) ? e : STOP;
}

bool verbal(const mardok_rule_walk* w, int i) {
  return w->is(i, MARDOK_CLASS_VERB) || w->is(i, MARDOK_CLASS_AUXILIARY) || w->is(i, MARDOK_CLASS_ENDING);
}

// Adds the verb stem and lengthens it until about six bytes of the word are covered. Lengths come
// from loc, the bytes covered in the word, not from the morpheme's own text.
int verb_rule(mardok_rule_walk* w, int v) {
  int32_t sum = w->loc[v];
  if (!w->term(v, 4)) return STOP;
  if (sum >= 6) return v + 1;
  if (v + 1 == w->n) return STOP;
  if (w->is(v + 1, MARDOK_CLASS_ENDING) && w->r->word.morphemes[v + 1].fine_tag == MARDOK_TAG_ER) {
    sum += w->loc[v + 1];
    if (!w->extend(v + 1, 4)) return STOP;
    if (sum >= 6) return v + 2;
    if (v + 2 == w->n) return STOP;
    // The noun joins only if stem, ending and noun cover six bytes or fewer: 2 + 2 + 2 is taken, 2
    // + 2 + 4 leaves the noun to its own rule.
    if ((w->is(v + 2, MARDOK_CLASS_NOUN) || w->is(v + 2, MARDOK_CLASS_DEPENDENT)) && sum + w->loc[v + 2] <= 6) {
      if (!w->extend(v + 2)) return STOP;
      if (w->indexing && !w->term(v + 2)) return STOP;
      return v + 3;
    }
    return v + 2;
  }
  if (!verbal(w, v + 1)) return v + 1;
  for (int i = v + 1;; i++) {
    if (!w->extend(i, 4)) return STOP;
    if (i + 1 == w->n) return STOP;
    // This tests the bytes of the single morpheme at i, not a running sum, so a chain of short
    // endings is followed to its end.
    if (w->loc[i] >= 6 || !verbal(w, i + 1)) return i + 1;
  }
}

int dn_rule(mardok_rule_walk* w, int d) {
  if (d + 1 == w->n) {
    w->term(d, 8);
    return STOP;
  }
  // A noun of at most two bytes, one syllable, is treated like a dependent noun here. Longer nouns
  // keep the cursor and go through the noun rule.
  if (w->is(d + 1, MARDOK_CLASS_DEPENDENT) || (w->is(d + 1, MARDOK_CLASS_NOUN) && w->len[d + 1] <= 2)) {
    if (!w->joined(d, d + 1, 12, 10)) return STOP;
    if (w->indexing && !w->term(d, 8, 10)) return STOP;
    return d + 2;
  }
  return w->term(d, 8) ? d + 1 : STOP;
}

int numeral_rule(mardok_rule_walk* w, int u) {
  if (!w->term(u, 3) || u + 1 == w->n) return STOP;
  if (w->is(u + 1, MARDOK_CLASS_DEPENDENT)) return w->extend(u + 1, 3) ? u + 2 : STOP;
  if (!w->is(u + 1, MARDOK_CLASS_NOUN)) return u + 1;
  bool ok;
  // A numeral over two bytes is not combined with the noun, so both stand alone. With a shorter
  // one, indexing adds the extended form and the noun, while a query only extends.
  if (w->indexing) ok = (w->len[u] > 2 || w->extend(u + 1)) && w->term(u + 1, 3);
  else ok = w->len[u] <= 2 ? w->extend(u + 1, 3) : w->term(u + 1, 3);
  return ok ? u + 2 : STOP;
}

int adverb_rule(mardok_rule_walk* w, int a) {
  // This ends the whole walk, not just the adverb: morphemes behind it add nothing.
  if (w->r->stop_kad) return STOP;
  return w->term(a, 7) ? a + 1 : STOP;
}

// Reads cls without a bounds check, so the caller must keep cur within 0..n-1. Classes without a
// case, such as a suffix or symbol met on its own, are passed over.
int dispatch(mardok_rule_walk* w, int cur) {
  switch (w->cls[cur]) {
    case MARDOK_CLASS_NOUN: return noun_rule(w, cur);
    case MARDOK_CLASS_DETERMINER: return determiner_rule(w, cur);
    case MARDOK_CLASS_ALPHA: return mardok_alphabetic_rule(w, cur);
    case MARDOK_CLASS_DIGITS: return mardok_number_rule(w, cur);
    case MARDOK_CLASS_VERB:
    case MARDOK_CLASS_AUXILIARY: return verb_rule(w, cur);
    case MARDOK_CLASS_ADVERB: return adverb_rule(w, cur);
    case MARDOK_CLASS_DN: return dn_rule(w, cur);
    case MARDOK_CLASS_NUMERAL: return numeral_rule(w, cur);
    case MARDOK_CLASS_DEPENDENT: return mardok_dependent_noun_rule(w, cur);
    case MARDOK_CLASS_OTHER_NOUN: return w->term(cur, 28) ? cur + 1 : STOP;
    default: return cur + 1;
  }
}

// stopped is not cleared again during a walk, so after one failure every later add answers false
// as well.
bool go_on(mardok_rule_walk* w, int rc) {
  if (rc == MARDOK_TERM_FULL || rc < 0) w->stopped = true;
  return !w->stopped;
}

}  // namespace

bool mardok_rule_walk::term(int i, int type, int cut) { return go_on(this, mardok_add_term(r, i, type, cut)); }
bool mardok_rule_walk::joined(int i, int j, int type, int cut) {
  return go_on(this, mardok_add_joined_term(r, i, j, type, cut));
}
bool mardok_rule_walk::built(const char* t, int i, int last, int type, int cut) {
  return go_on(this, mardok_add_built_term(r, t, i, last, type, cut));
}
bool mardok_rule_walk::extend(int i, int type, int cut) {
  return go_on(this, indexing ? mardok_extend_terms(r, i, type, cut) : mardok_extend_terms_replacing(r, i, type, cut));
}
const char* mardok_rule_walk::text(int i) const { return r->word.morphemes[i].text; }

bool mardok_add_noun_pair(mardok_rule_walk* w, int i, int j, int* done_i, int* done_j, int k) {
  uint32_t mode = w->r->mode_flags;
  // Two bytes are one syllable. This function tests the mode bits itself instead of using
  // w->indexing.
  bool one_syllable = w->len[i] == 2 || w->len[j] == 2;
  if (mode & MARDOK_MODE_INDEX) {
    // In a query, a run of two nouns with a one-syllable part gives only the compound: lengths 4
    // and 2 make one term, 4 and 4 make two separate ones. In longer runs the nouns are added
    // alone.
    if (one_syllable && !w->joined(i, j)) return false;
  } else if ((mode & MARDOK_MODE_QUERY) && k <= 2 && one_syllable) {
    *done_j = 1;
    return w->joined(i, j);
  }
  if (!*done_i) {
    *done_i = 1;
    if (!w->term(i)) return false;
  }
  if (!*done_j) {
    *done_j = 1;
    if (!w->term(j)) return false;
  }
  return true;
}

int mardok_dependent_noun_rule(mardok_rule_walk* w, int x) {
  // The dependent noun is attached to the noun before it when one of them is a single syllable and
  // the other is longer than three bytes: 4 + 2 is extended, 4 + 4 gives a term of its own.
  // Without such a noun, a short one at the end is dropped.
  bool after_noun = x > 0 && w->is(x - 1, MARDOK_CLASS_NOUN) &&
                    ((w->len[x - 1] > 3 && w->len[x] == 2) || (w->len[x - 1] == 2 && w->len[x] > 3));
  if (after_noun) {
    if (!w->extend(x)) return STOP;
  } else if (w->len[x] <= 2 && x == w->n - 1) {
    return STOP;
  } else if (!w->term(x, 2)) {
    return STOP;
  }
  return x + 1 == w->n ? STOP : x + 1;
}

void mardok_class_rules(mardok_recognizer* r, int start) {
  mardok_word_context* c = &r->word;
  // The initializers go by position and must keep the field order of mardok_rule_walk. The arrays
  // are borrowed from the recognizer's word context, not copied.
  mardok_rule_walk w{r,
                     c->morpheme_count,
                     (const int32_t*)c->morpheme_class.data,
                     (const int32_t*)c->morpheme_length.data,
                     (const int32_t*)c->located_length.data,
                     (r->mode_flags & MARDOK_MODE_ALL_FORMS) != 0,
                     false};
  int cur = start;
  while (cur >= 0 && cur < w.n && !w.stopped) cur = dispatch(&w, cur);
}
