// Sentence disambiguation; see mk-disamb.h.
#include "keywords/mk-disamb.h"

#include <string.h>

#include "keywords/mk-array.h"
#include "keywords/mk-feature.h"
#include "sys/sy-msg.h"

namespace {

// Picks one analysis for each word of a run by a best-path search and reorders the analyses so
// that the picked one stands first. mardok_disambiguate caps the counts, takes two arrays from the
// block list, then runs score_sentence and backtrack, which share them through run. Scores build
// up in the analyses themselves, lexical scores first, then joins and penalties. All of that ends
// before backtrack moves a record, because back-pointers are indexes into the original order. A
// word with one analysis breaks the chain: the next word uses its tail but carries no score over
// from it.
enum { OUT_NN = 0, OUT_SN = 20, OUT_SY = 21 };

struct head {
  int e;      // head class, -1 none
  int32_t f;  // head-key entry, -1 none
  int flag;   // the key is "하" after an auxiliary
};

// A t below 0 means no tail class. t2 replaces t only when the head's flag is set and t2 is not
// negative; see trans.
struct tail {
  int t;
  int t2;
};

// slot has one entry per scored analysis of each word and one more for the end of the run. Word
// i's entries start at the sum of the counts before it; entry k names the best analysis of word
// i-1 when word i takes k. With counts 2, 1, 3, word 1 has slot 2, word 2 has slots 3 to 5, and
// the end has slot 6.
struct run {
  const mardok_analysis_model* model;
  mardok_sentence* s;
  int32_t* m;     // scored analyses per word
  int32_t* slot;  // back-pointers
};

head head_of(const mardok_analysis_model* model, const mardok_analysis* a) {
  head h;
  h.e = mardok_head_feature(model, a, &h.f, &h.flag);
  return h;
}

tail tail_of(const mardok_analysis_model* model, const mardok_analysis* a) {
  tail t;
  t.t = mardok_tail_class(model, a, &t.t2);
  return t;
}

// The score of joining a tail to an analysis with head h.
float trans(const mardok_analysis_model* model, tail t, head h) {
  if (h.e < 0) return model->w12;
  // Without a key entry w1 takes the place of the key's score, and only the class is looked up.
  if (h.f < 0) {
    if (t.t < 0) return model->w1 + mardok_model_default(model, MARDOK_SEC_E, h.e);
    return model->w1 + mardok_class_given_tail(model, h.e, t.t);
  }
  if (t.t < 0) return mardok_model_default(model, MARDOK_SEC_F, h.f) + mardok_model_default(model, MARDOK_SEC_E, h.e);
  int k = h.flag && t.t2 >= 0 ? t.t2 : t.t;
  return mardok_head_given_tail(model, h.f, k) + mardok_class_given_tail(model, h.e, k);
}

// The first of the analyses with the highest score.
int best_of(const mardok_analysis* a, int n) {
  int best = 0;
  for (int j = 1; j < n; j++)
    if (a[j].score > a[best].score) best = j;
  return best;
}

// Gives words with several scored analyses their starting scores: from the pair with the preceding
// word when the model has it, otherwise from the word alone. A word the model lacks starts with
// all analyses level at 0.
void lexical_scores(run* r) {
  const mardok_analysis_model* model = r->model;
  mardok_word* w = r->s->words;
  int32_t prev = -1;  // the preceding word's A entry
  for (int i = 0; i < r->s->count; i++) {
    int32_t mi = r->m[i];
    if (mi <= 1) {
      w[i].analyses[0].score = 0;
      if (i == 0) prev = -1;
      continue;
    }
    int32_t b = mardok_find_model_word(model, w[i].text);
    if (b < 0) {
      for (int k = 0; k < mi; k++) w[i].analyses[k].score = 0;
      prev = -1;
      continue;
    }
    int32_t p;
    // prev is out of date after a word with one analysis, so that word is looked up by its text
    // instead. A preceding word with several analyses that the model lacks left -1, and no pair is
    // tried.
    if (i == 0) p = mardok_find_word_pair(model, 0, b);
    else if (r->m[i - 1] > 1) p = prev < 0 ? -1 : mardok_find_word_pair(model, prev, b);
    else p = mardok_find_word_pair_text(model, w[i - 1].text, b);
    if (p >= 0) mardok_pair_scores(model, w[i].analyses, mi, p);
    else mardok_word_scores(model, w[i].analyses, mi, b);
    prev = b;
  }
}

// Fewer, shorter analyses are a little more likely: a small penalty by the
// first morpheme's length and the morpheme count.
void length_penalty(run* r) {
  for (int i = 0; i < r->s->count; i++) {
    mardok_word* w = &r->s->words[i];
    if (w->count <= 1) continue;
    for (int k = 0; k < w->count; k++) {
      mardok_analysis* a = &w->analyses[k];
      // A first morpheme of 4 bytes in an analysis of 3 morphemes costs 0.01 x (4 + 3) = 0.07.
      size_t first = a->count > 0 ? strlen(a->morphemes[0].text) : 0;
      a->score += -0.01f * (float)(first + (size_t)a->count);
    }
  }
}

// Joins two neighbouring words that both have several analyses. The cells are complete before
// either word's scores are overwritten, since they read both. Each analysis of the preceding word
// then gets its best way onward, used to rank the alternatives; each of the current word gets its
// best way in, on which the next step builds. Ties go to the lower index.
void step_full(run* r, int i, int32_t* slots) {
  mardok_analysis* P = r->s->words[i - 1].analyses;
  mardok_analysis* C = r->s->words[i].analyses;
  int a = r->m[i - 1], b = r->m[i];
  tail tp[MARDOK_MAX_SCORED_ANALYSES];
  head hc[MARDOK_MAX_SCORED_ANALYSES];
  for (int j = 0; j < a; j++) tp[j] = tail_of(r->model, &P[j]);
  for (int k = 0; k < b; k++) hc[k] = head_of(r->model, &C[k]);
  float cell[MARDOK_MAX_SCORED_ANALYSES][MARDOK_MAX_SCORED_ANALYSES];
  for (int j = 0; j < a; j++)
    for (int k = 0; k < b; k++) cell[j][k] = P[j].score + C[k].score + trans(r->model, tp[j], hc[k]);
  for (int j = 0; j < a; j++) {
    float best = cell[j][0];
    for (int k = 1; k < b; k++)
      if (cell[j][k] > best) best = cell[j][k];
    P[j].score = best;
  }
  for (int k = 0; k < b; k++) {
    int row = 0;
    for (int j = 1; j < a; j++)
      if (cell[j][k] > cell[row][k]) row = j;
    C[k].score = cell[row][k];
    slots[k] = row;
  }
}

void score_sentence(run* r) {
  const mardok_analysis_model* model = r->model;
  mardok_word* w = r->s->words;
  int n = r->s->count;
  lexical_scores(r);
  int64_t cursor = 0;
  if (r->m[0] > 1) {
    tail start{MARDOK_TAIL_CLASS_START, -1};
    for (int k = 0; k < r->m[0]; k++) w[0].analyses[k].score += trans(model, start, head_of(model, &w[0].analyses[k]));
    cursor += r->m[0];
  } else {
    cursor += 1;
  }
  // Must come before the loop: step_full folds the word scores into its maxima, so a penalty added
  // later would have no part in the choice.
  length_penalty(r);
  for (int i = 1; i < n; i++) {
    int a = r->m[i - 1], b = r->m[i];
    if (a > 1 && b > 1) {
      step_full(r, i, r->slot + cursor);
      cursor += b;
    } else if (b > 1) {
      tail t = tail_of(model, &w[i - 1].analyses[0]);
      for (int k = 0; k < b; k++) w[i].analyses[k].score += trans(model, t, head_of(model, &w[i].analyses[k]));
      cursor += b;
    } else if (a > 1) {
      head h = head_of(model, &w[i].analyses[0]);
      // Without a head class the join is the same constant for each analysis, so leaving it out
      // changes no choice.
      if (h.e >= 0)
        for (int j = 0; j < a; j++) w[i - 1].analyses[j].score += trans(model, tail_of(model, &w[i - 1].analyses[j]), h);
      r->slot[cursor] = best_of(w[i - 1].analyses, a);
      cursor += 1;
    } else {
      cursor += 1;
    }
  }
  int last = r->m[n - 1];
  if (last > 1) {
    mardok_analysis* P = w[n - 1].analyses;
    for (int j = 0; j < last; j++) {
      tail t = tail_of(model, &P[j]);
      P[j].score += t.t < 0 ? mardok_model_default(model, MARDOK_SEC_E, MARDOK_HEAD_CLASS_END)
                            : mardok_class_given_tail(model, MARDOK_HEAD_CLASS_END, t.t);
    }
    r->slot[cursor] = best_of(P, last);
  }
}

void swap_analyses(mardok_analysis* a, mardok_analysis* b) {
  mardok_analysis t = *a;
  *a = *b;
  *b = t;
}

// Reorders only the m scored analyses. The chosen one goes first whatever its score, and index 0
// serves when chosen is out of range. With three, only the score decides between the other two;
// with more, morpheme count and length break ties.
void order_analyses(mardok_analysis* a, int m, int chosen) {
  if (chosen < 0 || chosen >= m) chosen = 0;
  if (chosen != 0) swap_analyses(&a[0], &a[chosen]);
  if (m > 3) {
    // At most 29 records: an insertion sort, stable.
    for (int i = 2; i < m; i++)
      for (int j = i; j > 1 && mardok_compare_analyses(&a[j], &a[j - 1]) < 0; j--) swap_analyses(&a[j], &a[j - 1]);
  } else if (m == 3 && a[1].score < a[2].score) {
    swap_analyses(&a[1], &a[2]);
  }
  // The first score is cleared last because the loop subtracts it: -12.5 and -15 become 0 and
  // -2.5.
  for (int i = 1; i < m; i++) a[i].score -= a[0].score;
  a[0].score = 0;
}

void backtrack(run* r, int64_t total) {
  mardok_word* w = r->s->words;
  int n = r->s->count;
  int64_t pos = total - 1;
  int chosen = -1;
  if (r->m[n - 1] >= 2) {
    chosen = r->slot[pos];
    order_analyses(w[n - 1].analyses, r->m[n - 1], chosen);
  }
  for (int i = n - 2; i >= 0; i--) {
    // chosen may be left stale here: the next step back finds a count of 1 after it and reads the
    // single slot without using chosen.
    if (r->m[i] < 2) {
      pos -= r->m[i + 1];
      continue;
    }
    if (r->m[i + 1] == 1) {
      pos -= 1;
      chosen = r->slot[pos];
    } else {
      // Moves to the start of the following word's slots, where its chosen index finds this
      // word's. With counts 2, 1, 3, pos goes from 6 to 3 to 2.
      pos -= r->m[i + 1];
      chosen = r->slot[pos + (chosen < 0 ? 0 : chosen)];
    }
    order_analyses(w[i].analyses, r->m[i], chosen);
  }
  for (int i = 0; i < n; i++)
    for (int k = r->m[i]; k < w[i].count; k++) w[i].analyses[k].score = MARDOK_UNSCORED_ANALYSIS;
}

size_t first_length(const mardok_analysis* a) { return a->count > 0 ? strlen(a->morphemes[0].text) : 0; }

}  // namespace

int mardok_compare_analyses(const mardok_analysis* a, const mardok_analysis* b) {
  if (a->score != b->score) return a->score > b->score ? -1 : 1;
  if (a->count != b->count) return a->count < b->count ? -1 : 1;
  size_t la = first_length(a), lb = first_length(b);
  return la < lb ? -1 : la > lb ? 1 : 0;
}

int mardok_disambiguator_init(mardok_disambiguator* d, char* msg, const mardok_analysis_model* model,
                              C_PAGE_HEAP* heap) {
  d->model = model;
  int rc = sy_mbl_init(&d->mbl, 16, 0x20000, heap);
  if (rc < 0) sy_msg(msg, "not enough memory.");
  return rc;
}

int mardok_disambiguator_free(mardok_disambiguator* d) {
  sy_mbl_finalize(&d->mbl);
  return 0;
}

int mardok_disambiguate(mardok_disambiguator* d, mardok_sentence* s) {
  if (s == nullptr) return 0;
  int n = s->count;
  if (n == 1) return 0;
  if (n <= 0) return -16;
  // Emptied only where a sentence takes its room: a sentence of one word
  // takes none, and what the last one took is given back here all the same.
  sy_mbl_reset(&d->mbl);
  // Starts at 1 for the end-of-run slot.
  int64_t total = 1;
  for (int i = 0; i < n; i++) {
    // Every word handed on has an analysis; one without is taken as one
    // unscored analysis would be, and is left alone.
    if (s->words[i].count <= 0) return -16;
    total += s->words[i].count < MARDOK_MAX_SCORED_ANALYSES ? s->words[i].count : MARDOK_MAX_SCORED_ANALYSES;
  }
  // Checked in 64 bits first, because n * 4 below is an int product and would overflow.
  if ((int64_t)n * 4 > INT32_MAX || total * 4 > INT32_MAX) return -8;
  run r{d->model, s, (int32_t*)mardok_alloc(&d->mbl, n * 4), (int32_t*)mardok_alloc(&d->mbl, total * 4)};
  if (r.m == nullptr || r.slot == nullptr) return -8;
  memset(r.slot, 0, (size_t)total * 4);
  for (int i = 0; i < n; i++)
    r.m[i] = s->words[i].count < MARDOK_MAX_SCORED_ANALYSES ? s->words[i].count : MARDOK_MAX_SCORED_ANALYSES;
  score_sentence(&r);
  backtrack(&r, total);
  return 0;
}

int mardok_disambiguate_run(void* disambiguator, char* msg, mardok_sentence* s) {
  (void)msg;
  mardok_disambiguate((mardok_disambiguator*)disambiguator, s);
  // Follows the search because the limit is meant for scores relative to the chosen analysis.
  mardok_prefer_short_before_symbol(s);
  return 0;
}

void mardok_promote_shortest_analysis(mardok_word* w) {
  if (w->count <= 1) return;
  int pick = 0;
  for (int k = 1; k < w->count; k++) {
    const mardok_analysis* a = &w->analyses[k];
    const mardok_analysis* p = &w->analyses[pick];
    if (a->count < p->count) {
      pick = k;
    } else if (a->count == p->count && a->count > 0) {
      // At equal morpheme counts a later analysis wins only if its last morpheme is tagged OUT_NN
      // or OUT_SN.
      int t = a->morphemes[a->count - 1].out_tag;
      if (t == OUT_NN || t == OUT_SN) pick = k;
    }
  }
  // A pick at -40 moves to the front, one at -50 does not, nor does an unscored one at -9999.
  // Scores are not rebased, so the first may then be below 0.
  if (pick != 0 && w->analyses[pick].score >= MARDOK_SHORT_BEFORE_SYMBOL_LIMIT)
    swap_analyses(&w->analyses[0], &w->analyses[pick]);
}

void mardok_prefer_short_before_symbol(mardok_sentence* s) {
  if (s == nullptr || s->count != 2) return;
  const mardok_word* second = &s->words[1];
  if (second->count != 1 || second->analyses[0].count < 1) return;
  if (second->analyses[0].morphemes[0].out_tag != OUT_SY) return;
  mardok_promote_shortest_analysis(&s->words[0]);
}
