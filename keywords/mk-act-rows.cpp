// The rows of the pattern actions; see mk-act.h.
#include <assert.h>

#include "keywords/mk-act.h"
#include "keywords/mk-pattern.h"
#include "keywords/mk-terms.h"

void mardok_act_begin(mardok_act_row* row) {
  row->count = 0;
  row->suppressible = false;
  row->advance = 1;
}

namespace {

void push(mardok_act_row* row, int joined, int first, int last, int type, int cut, int level) {
  assert(row->count < MARDOK_ACT_MAX_ADDS);
  if (row->count >= MARDOK_ACT_MAX_ADDS) return;
  row->adds[row->count++] = {(uint8_t)joined, (uint8_t)first, (uint8_t)last, (uint8_t)type, (uint8_t)cut,
                             (uint8_t)level};
}

}  // namespace

void mardok_act_term(mardok_act_row* row, int k, int type, int cut) { push(row, 0, k, k, type, cut, 0); }

void mardok_act_joined(mardok_act_row* row, int first, int last, int type, int cut, int level) {
  push(row, 1, first, last, type, cut, level);
}

void mardok_act_apply(mardok_recognizer* r, const mardok_act_row* row, int start, int level) {
  for (int k = 0; k < row->count; k++) {
    const mardok_act_add& a = row->adds[k];
    if (a.level != 0 && a.level > level) continue;
    if (a.joined) mardok_add_joined_term(r, start + a.first, start + a.last, a.term_type, a.cut);
    else mardok_add_term(r, start + a.first, a.term_type, a.cut);
  }
}

int mardok_act_codes(int32_t p, int* c) {
  int n = p < 64 ? 1 : p < 4096 ? 2 : p < 262144 ? 3 : 4;
  for (int k = 0; k < n; k++) c[k] = mardok_pattern_part(p, n, k);
  return n;
}
