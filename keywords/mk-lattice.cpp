// The analysis lattice: cells, seeding and the candidate join; see
// mk-lattice.h.
#include "keywords/mk-lattice.h"

#include <string.h>

#include "keywords/mk-class.h"
#include "keywords/mk-join.h"
#include "keywords/mk-tags.h"

namespace {

// Holds the candidate analyses of a word in a triangle of cells, one for each length and start,
// and joins neighbouring candidates into longer ones. mardok_lattice_init must succeed first, as
// seeding refuses a lattice that is not ready. Seeding then copies the dictionary lookup's
// candidates into the cells with a first score. The main and recovery joins share one routine and
// differ in the connection table they pass it. Clearing, cutting and merging duplicates raise a
// cell's edits count when they change it, so edits shows that a cell's content or scores have
// moved.
const mardok_lattice_morpheme* morph(const mardok_candidate* c, int i) {
  return mardok_array_at<mardok_lattice_morpheme>(&c->morphemes, i);
}

int morph_length(const mardok_lattice_morpheme* m) { return m->text.length; }
const uint32_t* morph_text(const mardok_lattice_morpheme* m) { return m->text.codes; }

// Class 0, a negative class and one past the table cost nothing, so the table is indexed only from
// 1 to MARDOK_CLASS_ROWS - 1.
int class_cost(int cls) {
  int8_t r = (int8_t)cls;
  if (r <= 0 || r >= MARDOK_CLASS_ROWS) return 0;
  return mardok_class_table()[r].cost;
}

bool noun_tag(int t) { return t == MARDOK_TAG_NN || t == MARDOK_TAG_NC || t == MARDOK_TAG_NR; }

// Seeding applies this to a candidate's last tag, and only when the lattice is marked as a short
// query.
bool refused_in_short_query(int t) {
  switch (t) {
    case MARDOK_TAG_PP: case MARDOK_TAG_PN: case MARDOK_TAG_EF: case MARDOK_TAG_EC: case MARDOK_TAG_ER:
    case MARDOK_TAG_ET: case MARDOK_TAG_SV: case MARDOK_TAG_SJ:
      return true;
    default:
      return false;
  }
}

// A run of a candidate's morphemes: what the join sees of it after a class
// absorbed its edge morpheme.
struct view {
  // Borrowed and never changed: absorption narrows first and count, so the source candidate stays
  // whole for its other joins.
  const mardok_candidate* c;
  int first;
  int count;
  const mardok_lattice_morpheme* at(int i) const { return morph(c, first + i); }
};

// Writes every second slot, so lengths and tags interleave in one array of six. Slot pair 0 is the
// morpheme at the junction and later pairs move away from it. A left view of two morphemes gives
// indexes 1, 0 and then zeros for the missing third.
void side_features(const view& v, bool left, int32_t* n, int32_t* t) {
  for (int k = 0; k < 3; k++) {
    int i = left ? v.count - 1 - k : k;
    if (i < 0 || i >= v.count) {
      n[2 * k] = 0;
      t[2 * k] = 0;
    } else {
      n[2 * k] = morph_length(v.at(i));
      t[2 * k] = (uint8_t)v.at(i)->tag;
    }
  }
}

// Appends a run of morpheme records to out in one step.
int copy_records(mardok_candidate* out, const view& v, int from) {
  // Only the records are copied; their text still points at the source's codes, which must outlive
  // out.
  int n = v.count - from;
  if (n <= 0) return 0;
  if (mardok_array_reserve(&out->morphemes, out->morphemes.count + n) < 0) return -8;
  memcpy(mardok_array_at<mardok_lattice_morpheme>(&out->morphemes, out->morphemes.count), v.at(from),
         sizeof(mardok_lattice_morpheme) * (size_t)n);
  out->morphemes.count += n;
  return 0;
}

// Returns 0 when joined, 1 when refused and -8 when memory runs out. Each refusal comes before the
// first write to out, so a refused out is unchanged; after -8 it may be half filled.
int join(mardok_lattice* l, const uint8_t* connection, mardok_candidate* out, const mardok_candidate* L,
         const mardok_candidate* R, int ll, int rl, int w) {
  if (L->morphemes.count == 0 || R->morphemes.count == 0) return 1;
  const mardok_syllable_table* syl = &l->dic->syllables;
  // 1-2: absorption by the classes facing each other.
  view lv{L, 0, L->morphemes.count}, rv{R, 0, R->morphemes.count};
  // A class facing the junction is tested against the other side's edge morpheme: 4 refuses the
  // join and 3 drops that morpheme, provided another is left to meet the junction.
  if (R->left != 0) {
    const mardok_lattice_morpheme* a = lv.at(lv.count - 1);
    int r = mardok_class_absorbs(morph_text(a), morph_length(a), a->tag, R->left);
    if (r == 4) return 1;
    if (r == 3) {
      if (lv.count < 2) return 1;
      lv.count--;
    }
  }
  if (L->right != 0) {
    const mardok_lattice_morpheme* b = rv.at(0);
    int r = mardok_class_absorbs(morph_text(b), morph_length(b), b->tag, L->right);
    if (r == 4) return 1;
    if (r == 3) {
      if (rv.count < 2) return 1;
      rv.first++;
      rv.count--;
    }
  }
  // Counted after absorption, so a dropped morpheme does not use up the limit.
  if (lv.count + rv.count > MARDOK_CANDIDATE_MORPHEMES) return 1;
  // 3: the connection test on the two morphemes that meet.
  const mardok_lattice_morpheme* a = lv.at(lv.count - 1);
  const mardok_lattice_morpheme* b = rv.at(0);
  int ta = a->tag, tb = b->tag, la = morph_length(a), lb = morph_length(b);
  int v = mardok_tag_cell(connection, ta, tb);
  if (v == 0) return 1;
  // Connection value 4 holds only in words of six characters or more.
  if (v == 4 && w < 6) return 1;
  int merged = mardok_tag_cell(mardok_merge_tag, ta, tb);
  if (w < 6 && (la < 2 || lb < 2) && merged == MARDOK_TAG_NK) return 1;
  // Values from 64 carry a check rule: 65 is rule 1, which refuses two morphemes of one character
  // each.
  if (v >= 64 && mardok_join_check_rule(v - 64, la, lb) == 2) return 1;
  if (v == 1 && (L->contractions > 0 || R->contractions > 0)) return 1;
  if (la == 0 || lb == 0) return 1;  // an empty morpheme has no edge syllable
  // Both edges must satisfy both classes. The left side is judged by its last syllable and the
  // right by its first, which needs the empty test above.
  if (!mardok_class_allows(syl, morph_text(a), la, ta, L->right, R->left, morph_text(a)[la - 1])) return 1;
  if (!mardok_class_allows(syl, morph_text(b), lb, tb, R->left, L->right, morph_text(b)[0])) return 1;
  // 4: the scoring rules.
  mardok_join_features f;
  f.ls = ll;
  f.rs = rl;
  f.w = w;
  f.pc = L->pieces + R->pieces;
  int32_t ln[6], rn[6];
  side_features(lv, true, ln, ln + 1);
  side_features(rv, false, rn, rn + 1);
  f.nl1 = ln[0], f.l1 = ln[1], f.nl2 = ln[2], f.l2 = ln[3], f.nl3 = ln[4], f.l3 = ln[5];
  f.nr1 = rn[0], f.r1 = rn[1], f.nr2 = rn[2], f.r2 = rn[3], f.nr3 = rn[4], f.r3 = rn[5];
  int adjust = mardok_apply_rule(&f);
  if (adjust == MARDOK_REFUSED) return 1;
  // 5: the joined morphemes.
  adjust += mardok_join_score(w, ta, la, tb, lb);
  if (copy_records(out, lv, 0) < 0) return -8;
  int from = 0;
  // Two morphemes of one character become a single two-character one with the merged tag, at a
  // cost of 10. The right view is then copied from index 1, or its first morpheme would appear
  // twice.
  if (merged != 0 && la < 2 && lb < 2) {
    mardok_lattice_morpheme* last =
        mardok_array_at<mardok_lattice_morpheme>(&out->morphemes, out->morphemes.count - 1);
    // The copied record still shares its text with L, so the merged text needs memory of its own.
    uint32_t* d = (uint32_t*)mardok_alloc(out->mbl, (int64_t)sizeof(uint32_t) * (la + lb));
    if (d == nullptr) return -8;
    memcpy(d, morph_text(a), sizeof(uint32_t) * (size_t)la);
    memcpy(d + la, morph_text(b), sizeof(uint32_t) * (size_t)lb);
    last->text = mardok_morpheme_text{d, la + lb};
    last->tag = (int8_t)merged;
    adjust -= 10;
    from = 1;
  }
  if (copy_records(out, rv, from) < 0) return -8;
  // The classes at the junction are used up; the outer ones remain for the next join.
  out->left = L->left;
  out->right = R->right;
  // 6: totals.
  out->score = L->score + R->score + adjust;
  out->pieces = (int8_t)(L->pieces + R->pieces);
  // Adds to what out already holds, so the caller must start it at a known value.
  out->contractions = (int8_t)(out->contractions + L->contractions + R->contractions);
  return 0;
}

}  // namespace

int mardok_lattice_init(mardok_lattice* l, const uint32_t* codes, int n) {
  // Stays 0 on each failing path, so that seeding returns -16 and mardok_longest_cell finds
  // nothing.
  l->ready = 0;
  l->pool = &l->pool1;
  l->joins = 0;
  l->memo_ready = 0;
  if (n < 1 || n > MARDOK_LATTICE_MAX) return -1;
  // The codes are borrowed and must stay in place while the lattice is used.
  l->codes = codes;
  l->m_dim = n;
  int cells = n * (n + 1) / 2;
  mardok_cell* block = (mardok_cell*)mardok_alloc(l->pool, (int32_t)(sizeof(mardok_cell) * (size_t)cells));
  if (block == nullptr) return -8;
  for (int i = 1; i <= MARDOK_LATTICE_MAX; i++) l->rows[i] = nullptr;
  for (int i = 1; i <= n; i++) {
    // Length i has n - i + 1 starts, and rows follow each other in one block. For n = 4 the rows
    // begin at 0, 4, 7 and 9, of 10 cells.
    mardok_cell* row = block + (i - 1) * (n + 1) - i * (i - 1) / 2;
    l->rows[i] = row;
    for (int s = 0; s <= n - i; s++) {
      mardok_cell* c = row + s;
      c->length = i;
      c->start = s;
      c->max_score = -100;
      c->edits = 0;
      c->pool = l->pool;
      mardok_array_attach(&c->candidates, l->pool, sizeof(mardok_candidate));
    }
  }
  l->ready = 1;
  return 0;
}

void mardok_cell_clear(mardok_cell* c) {
  c->candidates.count = 0;
  c->edits++;
}

// Keeps the first count candidates, so the ones to keep must already stand in front. Nothing is
// marked as edited when nothing is dropped.
void mardok_cell_cut(mardok_cell* c, int count) {
  if (count >= c->candidates.count) return;
  c->candidates.count = count;
  c->edits++;
}

// Tag 0 stands for the word boundary in the sequence table: row 0 tells what may begin a word,
// column 0 what may end it.
int mardok_can_start_word(int tag) { return mardok_tag_cell(mardok_tag_sequence, 0, tag); }
int mardok_can_end_word(int tag) { return mardok_tag_cell(mardok_tag_sequence, tag, 0); }

int mardok_seed_cells(mardok_lattice* l, const mardok_lookup_result* r) {
  if (!l->ready) return -16;
  int whole = r->status == MARDOK_LOOKUP_SEARCHED ? 6 : 5;
  int n = l->m_dim;
  for (int i = 0; i < r->entries.count; i++) {
    const mardok_lookup_entry* e = mardok_array_at<mardok_lookup_entry>(&r->entries, i);
    mardok_cell* cell = mardok_cell_at(l, e->length, e->start);
    // Skips an entry outside the lattice or whose end disagrees with its length: start 2 and
    // length 3 must end at 4.
    if (cell == nullptr || e->end != e->start + e->length - 1) continue;
    // The bonus goes by position, so user matches must come first in the result.
    int bonus = i < r->user_matches ? 30 : 0;
    const mardok_array* C = &e->candidates;
    bool noun_pair = false;
    // With three entries or more, a reading as two nouns pushes out the plain single-noun readings
    // of the same entry.
    if (r->entries.count >= 3) {
      for (int k = 0; k < C->count && !noun_pair; k++) {
        const mardok_candidate* c = mardok_array_at<mardok_candidate>(C, k);
        noun_pair = c->morphemes.count == 2 && noun_tag(morph(c, 0)->tag) && noun_tag(morph(c, 1)->tag);
      }
    }
    for (int k = 0; k < C->count; k++) {
      const mardok_candidate* c = mardok_array_at<mardok_candidate>(C, k);
      int nm = c->morphemes.count;
      if (nm == 0) continue;
      int first = morph(c, 0)->tag, last = morph(c, nm - 1)->tag;
      if (noun_pair && nm == 1 && noun_tag(first)) continue;
      // At the word's start no class may still wait for a left neighbour. The first tag is tested
      // only when the entry is shorter than the word.
      if (e->start == 0 && (c->left != 0 || (e->length < n && !mardok_can_start_word(first)))) continue;
      if (e->end == n - 1 && (c->right != 0 || !mardok_can_end_word(last))) continue;
      if (l->short_query && refused_in_short_query(last)) continue;
      // Ends this entry only; later entries go on to their own cells.
      if (cell->candidates.count >= MARDOK_CELL_MAX) break;
      if (mardok_array_add(&cell->candidates) < 0) return -8;
      mardok_candidate* s = mardok_array_at<mardok_candidate>(&cell->candidates, cell->candidates.count);
      *s = *c;
      s->pieces = 1;
      // A candidate for the whole word gets a flat 5 or 6 in place of class costs. A whole-word
      // user match with base 5 scores 35.
      s->score = (e->length == n ? whole : class_cost(c->right) + class_cost(c->left)) + bonus;
      // More morphemes than characters means some were contracted, which later bars joins over
      // connection value 1.
      if (nm > e->length) s->contractions++;
      cell->candidates.count++;
    }
  }
  return 0;
}

int mardok_join_main(mardok_lattice* l, mardok_candidate* out, const mardok_candidate* left,
                     const mardok_candidate* right, int ll, int rl, int w) {
  return join(l, mardok_main_connection, out, left, right, ll, rl, w);
}

int mardok_join_recovery(mardok_lattice* l, mardok_candidate* out, const mardok_candidate* left,
                         const mardok_candidate* right, int ll, int rl, int w) {
  return join(l, mardok_recovery_connection, out, left, right, ll, rl, w);
}

// Walks from boundary to boundary: tags A and B need (0, A), (A, B) and (B, 0). A candidate with a
// class still open on either side fails at once.
int mardok_valid_tag_sequence(const mardok_candidate* c) {
  int nm = c->morphemes.count;
  if (c->left != 0 || c->right != 0 || nm == 0) return 0;
  int prev = 0;
  for (int i = 0; i < nm; i++) {
    int t = morph(c, i)->tag;
    if (mardok_tag_cell(mardok_tag_sequence, prev, t) == 0) return 0;
    prev = t;
  }
  return mardok_can_end_word(prev) != 0;
}

// Scores, pieces and contractions are not compared. Lengths are checked first, so the comparison
// of codes stays within both texts.
bool mardok_same_candidate(const mardok_candidate* a, const mardok_candidate* b) {
  if (a->left != b->left || a->right != b->right || a->morphemes.count != b->morphemes.count) return false;
  for (int i = 0; i < a->morphemes.count; i++) {
    const mardok_lattice_morpheme* x = morph(a, i);
    const mardok_lattice_morpheme* y = morph(b, i);
    if (x->tag != y->tag || x->text.length != y->text.length) return false;
    if (memcmp(morph_text(x), morph_text(y), sizeof(uint32_t) * (size_t)morph_length(x)) != 0) return false;
  }
  return true;
}

// The first equal candidate takes the higher score and the smaller piece count, which may come
// from different sources. c may itself lie in the cell and is then not matched with itself. On 1
// the caller still has to discard c.
int mardok_merge_duplicate(mardok_cell* cell, const mardok_candidate* c) {
  for (int i = 0; i < cell->candidates.count; i++) {
    mardok_candidate* k = mardok_array_at<mardok_candidate>(&cell->candidates, i);
    if (k == c || !mardok_same_candidate(k, c)) continue;
    if (c->score > k->score || c->pieces < k->pieces) cell->edits++;
    if (c->score > k->score) k->score = c->score;
    if (c->pieces < k->pieces) k->pieces = c->pieces;
    return 1;
  }
  return 0;
}

// A position without a cell counts as empty.
bool mardok_cell_empty(const mardok_lattice* l, int length, int start) {
  const mardok_cell* c = mardok_cell_at(l, length, start);
  return c == nullptr || c->candidates.count == 0;
}

int mardok_longest_cell(const mardok_lattice* l, int p) {
  if (!l->ready || p < 0 || p >= l->m_dim) return 0;
  // Tries the longest cell that still fits, then shorter ones: with five characters and p = 2 it
  // looks at 3, 2 and 1.
  for (int i = l->m_dim - p; i >= 1; i--)
    if (mardok_cell_at(l, i, p)->candidates.count > 0) return i;
  return 0;
}

// The caller must keep start + length within codes, as only a length below 1 is refused. Both
// classes are 0, so a guess absorbs nothing, and its score of -20 puts it below seeded whole
// words.
int mardok_new_guess(mardok_candidate* c, const uint32_t* codes, int start, int length, int tag) {
  if (length < 1) return 1;
  if (mardok_add_morpheme(c, codes + start, length, tag) < 0) return -8;
  c->score = -20;
  c->left = 0;
  c->right = 0;
  return 0;
}
