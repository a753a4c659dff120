// The keyword merge; see mk-merge.h.
#include "keywords/mk-merge.h"

#include <string.h>

#include <algorithm>

namespace {

const int32_t kBlocks = 256;
const int32_t kMaxMergedTerms = 0x200000;

}  // namespace

int mardok_merge_init(mardok_merge* m, C_PAGE_HEAP* heap) {
  m->max_occurrence = 12;
  return sy_mbl_init(&m->mbl, kBlocks, 0x40000, heap);
}

void mardok_merge_free(mardok_merge* m) { sy_mbl_finalize(&m->mbl); }

static int text_cmp(const _term_data* a, const _term_data* b) {
  int n = a->length < b->length ? a->length : b->length;
  int c = memcmp(a->text, b->text, (size_t)n);
  if (c != 0) return c;
  return a->length - b->length;
}

int mardok_merge_terms(mardok_merge* m, const _term_data* found, int32_t n, _term_data** out, int32_t* n_out) {
  sy_mbl_reset(&m->mbl);
  *out = nullptr;
  *n_out = 0;
  if (n == 0) return 0;
  // At most 2M terms a call; the rest of a longer list are left out rather
  // than fail the whole text.
  if (n > kMaxMergedTerms) n = kMaxMergedTerms;
  // Each array below is one allocation of the block list, so a block must
  // hold them: the blocks grow to hold all four of the longest list seen,
  // so that one block serves a call, and stay that size for later calls.
  int64_t slots = ((int64_t)n + 15) / 16 * 16;
  int64_t all_four = slots * (int64_t)(sizeof(_term_data) + 4 + 2 + 4);
  if (all_four > m->mbl.buffer_size) {
    C_PAGE_HEAP* heap = m->mbl.heap;
    sy_mbl_finalize(&m->mbl);
    if (sy_mbl_init(&m->mbl, kBlocks, (int32_t)((all_four + 0xFFFF) / 0x10000 * 0x10000), heap) < 0) return -8;
  }
  mardok_array order, records, positions, offsets;
  mardok_array_attach(&order, &m->mbl, 4);
  mardok_array_attach(&records, &m->mbl, sizeof(_term_data));
  mardok_array_attach(&positions, &m->mbl, 2);
  mardok_array_attach(&offsets, &m->mbl, 4);
  if (mardok_array_reserve(&order, n) < 0 || mardok_array_reserve(&records, n) < 0 ||
      mardok_array_reserve(&positions, n) < 0 || mardok_array_reserve(&offsets, n) < 0)
    return -8;
  int32_t* idx = mardok_array_at<int32_t>(&order, 0);
  for (int32_t i = 0; i < n; i++) idx[i] = i;
  // Stable, so that equal keywords keep text order and the first
  // occurrences are kept.
  std::stable_sort(idx, idx + n, [&](int32_t a, int32_t b) { return text_cmp(&found[a], &found[b]) < 0; });
  _term_data* rec = mardok_array_at<_term_data>(&records, 0);
  uint16_t* pos = mardok_array_at<uint16_t>(&positions, 0);
  int32_t* off = mardok_array_at<int32_t>(&offsets, 0);
  int32_t limit = m->max_occurrence < 1 ? 1 : m->max_occurrence > 15 ? 15 : m->max_occurrence;
  int32_t k = 0, used = 0;
  for (int32_t i = 0; i < n; i++) {
    const _term_data* t = &found[idx[i]];
    if (t->length <= 0) continue;
    if (k > 0 && text_cmp(&rec[k - 1], t) == 0) {
      if (rec[k - 1].count >= limit) continue;
      // The same keyword found again at the same place (by a second
      // analysis of the word, say) is one occurrence.
      if (off[used - 1] == sy_term_slot_value(t->offsets)) continue;
    } else {
      rec[k].text = t->text;
      rec[k].length = t->length;
      rec[k].count = 0;
      rec[k].positions = pos + used;
      rec[k].offsets = off + used;
      k++;
    }
    pos[used] = (uint16_t)sy_term_slot_value(t->positions);
    off[used] = sy_term_slot_value(t->offsets);
    used++;
    rec[k - 1].count++;
  }
  *out = rec;
  *n_out = k;
  return 0;
}
