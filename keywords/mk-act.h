// Rows of the pattern actions for numbers, Latin-letter words, prefixes and
// determiners: each known pattern shape is one row, a short list of adds
// (one part's term, or the joined term of parts first..last) with their
// term type and cut length, in the order they go into the term buffer.
//
// Invariants: a row never names a part at or past its pattern's length, and
// holds at most MARDOK_ACT_MAX_ADDS adds. An add with a starting level is
// made only when the compound level in force reaches it; an add without one
// (level 0) is made at every level. The adds' results are not looked at: a
// full buffer or a refused term leaves the pattern handled all the same.
#ifndef KEYWORDS_MK_ACT_H
#define KEYWORDS_MK_ACT_H

#include <assert.h>
#include <stdint.h>

#include "keywords/mk-pattern.h"

struct mardok_recognizer;

#define MARDOK_ACT_MAX_ADDS 8

struct mardok_act_add {
  uint8_t joined;  // 0: the term of part `first`
  uint8_t first, last;
  uint8_t term_type, cut;
  uint8_t level;  // 0: at every level
};

struct mardok_act_row {
  mardok_act_add adds[MARDOK_ACT_MAX_ADDS];
  int count;
  bool suppressible;  // the action's stop option takes all of its adds away
  int advance;        // how far the pass moves on when the adds are made
};

// A row is built and applied once for every pattern an action takes, so
// building it, and reading a pattern's codes, are inline.
// Starts an empty row: nothing suppressed, advance 1.
static inline void mardok_act_begin(mardok_act_row* row) {
  row->count = 0;
  row->suppressible = false;
  row->advance = 1;
}
// An add at the row's end; one past MARDOK_ACT_MAX_ADDS, a fault of the
// row's builder, is left out.
static inline void mardok_act_push(mardok_act_row* row, int joined, int first, int last, int type, int cut,
                                   int level) {
  assert(row->count < MARDOK_ACT_MAX_ADDS);
  if (row->count >= MARDOK_ACT_MAX_ADDS) return;
  row->adds[row->count++] = {(uint8_t)joined, (uint8_t)first, (uint8_t)last, (uint8_t)type, (uint8_t)cut,
                             (uint8_t)level};
}
static inline void mardok_act_term(mardok_act_row* row, int k, int term_type = 0, int cut = 18) {
  mardok_act_push(row, 0, k, k, term_type, cut, 0);
}
static inline void mardok_act_joined(mardok_act_row* row, int first, int last, int term_type = 0, int cut = 18,
                                     int level = 0) {
  mardok_act_push(row, 1, first, last, term_type, cut, level);
}
// Makes the row's adds for the pattern at `start`: those with a level only
// when it is within `level`, the others always.
void mardok_act_apply(mardok_recognizer* r, const mardok_act_row* row, int start, int level);

// The number of parts of a pattern number and its codes, part 0 first.
static inline int mardok_act_codes(int32_t pat_no, int* codes) {
  int n = pat_no < 64 ? 1 : pat_no < 4096 ? 2 : pat_no < 262144 ? 3 : 4;
  for (int k = 0; k < n; k++) codes[k] = mardok_pattern_part(pat_no, n, k);
  return n;
}

#endif
