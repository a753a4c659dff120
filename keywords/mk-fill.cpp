// Lattice filling and ranking; see mk-lattice.h.
#include <algorithm>

#include "keywords/mk-lattice.h"
#include "keywords/mk-tags.h"

namespace {

mardok_candidate* cand(const mardok_cell* c, int i) { return mardok_array_at<mardok_candidate>(&c->candidates, i); }

const mardok_lattice_morpheme* morph(const mardok_candidate* c, int i) {
  return mardok_array_at<mardok_lattice_morpheme>(&c->morphemes, i);
}

int first_length(const mardok_candidate* c) {
  if (c->morphemes.count == 0) return 0;
  return morph(c, 0)->text.length;
}

typedef int (*fill_fn)(mardok_lattice*, mardok_cell*, mardok_cell*, mardok_cell*, int);

int fill_all(mardok_lattice* l, int from, fill_fn fill) {
  if (!l->ready) return -16;
  int m = l->m_dim;
  if (from < 2) from = 2;
  // Rows are indexed directly: this loop runs n^3/6 times per fill.
  for (int n = from; n <= m; n++)
    for (int i = 0; i <= m - n; i++)
      for (int j = 1; j < n; j++) {
        mardok_cell* left = l->rows[j] + i;
        mardok_cell* right = l->rows[n - j] + i + j;
        if (left->candidates.count == 0 || right->candidates.count == 0) continue;
        if (l->joins >= MARDOK_WORD_JOINS) return 0;
        int rc = fill(l, l->rows[n] + i, left, right, m);
        if (rc < 0) return rc;
      }
  return 0;
}

// Tag groups of the split-reading promotion: N for NN/NC/NR, P for PP/PN,
// V for VV/AJ, any other tag itself.
int group(int t) {
  if (t == MARDOK_TAG_NC || t == MARDOK_TAG_NR) return MARDOK_TAG_NN;
  if (t == MARDOK_TAG_PN) return MARDOK_TAG_PP;
  if (t == MARDOK_TAG_AJ) return MARDOK_TAG_VV;
  return t;
}

bool shaped(const mardok_candidate* c, const int* tags, const int* lengths, int n) {
  if (c->morphemes.count != n) return false;
  for (int i = 0; i < n; i++) {
    const mardok_lattice_morpheme* m = morph(c, i);
    if (group(m->tag) != tags[i] || m->text.length != lengths[i]) return false;
  }
  return true;
}

void sort_cell(mardok_cell* c) {
  mardok_candidate* b = cand(c, 0);
  std::stable_sort(b, b + c->candidates.count, [](const mardok_candidate& x, const mardok_candidate& y) {
    return mardok_compare_candidates(&x, &y) < 0;
  });
}

}  // namespace

int mardok_fill_cell(mardok_lattice* l, mardok_cell* t, mardok_cell* left, mardok_cell* right, int w) {
  int nL = left->candidates.count, nR = right->candidates.count;
  if (nL == 0 || nR == 0) return 0;
  int S = left->length + right->length;
  for (int i = 0; i < nL; i++) {
    const mardok_candidate* a = cand(left, i);
    if (nL >= 8 && left->max_score - a->score >= 9) continue;
    for (int k = 0; k < nR; k++) {
      const mardok_candidate* b = cand(right, k);
      if (nR >= 8 && right->max_score - b->score >= 9) continue;
      if (a->morphemes.count + b->morphemes.count >= S + 3) continue;
      if (l->joins++ >= MARDOK_WORD_JOINS) return 0;
      mardok_candidate* s = mardok_cell_reserve(l, t);
      if (s == nullptr) return t->candidates.count >= MARDOK_CELL_MAX ? 0 : -8;
      int rc = mardok_join_main(l, s, a, b, left->length, right->length, w);
      if (rc < 0) return rc;
      if (rc > 0 || mardok_merge_duplicate(t, s)) continue;
      if (s->score > t->max_score) t->max_score = s->score;
      mardok_cell_commit(t);
    }
    if (t->candidates.count > 32) break;
  }
  return 0;
}

int mardok_fill_cell_recovery(mardok_lattice* l, mardok_cell* t, mardok_cell* left, mardok_cell* right, int w) {
  int nL = left->candidates.count, nR = right->candidates.count;
  bool top = t->length == w;
  for (int i = 0; i < nL; i++)
    for (int k = 0; k < nR; k++) {
      if (l->joins++ >= MARDOK_WORD_JOINS) return 0;
      mardok_candidate* s = mardok_cell_reserve(l, t);
      if (s == nullptr) return t->candidates.count >= MARDOK_CELL_MAX ? 0 : -8;
      int rc = mardok_join_recovery(l, s, cand(left, i), cand(right, k), left->length, right->length, w);
      if (rc < 0) return rc;
      if (rc > 0 || (top && !mardok_valid_tag_sequence(s)) || mardok_merge_duplicate(t, s)) continue;
      mardok_cell_commit(t);
    }
  return 0;
}

int mardok_fill_lattice(mardok_lattice* l, int from) { return fill_all(l, from, mardok_fill_cell); }
int mardok_fill_lattice_recovery(mardok_lattice* l, int from) { return fill_all(l, from, mardok_fill_cell_recovery); }

int mardok_compare_candidates(const mardok_candidate* a, const mardok_candidate* b) {
  bool ea = a->morphemes.count == 0, eb = b->morphemes.count == 0;
  if (ea || eb) return ea == eb ? 0 : ea ? 1 : -1;
  if (a->score != b->score) return a->score > b->score ? -1 : 1;
  if (a->pieces != b->pieces) return a->pieces < b->pieces ? -1 : 1;
  if (a->morphemes.count != b->morphemes.count) return a->morphemes.count < b->morphemes.count ? -1 : 1;
  return first_length(a) - first_length(b);
}

int mardok_promote_split_reading(mardok_cell* c, int* promoted) {
  *promoted = 0;
  if (c->candidates.count < 2) return 0;
  static const int nnn[] = {MARDOK_TAG_NN, MARDOK_TAG_NN, MARDOK_TAG_NN};
  static const int nnn_len[] = {2, 2, 2};
  static const int nnve[] = {MARDOK_TAG_NN, MARDOK_TAG_NN, MARDOK_TAG_VV, MARDOK_TAG_ER};
  static const int nnve_len[] = {2, 2, 2, 1};
  static const int nnsp[] = {MARDOK_TAG_NN, MARDOK_TAG_NN, MARDOK_TAG_SN, MARDOK_TAG_PP};
  static const int nnsp_len[] = {2, 2, 1, 1};
  const mardok_candidate* best = cand(c, 0);
  if (!shaped(best, nnn, nnn_len, 3) && !shaped(best, nnve, nnve_len, 4)) return 0;
  for (int i = 1; i < c->candidates.count; i++) {
    mardok_candidate* k = cand(c, i);
    if (!shaped(k, nnsp, nnsp_len, 4)) continue;
    k->score = best->score - 1;
    *promoted = 1;
    return 0;
  }
  return 0;
}

int mardok_rank_cell(mardok_cell* c) {
  int n = c->candidates.count;
  if (n <= 1) return 0;
  if (c->length >= 6)
    for (int i = 0; i < n; i++) {
      mardok_candidate* k = cand(c, i);
      k->score -= std::min(2 * k->morphemes.count, 70);
    }
  sort_cell(c);
  int best = cand(c, 0)->score;
  int floor = best < 0 ? best - 3 : 0;
  int kept = 1;
  while (kept < n && kept <= 7) {
    int s = cand(c, kept)->score;
    if (s < floor || best - s >= 9) break;
    kept++;
  }
  int promoted = 0;
  mardok_promote_split_reading(c, &promoted);
  if (promoted) {
    sort_cell(c);
    if (kept == 1) kept = 2;
  }
  c->candidates.count = kept;
  return 0;
}
