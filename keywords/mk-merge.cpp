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

const int32_t kMaxMergedTerms = 0x200000;
const int32_t kBlock = 0x20000;
const int32_t kFirstTreeBlocks = 8;
const int64_t kMaxSizedInput = 0x200000;

// A list made anew with n blocks of size bytes, the first `made` of them
// at once. 0, or -8 with the list finalised.
int remake(C_MBL* mbl, C_PAGE_HEAP* heap, int32_t n, int32_t size, int32_t made) {
  sy_mbl_finalize(mbl);
  if (sy_mbl_init(mbl, n, size, heap) < 0 || sy_mbl_prepare(mbl, made) < 0) {
    sy_mbl_finalize(mbl);
    return -8;
  }
  return 0;
}

}  // namespace

int mardok_merge_init(mardok_merge* m, C_PAGE_HEAP* heap) {
  m->max_occurrence = 12;
  m->heap = heap;
  m->keys = nullptr;
  m->key_capacity = 0;
  m->tree_blocks = kFirstTreeBlocks;
  m->tree_block_size = kBlock;
  m->list_block_size = kBlock;
  memset(&m->list, 0, sizeof m->list);
  if (sy_mbl_init(&m->tree, m->tree_blocks, m->tree_block_size, heap) < 0) return -8;
  if (sy_mbl_init(&m->list, 1, m->list_block_size, heap) < 0) {
    sy_mbl_finalize(&m->tree);
    return -8;
  }
  return 0;
}

void mardok_merge_free(mardok_merge* m) {
  sy_mbl_finalize(&m->tree);
  sy_mbl_finalize(&m->list);
  free(m->keys);
  m->keys = nullptr;
  m->key_capacity = 0;
}

int mardok_merge_tree_prepare(mardok_merge* m, int64_t n) {
  sy_mbl_reset(&m->tree);
  if (n < 0) n = 0;
  int32_t b = (int32_t)((n < kMaxSizedInput ? n : kMaxSizedInput) * 8 / kBlock + 1);
  if (b < kFirstTreeBlocks) b = kFirstTreeBlocks;
  if (m->tree_blocks >= b && m->tree.max_n_mcb > 0) return 0;
  if (b < m->tree_blocks) b = m->tree_blocks;
  // Made anew at the first block size: a block size grown for one long
  // term list would make the blocks made at once needlessly large.
  if (remake(&m->tree, m->heap, b, kBlock, kFirstTreeBlocks) < 0) {
    // Left so that the next call makes the list again: with the count
    // kept, every later merge would find a list without blocks.
    m->tree_blocks = 0;
    return -8;
  }
  m->tree_blocks = b;
  m->tree_block_size = kBlock;
  return 0;
}

int mardok_record_list_prepare(mardok_merge* m, int64_t n) {
  if (n < 0) n = 0;
  if (n > kMaxSizedInput) n = kMaxSizedInput;
  sy_mbl_reset(&m->list);
  int64_t half = n < 0x80000 ? n : 0x80000;
  int32_t s = (int32_t)((2 * half + 0x3FFF) / 0x4000 * 0x4000);
  if (s < kBlock) s = kBlock;
  if (m->list_block_size >= s && m->list.max_n_mcb > 0) return 0;
  if (s < m->list_block_size) s = m->list_block_size;
  if (remake(&m->list, m->heap, 1, s, 1) < 0) {
    m->list_block_size = 0;
    return -8;
  }
  m->list_block_size = s;
  return 0;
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
  const unsigned char* p = (const unsigned char*)t->text;
  if (t->length >= 8) {
    // A whole prefix in one load, read big-endian.
    uint64_t k;
    memcpy(&k, p, sizeof k);
    return __builtin_bswap64(k);
  }
  uint64_t k = 0;
  int n = t->length < 0 ? 0 : t->length;
  for (int i = 0; i < n; i++) k |= (uint64_t)p[i] << (56 - 8 * i);
  return k;
}

// The term indices in the order of text, then index: the stable order.
// True when m->keys holds the sorted keys, idx's order, as well.
static bool sort_order(mardok_merge* m, const _term_data* found, int32_t n, int32_t* idx) {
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
    return false;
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
  return true;
}

int mardok_merge_terms(mardok_merge* m, const _term_data* found, int32_t n, _term_data** out, int32_t* n_out) {
  sy_mbl_reset(&m->tree);
  sy_mbl_reset(&m->list);
  *out = nullptr;
  *n_out = 0;
  if (n == 0) return 0;
  // At most 2M terms a call; the rest of a longer list are left out rather
  // than fail the whole text.
  if (n > kMaxMergedTerms) n = kMaxMergedTerms;
  // Each array below is one allocation, so a block must hold it: a list
  // whose block is too small for this call's arrays gets blocks that hold
  // them, and keeps that size for later calls. The tree list holds the
  // order and the occurrence slots in one block, the record list the
  // records.
  int64_t slots = ((int64_t)n + 15) / 16 * 16;
  int64_t tree_bytes = slots * (4 + 2 + 4) + 64;
  if (tree_bytes > m->tree_block_size || m->tree.max_n_mcb == 0) {
    int32_t size = (int32_t)((tree_bytes + kBlock - 1) / kBlock * kBlock);
    if (size < m->tree_block_size) size = m->tree_block_size;
    int32_t blocks = m->tree_blocks > 0 ? m->tree_blocks : kFirstTreeBlocks;
    if (remake(&m->tree, m->heap, blocks, size, 1) < 0) {
      m->tree_blocks = 0;
      return -8;
    }
    m->tree_blocks = blocks;
    m->tree_block_size = size;
  }
  int64_t list_bytes = slots * (int64_t)sizeof(_term_data);
  if (list_bytes > m->list_block_size || m->list.max_n_mcb == 0) {
    int32_t size = (int32_t)((list_bytes + 0x3FFF) / 0x4000 * 0x4000);
    if (size < m->list_block_size) size = m->list_block_size;
    if (remake(&m->list, m->heap, 1, size, 1) < 0) {
      m->list_block_size = 0;
      return -8;
    }
    m->list_block_size = size;
  }
  mardok_array order, records, positions, offsets;
  mardok_array_attach(&order, &m->tree, 4);
  mardok_array_attach(&records, &m->list, sizeof(_term_data));
  mardok_array_attach(&positions, &m->tree, 2);
  mardok_array_attach(&offsets, &m->tree, 4);
  if (mardok_array_reserve(&order, n) < 0 || mardok_array_reserve(&records, n) < 0 ||
      mardok_array_reserve(&positions, n) < 0 || mardok_array_reserve(&offsets, n) < 0)
    return -8;
  int32_t* idx = mardok_array_at<int32_t>(&order, 0);
  // Equal keywords keep text order, so that the first occurrences are kept.
  const mardok_merge_key* keys = sort_order(m, found, n, idx) ? m->keys : nullptr;
  _term_data* rec = mardok_array_at<_term_data>(&records, 0);
  uint16_t* pos = mardok_array_at<uint16_t>(&positions, 0);
  int32_t* off = mardok_array_at<int32_t>(&offsets, 0);
  int32_t limit = m->max_occurrence < 1 ? 1 : m->max_occurrence > 15 ? 15 : m->max_occurrence;
  int32_t k = 0, used = 0;
  uint64_t last_prefix = 0;  // the last record's key prefix, with keys
  for (int32_t i = 0; i < n; i++) {
    const _term_data* t = &found[idx[i]];
    if (t->length <= 0) continue;
    // Texts of up to eight bytes and the same length are equal exactly
    // when their prefixes are; longer ones are compared whole.
    const bool by_prefix = keys != nullptr && t->length <= 8;
    if (k > 0 && rec[k - 1].length == t->length &&
        (by_prefix ? keys[i].prefix == last_prefix : memcmp(rec[k - 1].text, t->text, (size_t)t->length) == 0)) {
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
      if (keys != nullptr) last_prefix = keys[i].prefix;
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
