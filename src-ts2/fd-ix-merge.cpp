// Merges of the index evaluator: one field's hits into the accumulated
// list, two compound levels' results, and the THRUINDEX mask filters; see
// fd-ix-eval.h.
#include <string.h>

#include "src-ts2/fd-ix-eval.h"
#include "src-ts2/fd-or-wnode.h"
#include "src-ts2/ts2-rank.h"
#include "sys/sy-msg.h"

namespace {

// Combines lists of ascending ids by walking two of them side by side with one index each, so a
// merge takes a single pass and its output is ascending again. Both merges build fresh arrays and
// then free their inputs, while the mask filters shrink a list inside its own arrays. For the
// THRUINDEX methods ixeva_merge_lists gathers the masks field by field, and the filters judge what
// was gathered, so they must wait until the last field is merged. An array that a list lacks reads
// as zero.
constexpr uint32_t kPositionalBonus = 0x100000;

inline uint32_t rank_at(const T_IXEVA_LIST* l, int32_t i) { return l->ranks != nullptr ? l->ranks[i] : 0; }
inline uint16_t mask_at(const T_IXEVA_LIST* l, int32_t i) { return l->masks != nullptr ? l->masks[i] : 0; }
inline uint8_t byte_at(const T_IXEVA_LIST* l, int32_t i) {
  return l->match_bytes != nullptr ? l->match_bytes[i] : 0;
}

// A range test: the THRUINDEX method codes must stay consecutive, with ALLWORDTHRUINDEX the lowest
// and NATURALTHRUINDEX the highest.
int thru_index(int method) { return method >= FDEVA_ALLWORDTHRUINDEX && method <= FDEVA_NATURALTHRUINDEX; }

int popcount16(uint32_t v) {
  int n = 0;
  // Each pass clears the lowest set bit: 1011 becomes 1010, 1000, then 0, which counts three.
  for (; v != 0; v &= v - 1) n++;
  return n;
}

// Keeps the records for which keep(i) holds, every array compacted.
template <class Keep>
void keep_where(T_IXEVA_LIST* l, Keep keep) {
  // k never runs ahead of i, so entries move down without overwriting one still to be tested, and
  // keep(i) may read the list's own arrays.
  int32_t k = 0;
  for (int32_t i = 0; i < l->count; i++) {
    if (!keep(i)) continue;
    l->ids[k] = l->ids[i];
    if (l->ranks) l->ranks[k] = l->ranks[i];
    if (l->masks) l->masks[k] = l->masks[i];
    if (l->match_bytes) l->match_bytes[k] = l->match_bytes[i];
    k++;
  }
  l->count = k;
  if (k == 0) ixeva_free_list(l);
}

}  // namespace

void ixeva_free_list(T_IXEVA_LIST* l) {
  wnode_free_array(l->ids);
  wnode_free_array(l->ranks);
  wnode_free_array(l->masks);
  wnode_free_array(l->match_bytes);
  memset(l, 0, sizeof *l);
}

int ixeva_merge_lists(char* msg, T_IXEVA_LIST* x, T_IXEVA_LIST* h, int method, uint32_t w, int has_weights) {
  const uint32_t b = has_weights ? 0 : kPositionalBonus;
  const int64_t n = (int64_t)x->count + h->count;
  T_IXEVA_LIST m = {};
  if (n > 0) {
    const bool with_ranks = x->ranks != nullptr || h->ranks != nullptr;
    const bool with_bytes = x->match_bytes != nullptr || h->match_bytes != nullptr;
    // For other methods the merged list carries no masks, even when the inputs had them.
    const bool with_masks = thru_index(method) && (x->masks != nullptr || h->masks != nullptr);
    int64_t failed = 0;
    if ((m.ids = (int32_t*)wnode_alloc_array(4 * (size_t)n, __LINE__)) == nullptr) failed = 4 * n;
    if (!failed && with_ranks && (m.ranks = (uint32_t*)wnode_alloc_array(4 * (size_t)n, __LINE__)) == nullptr)
      failed = 4 * n;
    if (!failed && with_bytes && (m.match_bytes = (uint8_t*)wnode_alloc_array((size_t)n, __LINE__)) == nullptr)
      failed = n;
    if (!failed && with_masks && (m.masks = (uint16_t*)wnode_alloc_array(2 * (size_t)n, __LINE__)) == nullptr)
      failed = 2 * n;
    if (failed) {
      // The list so far stays whole for the caller; the evaluation fails
      // rather than report a shortened list as its result.
      ixeva_free_list(&m);
      ixeva_free_list(h);
      return sy_msg(msg, "cannot allocate %lld bytes (C9541)", (long long)failed);
    }
    int32_t i = 0, j = 0, k = 0;
    while (i < x->count || j < h->count) {
      uint32_t r;
      uint16_t mk;
      uint8_t by;
      // The end tests come first so that no id is read past either count. Equal ids fall to the
      // last branch, which advances both sides and keeps the output free of repeats.
      if (j >= h->count || (i < x->count && x->ids[i] < h->ids[j])) {
        m.ids[k] = x->ids[i];
        // Without a WEIGHT BY table a record already in the list gains b at each later merge, even
        // one with no hits. After three merges, a record found only by the first has gained it
        // twice and one found only by the second once.
        r = rank_add(rank_at(x, i), b);
        mk = mask_at(x, i);
        by = byte_at(x, i);
        i++;
      } else if (i >= x->count || h->ids[j] < x->ids[i]) {
        m.ids[k] = h->ids[j];
        r = rank_add(rank_at(h, j), w);
        mk = mask_at(h, j);
        by = byte_at(h, j);
        j++;
      } else {
        m.ids[k] = x->ids[i];
        if (method == FDEVA_SIMILAR) {
          r = rank_add(rank_at(x, i), rank_at(h, j), w);
        } else if (x->ranks != nullptr && h->ranks != nullptr) {
          const uint32_t a = x->ranks[i], c = h->ranks[j];
          const uint32_t hi = a > c ? a : c, lo = a > c ? c : a;
          // The top four bits of a rank are its matched words. With a = 0x50000010, c =
          // 0x30000005, no weight table and w = 0, the smaller rank adds 3 << 20, giving
          // 0x50400010.
          r = rank_add(rank_add(hi, (lo >> 28) << 20), b, w);
        } else {
          r = rank_add(x->ranks != nullptr ? x->ranks[i] : rank_at(h, j), b, w);
        }
        mk = (uint16_t)(mask_at(x, i) | mask_at(h, j));
        by = (uint8_t)(byte_at(x, i) | byte_at(h, j));
        i++;
        j++;
      }
      if (m.ranks) m.ranks[k] = r;
      if (m.masks) m.masks[k] = mk;
      if (m.match_bytes) m.match_bytes[k] = by;
      k++;
    }
    m.count = k;
  }
  ixeva_free_list(x);
  ixeva_free_list(h);
  *x = m;
  return 0;
}

int ixeva_merge_levels(char* msg, T_IXEVA_LIST* a, T_IXEVA_LIST* later, T_IXEVA_LIST* out,
                       const char* const* sites) {
  // out is cleared before the inputs are read, so it must be neither of them. It receives ids and
  // ranks only.
  memset(out, 0, sizeof *out);
  const int64_t n = (int64_t)a->count + later->count;
  if (n > 0) {
    out->ids = (int32_t*)wnode_alloc_array(4 * (size_t)n, __LINE__);
    if (out->ids != nullptr) out->ranks = (uint32_t*)wnode_alloc_array(4 * (size_t)n, __LINE__);
    if (out->ids == nullptr || out->ranks == nullptr) {
      const char* site = out->ids == nullptr ? sites[0] : sites[1];
      ixeva_free_list(out);
      ixeva_free_list(a);
      ixeva_free_list(later);
      return sy_msg(msg, "cannot allocate %lld bytes (%s)", 4 * (long long)n, site);
    }
    int32_t i = 0, j = 0, k = 0;
    while (i < a->count || j < later->count) {
      if (j >= later->count || (i < a->count && a->ids[i] <= later->ids[j])) {
        // The later level's copy is skipped together with its rank, even when that rank is higher.
        if (j < later->count && a->ids[i] == later->ids[j]) j++;
        out->ids[k] = a->ids[i];
        out->ranks[k] = rank_at(a, i);
        i++;
      } else {
        out->ids[k] = later->ids[j];
        out->ranks[k] = rank_at(later, j) >> 4;
        j++;
      }
      k++;
    }
    out->count = k;
    if (k == 0) ixeva_free_list(out);
  }
  ixeva_free_list(a);
  ixeva_free_list(later);
  return 0;
}

void ixeva_keep_full_masks(T_IXEVA_LIST* l, int32_t words) {
  // Three words give 0x7. A mask has 16 bits, so from 16 words on the full mask stays 0xFFFF.
  const uint32_t full = words >= 16 ? 0xFFFFu : (1u << (words > 0 ? words : 0)) - 1;
  // Equality also drops a record with a bit set above the query's words.
  keep_where(l, [&](int32_t i) { return (uint32_t)mask_at(l, i) == full; });
}

void ixeva_keep_min_mask_bits(T_IXEVA_LIST* l, int32_t words, int32_t minimum) {
  const uint32_t low = words >= 16 ? 0xFFFFu : (1u << (words > 0 ? words : 0)) - 1;
  // Higher bits do not count: mask 0x1B with four words leaves 0x0B, three bits, and passes a
  // minimum of 3.
  keep_where(l, [&](int32_t i) { return popcount16(mask_at(l, i) & low) >= minimum; });
}
