// The keyword merge; see mk-merge.h.
#include "keywords/mk-merge.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

struct mardok_merge_key {
  uint64_t prefix;  // the first eight bytes, big-endian, zeros past the end
  int32_t index;
  int32_t length;   // the text's, so that short texts order by the key alone
};

namespace {

const int32_t kBlocks = 256;
const int32_t kMaxMergedTerms = 0x200000;

}  // namespace

int mardok_merge_init(mardok_merge* m, C_PAGE_HEAP* heap) {
  m->max_occurrence = 12;
  m->keys = nullptr;
  m->key_capacity = 0;
  return sy_mbl_init(&m->mbl, kBlocks, 0x40000, heap);
}

void mardok_merge_free(mardok_merge* m) {
  sy_mbl_finalize(&m->mbl);
  free(m->keys);
  m->keys = nullptr;
  m->key_capacity = 0;
}

static int text_cmp(const _term_data* a, const _term_data* b) {
  int n = a->length < b->length ? a->length : b->length;
  int c = memcmp(a->text, b->text, (size_t)n);
  if (c != 0) return c;
  return a->length - b->length;
}

// A key's prefix orders two texts whenever the prefixes differ: at the
// first differing byte either both texts have a byte, or the one that has
// none (a zero) is the shorter, which is a prefix of the other there.
static uint64_t prefix_of(const _term_data* t) {
  uint64_t k = 0;
  int n = t->length < 8 ? (t->length < 0 ? 0 : t->length) : 8;
  const unsigned char* p = (const unsigned char*)t->text;
  for (int i = 0; i < n; i++) k |= (uint64_t)p[i] << (56 - 8 * i);
  return k;
}

// The term indices in the order of text, then index: the stable order.
static void sort_order(mardok_merge* m, const _term_data* found, int32_t n, int32_t* idx) {
  if (n > m->key_capacity) {
    int64_t want = ((int64_t)n + 1023) / 1024 * 1024;
    void* p = realloc(m->keys, (size_t)want * sizeof(mardok_merge_key));
    if (p != nullptr) {
      m->keys = (mardok_merge_key*)p;
      m->key_capacity = want;
    }
  }
  if (n > m->key_capacity) {
    for (int32_t i = 0; i < n; i++) idx[i] = i;
    std::stable_sort(idx, idx + n, [&](int32_t a, int32_t b) { return text_cmp(&found[a], &found[b]) < 0; });
    return;
  }
  mardok_merge_key* keys = m->keys;
  for (int32_t i = 0; i < n; i++) keys[i] = {prefix_of(&found[i]), i, found[i].length};
  std::sort(keys, keys + n, [&](const mardok_merge_key& a, const mardok_merge_key& b) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix;
    if (a.length > 8 || b.length > 8) {
      int c = text_cmp(&found[a.index], &found[b.index]);
      if (c != 0) return c < 0;
    } else if (a.length != b.length) {
      return a.length < b.length;
    }
    return a.index < b.index;
  });
  for (int32_t i = 0; i < n; i++) idx[i] = keys[i].index;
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
  // Equal keywords keep text order, so that the first occurrences are kept.
  sort_order(m, found, n, idx);
  _term_data* rec = mardok_array_at<_term_data>(&records, 0);
  uint16_t* pos = mardok_array_at<uint16_t>(&positions, 0);
  int32_t* off = mardok_array_at<int32_t>(&offsets, 0);
  int32_t limit = m->max_occurrence < 1 ? 1 : m->max_occurrence > 15 ? 15 : m->max_occurrence;
  int32_t k = 0, used = 0;
  for (int32_t i = 0; i < n; i++) {
    const _term_data* t = &found[idx[i]];
    if (t->length <= 0) continue;
    if (k > 0 && rec[k - 1].length == t->length && memcmp(rec[k - 1].text, t->text, (size_t)t->length) == 0) {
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
