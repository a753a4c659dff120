// Lattice filling and ranking; see mk-lattice.h.
#include <string.h>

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

// A fill of one target from one split that leaves out the pairs before
// the two counts (0 after every pair, 1 stopped before, or the failure).
typedef int (*fill_after_fn)(mardok_lattice*, mardok_cell*, mardok_cell*, mardok_cell*, int, int, int);

// The normal fill of t from left and right, leaving out the pairs of a
// left candidate before joined_left and a right one before joined_right.
// Those were all joined into t by an earlier fill that went through every
// left candidate, and the cells have only grown since: their best scores
// only rose, so a candidate pruned then is pruned now, and each such pair
// the whole loop would join now was joined then and gives a duplicate.
// Duplicates add nothing, so t ends as the whole loop leaves it, in its
// order. 0 after every left candidate, 1 when the fill stopped before
// (t past 32 readings or full, or the word's join budget spent), or the
// failure.
int fill_cell_after(mardok_lattice* l, mardok_cell* t, mardok_cell* left, mardok_cell* right, int w, int joined_left,
                    int joined_right) {
  int nL = left->candidates.count, nR = right->candidates.count;
  if (nL == 0 || nR == 0) return 0;
  int S = left->length + right->length;
  for (int i = 0; i < nL; i++) {
    const mardok_candidate* a = cand(left, i);
    if (nL >= 8 && left->max_score - a->score >= 9) continue;
    for (int k = i < joined_left ? joined_right : 0; k < nR; k++) {
      const mardok_candidate* b = cand(right, k);
      if (nR >= 8 && right->max_score - b->score >= 9) continue;
      if (a->morphemes.count + b->morphemes.count >= S + 3) continue;
      if (l->joins++ >= MARDOK_WORD_JOINS) return 1;
      mardok_candidate* s = mardok_cell_reserve(l, t);
      if (s == nullptr) return t->candidates.count >= MARDOK_CELL_MAX ? 1 : -8;
      int rc = mardok_join_main(l, s, a, b, left->length, right->length, w);
      if (rc < 0) return rc;
      if (rc > 0 || mardok_merge_duplicate(t, s)) continue;
      if (s->score > t->max_score) t->max_score = s->score;
      mardok_cell_commit(t);
    }
    if (t->candidates.count > 32) return i + 1 < nL ? 1 : 0;
  }
  return 0;
}

// The recovery fill of t from left and right, leaving out the pairs
// before joined_left and joined_right as fill_cell_after does (it prunes
// nothing). 0 after every pair, 1 when it stopped before (t full or the
// budget spent), or the failure.
int fill_cell_recovery_after(mardok_lattice* l, mardok_cell* t, mardok_cell* left, mardok_cell* right, int w,
                             int joined_left, int joined_right) {
  int nL = left->candidates.count, nR = right->candidates.count;
  bool top = t->length == w;
  for (int i = 0; i < nL; i++)
    for (int k = i < joined_left ? joined_right : 0; k < nR; k++) {
      if (l->joins++ >= MARDOK_WORD_JOINS) return 1;
      mardok_candidate* s = mardok_cell_reserve(l, t);
      if (s == nullptr) return t->candidates.count >= MARDOK_CELL_MAX ? 1 : -8;
      int rc = mardok_join_recovery(l, s, cand(left, i), cand(right, k), left->length, right->length, w);
      if (rc < 0) return rc;
      if (rc > 0 || (top && !mardok_valid_tag_sequence(s)) || mardok_merge_duplicate(t, s)) continue;
      mardok_cell_commit(t);
    }
  return 0;
}

// A memo's right count, and the mark of a fill that stopped before its
// last left candidate (a cell holds far fewer than 2^15).
constexpr uint16_t kStoppedEarly = 0x8000, kRightCount = 0x7FFF;
static_assert(MARDOK_CELL_MAX < kRightCount, "a right count leaves the mark free");

// The memo slots of the target cells of length n and up, in the order the
// fill visits them: length, start, split.
int memo_base(int m, int n) {
  int base = 0;
  for (int k = 2; k < n; k++) base += (m - k + 1) * (k - 1);
  return base;
}

// Nothing the join of the three cells reads has changed since the memo
// was written but candidates added.
bool memo_holds(const mardok_fill_memo* s, const mardok_cell* t, const mardok_cell* left, const mardok_cell* right) {
  return s->left_count != MARDOK_FILL_UNJOINED && s->edits == left->edits + right->edits + t->edits;
}

// A fill of all cells from length `from` up. With the memo of its kind (a
// word of up to MARDOK_FILL_MEMO_MAX characters; see mk-lattice.h), a
// target cell and split is joined only in the pairs that are new since it
// was last joined, and not at all when nothing it reads has changed.
int fill_all(mardok_lattice* l, int from, int kind, fill_after_fn fill_after) {
  if (!l->ready) return -16;
  int m = l->m_dim;
  mardok_fill_memo* memo = m <= MARDOK_FILL_MEMO_MAX ? l->memo[kind] : nullptr;
  if (memo != nullptr && !(l->memo_ready & (1 << kind))) {
    memset(memo, 0xFF, sizeof(mardok_fill_memo) * (size_t)((m - 1) * m * (m + 1) / 6));
    l->memo_ready |= 1 << kind;
  }
  if (from < 2) from = 2;
  // Rows are indexed directly: this loop runs n^3/6 times per fill.
  int slot = memo_base(m, from);
  for (int n = from; n <= m; n++)
    for (int i = 0; i <= m - n; i++)
      for (int j = 1; j < n; j++, slot++) {
        mardok_cell* left = l->rows[j] + i;
        mardok_cell* right = l->rows[n - j] + i + j;
        if (left->candidates.count == 0 || right->candidates.count == 0) continue;
        if (l->joins >= MARDOK_WORD_JOINS) return 0;
        mardok_cell* t = l->rows[n] + i;
        mardok_fill_memo* s = memo != nullptr ? memo + slot : nullptr;
        int joined_left = 0, joined_right = 0;
        if (s != nullptr && memo_holds(s, t, left, right)) {
          // Unchanged cells: the fill would stop where it stopped or
          // earlier, having joined nothing new.
          if (s->left_count == left->candidates.count && (s->right_count & kRightCount) == right->candidates.count)
            continue;
          if (!(s->right_count & kStoppedEarly)) {
            joined_left = s->left_count;
            joined_right = s->right_count;
          }
        }
        int rc = fill_after(l, t, left, right, m, joined_left, joined_right);
        if (rc < 0) return rc;
        if (s != nullptr)
          *s = mardok_fill_memo{(uint16_t)left->candidates.count,
                                (uint16_t)(right->candidates.count | (rc > 0 ? kStoppedEarly : 0)),
                                left->edits + right->edits + t->edits};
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
  int rc = fill_cell_after(l, t, left, right, w, 0, 0);
  return rc < 0 ? rc : 0;
}

int mardok_fill_cell_recovery(mardok_lattice* l, mardok_cell* t, mardok_cell* left, mardok_cell* right, int w) {
  int rc = fill_cell_recovery_after(l, t, left, right, w, 0, 0);
  return rc < 0 ? rc : 0;
}

int mardok_fill_lattice(mardok_lattice* l, int from) { return fill_all(l, from, MARDOK_FILL_MAIN, fill_cell_after); }
int mardok_fill_lattice_recovery(mardok_lattice* l, int from) {
  return fill_all(l, from, MARDOK_FILL_RECOVERY, fill_cell_recovery_after);
}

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
    c->edits++;
    *promoted = 1;
    return 0;
  }
  return 0;
}

int mardok_rank_cell(mardok_cell* c) {
  int n = c->candidates.count;
  if (n <= 1) return 0;
  c->edits++;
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
