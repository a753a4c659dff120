// The analysis lattice of one word: a chart with one cell per span (start,
// length) of the word's characters. Dictionary readings of spans are seeded
// into their cells; longer spans get candidates by joining a candidate of a
// left span with one of the adjoining right span under the join tables
// (mk-join.h); the readings of the word are the candidates of the top cell
// (the whole word), ranked at the end.
//
// Bounds, so that no input can make the analysis overflow or run away:
//   - a word has 1..MARDOK_LATTICE_MAX characters; a longer one is refused
//     (-1) before anything is laid out, and the callers keep such words
//     whole;
//   - a cell holds at most MARDOK_CELL_MAX candidates and a candidate at
//     most MARDOK_CANDIDATE_MORPHEMES morphemes; a join past either bound
//     is refused like any other;
//   - one word makes at most MARDOK_WORD_JOINS join attempts; past that the
//     fills stop and the analysis goes on with what the cells hold;
//   - scores are 32-bit and a cell's best score is 32-bit, so no sum wraps.
// Every cell, candidate, morpheme array and copied text comes from the
// word's pools (block lists emptied once per word), and a dictionary
// reading's text may be a span of the word's codes (mk-lookup.h); nothing
// is freed one by one, and a pool that runs out gives -8.
//
// A seeded candidate shares its morpheme array with the lookup result; a
// joined one has its own array of morpheme records whose texts are shared,
// and a text is copied before it is extended. No operation changes a
// candidate already counted into a cell, except the ranking of a cell and
// the score and piece count a duplicate merge improves.
//
// A cell's edits count every change to it other than a candidate added at
// its end (a clear, a cut, a score or piece count changed in place); it
// never goes down while its word is analysed. The normal fill of a
// lattice remembers, for each target cell and split, the counts and edits
// of the three cells when it last joined them (words of up to
// MARDOK_FILL_MEMO_MAX characters): the join of two candidates reads
// nothing but them and the word's length, so a pair whose cells have not
// changed since gives only duplicates of what the target holds and is not
// joined again, and one whose cells only gained candidates is joined in its
// new pairs alone. A caller that changes a cell in place other than through
// these functions bumps its edits. The recovery fill keeps a memo of its
// own the same way.
//
// One lattice per extractor, used by one thread at a time.
#ifndef KEYWORDS_MK_LATTICE_H
#define KEYWORDS_MK_LATTICE_H

#include <stdint.h>
#include <stdio.h>

#include "keywords/mk-lookup.h"
#include "keywords/mk-sysdic.h"

#define MARDOK_LATTICE_MAX 64
#define MARDOK_CELL_MAX 256
#define MARDOK_CANDIDATE_MORPHEMES 128
#define MARDOK_WORD_JOINS 100000
#define MARDOK_FILL_MEMO_MAX 24
// (n - 1) n (n + 1) / 6 target cells and splits of a word of n characters.
#define MARDOK_FILL_MEMO_SLOTS ((MARDOK_FILL_MEMO_MAX - 1) * MARDOK_FILL_MEMO_MAX * (MARDOK_FILL_MEMO_MAX + 1) / 6)

struct mardok_cell {
  int32_t length;
  int32_t start;
  int32_t max_score;         // best score the normal fill counted in; -100 first
  uint32_t edits;            // changes other than a candidate added; 0 first
  mardok_array candidates;   // mardok_candidate
  C_MBL* pool;
};

// What the normal fill saw of a target cell and split when it last joined
// them: the two sides' counts and the three cells' edits summed (each only
// grows, so an equal sum means none moved). A left count of
// MARDOK_FILL_UNJOINED: never joined.
#define MARDOK_FILL_UNJOINED 0xFFFF
// The two fills, each with a memo of its own: their joins differ.
enum { MARDOK_FILL_MAIN, MARDOK_FILL_RECOVERY, MARDOK_FILL_KINDS };
struct mardok_fill_memo {
  uint16_t left_count;
  uint16_t right_count;
  uint32_t edits;
};

struct mardok_lattice {
  mardok_cell* rows[MARDOK_LATTICE_MAX + 1];  // rows[i]: the cells of span length i
  int32_t m_dim;
  const uint32_t* codes;
  int32_t short_query;
  mardok_lookup_result result;
  mardok_lookup_cursor forward;
  mardok_lookup_cursor backward;
  C_MBL pool1;
  C_MBL pool2;
  C_MBL* pool;  // the current pool
  int32_t ready;
  int32_t joins;  // join attempts of the current word
  int32_t whole_hit;  // the last full analysis ended at a whole-word hit
  const mardok_system_dic* dic;
  int32_t memo_ready;  // bit k: memo[k] holds the current word's joins
  mardok_fill_memo memo[MARDOK_FILL_KINDS][MARDOK_FILL_MEMO_SLOTS];
};

// Creates the pools on the heap and binds the cursors and the lookup
// result. 0, or the failure with everything undone.
int mardok_word_analyzer_init(mardok_lattice* l, char* msg, const mardok_system_dic* dic, C_PAGE_HEAP* heap);
int mardok_word_analyzer_free(mardok_lattice* l);

// ---- cells, seeding and the join

// Lays the cells out for a word of n codes (the array stays the caller's
// for the whole analysis). 0; -1 for n outside 1..MARDOK_LATTICE_MAX; -8.
int mardok_lattice_init(mardok_lattice* l, const uint32_t* codes, int n);
// The cell of a span, null outside the laid-out cells. Inline, as the
// top cell and its count: the analysis asks them for every word.
static inline mardok_cell* mardok_cell_at(const mardok_lattice* l, int length, int start) {
  if (!l->ready || length < 1 || length > l->m_dim || start < 0 || start > l->m_dim - length) return nullptr;
  return l->rows[length] + start;
}
static inline mardok_cell* mardok_top_cell(const mardok_lattice* l) { return mardok_cell_at(l, l->m_dim, 0); }
// Empties a cell's list (its best score stays).
void mardok_cell_clear(mardok_cell* c);
// Sets a cell's count below what it holds.
void mardok_cell_cut(mardok_cell* c, int count);
// A reset candidate slot at the end of the cell's list, not yet counted in
// (the next reservation reuses it); null when the cell is full or no room.
// Inline, as the commit: the fills reserve a slot for every pair they join.
static inline mardok_candidate* mardok_cell_reserve(const mardok_lattice* l, mardok_cell* c) {
  if (c->candidates.count >= MARDOK_CELL_MAX) return nullptr;
  int i = mardok_array_add(&c->candidates);
  if (i < 0) return nullptr;
  mardok_candidate* k = mardok_array_at<mardok_candidate>(&c->candidates, i);
  mardok_candidate_reset(k, l->pool);
  return k;
}
static inline void mardok_cell_commit(mardok_cell* c) { c->candidates.count++; }

int mardok_seed_cells(mardok_lattice* l, const mardok_lookup_result* r);
int mardok_join_main(mardok_lattice* l, mardok_candidate* out, const mardok_candidate* left,
                     const mardok_candidate* right, int left_length, int right_length, int word_length);
int mardok_join_recovery(mardok_lattice* l, mardok_candidate* out, const mardok_candidate* left,
                         const mardok_candidate* right, int left_length, int right_length, int word_length);
int mardok_valid_tag_sequence(const mardok_candidate* c);
int mardok_merge_duplicate(mardok_cell* cell, const mardok_candidate* c);
bool mardok_same_candidate(const mardok_candidate* a, const mardok_candidate* b);
int mardok_longest_cell(const mardok_lattice* l, int position);
// True for a cell outside the lattice too.
bool mardok_cell_empty(const mardok_lattice* l, int length, int start);
// Readings in the top cell; 0 before the cells are laid out.
static inline int mardok_top_count(const mardok_lattice* l) {
  const mardok_cell* t = l->ready ? mardok_top_cell(l) : nullptr;
  return t ? t->candidates.count : 0;
}
// One guessed morpheme codes[start..start+length-1] of the tag; score -20.
int mardok_new_guess(mardok_candidate* c, const uint32_t* codes, int start, int length, int tag);
int mardok_can_start_word(int tag);
int mardok_can_end_word(int tag);

// ---- filling and ranking

int mardok_fill_cell(mardok_lattice* l, mardok_cell* target, mardok_cell* left, mardok_cell* right, int word_length);
int mardok_fill_lattice(mardok_lattice* l, int first_length);
int mardok_fill_cell_recovery(mardok_lattice* l, mardok_cell* target, mardok_cell* left, mardok_cell* right,
                              int word_length);
int mardok_fill_lattice_recovery(mardok_lattice* l, int first_length);
int mardok_rank_cell(mardok_cell* c);
int mardok_compare_candidates(const mardok_candidate* a, const mardok_candidate* b);
int mardok_promote_split_reading(mardok_cell* c, int* promoted);

// ---- the word analysis

// Full analysis: *count readings in the top cell. 0 or a negative error.
int mardok_analyze_word(mardok_lattice* l, int* count, const uint32_t* codes, int n, int short_query);
// Backward lookup only, no joins.
int mardok_analyze_word_quick(mardok_lattice* l, int* count, const uint32_t* codes, int n);
// 1 when one dictionary entry covers the whole input.
int mardok_is_dictionary_word(mardok_lattice* l, const uint32_t* codes, int n);
int mardok_should_back_off(mardok_lattice* l, const uint32_t* codes, int n, int c, int* yes);
int mardok_fallback_prefix(mardok_lattice* l, const uint32_t* codes, int n, int base);

// ---- recovery passes

int mardok_add_guess(mardok_lattice* l, const uint32_t* codes, int first, int last, int score);
int mardok_window_relookup(mardok_lattice* l, const uint32_t* codes, int n, int base);
int mardok_neighbour_relookup(mardok_lattice* l, const uint32_t* codes, int n, int base);
int mardok_guess_word(mardok_lattice* l, const uint32_t* codes, int n, int base);
int mardok_lookup_window_limit(int a, int n);
bool mardok_is_extended_hangul(const uint32_t* codes, int n);

// Forward lookup from `start` to the word's end (min 0: through the cursor)
// and backward lookup at the word's last position, into the lattice's
// lookup result.
int mardok_lattice_forward(mardok_lattice* l, int start, int min);
int mardok_lattice_backward(mardok_lattice* l);

// ---- diagnostics

void mardok_trace_lattice(const mardok_lattice* l, FILE* out);
void mardok_trace_cell(const mardok_cell* c, FILE* out);
void mardok_trace_candidate(const mardok_candidate* c, FILE* out);
void mardok_trace_stats(void);

// The process-wide counters the statistics line reads (relaxed atomics:
// statistics only, never reset).
struct mardok_analysis_stats {
  int32_t analyses;
  int32_t whole_hits;
  int32_t hit_characters;
};
mardok_analysis_stats mardok_read_stats(void);
// Counts a word whose readings were taken from a cache as the full analysis
// that made them counted it, so that the statistics do not depend on the
// cache.
void mardok_count_cached_analysis(int n, int whole_hit);

#endif
