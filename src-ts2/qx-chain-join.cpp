// The join of a chain step; see qx-chain-join.h.
#include "src-ts2/qx-chain-join.h"

#include "src-ts2/qx-chain-parse.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

// Joins two ascending id lists by a part's operator. cneva_join_lists first drops the query
// numbers of both inputs, then either narrows K to the ids that E shares or hands both lists to
// union_lists, which merges them in one pass. Both inputs come back empty, so a caller must not
// read them after the call.
const char kQxChainJoinTag[] = "src-ts2/qx-chain-join";

// The sum is formed in 64 bits and then capped: 4294967290 + 10 gives 4294967295, where 32 bits
// would wrap to 4.
uint32_t add_ranks(uint32_t a, uint32_t b) {
  uint64_t s = (uint64_t)a + b;
  return s > UINT32_MAX ? UINT32_MAX : (uint32_t)s;
}

// The union of the key match K and the own result E: ranks added, the
// larger flag byte, no query numbers. Both inputs are taken.
int union_lists(char* msg, C_RECORD_SET* k, C_RECORD_SET* x, C_RECORD_SET* out) {
  rset_init(out, msg);
  // Sized for two lists that share no id; shared ids leave the tail of the arrays unused, as count
  // is set from m.
  int64_t n = (int64_t)k->count + x->count;
  int r = 0;
  if (n > 0) {
    bool ranked = k->ranks != nullptr || x->ranks != nullptr;
    bool flagged = k->match_bytes != nullptr || x->match_bytes != nullptr;
    out->ids = (int32_t*)srch_heap_alloc(kQxChainJoinTag, __LINE__, n * 4);
    if (out->ids == nullptr) r = sy_msg(msg, "cannot allocate %d bytes (C6123)", (int)(n * 4));
    if (r == 0 && ranked && (out->ranks = (uint32_t*)srch_heap_alloc(kQxChainJoinTag, __LINE__, n * 4)) == nullptr)
      r = sy_msg(msg, "cannot allocate %d bytes (C6124)", (int)(n * 4));
    if (r == 0 && flagged && (out->match_bytes = (uint8_t*)srch_heap_alloc(kQxChainJoinTag, __LINE__, n)) == nullptr)
      r = sy_msg(msg, "cannot allocate %d bytes (C6125)", (int)n);
  }
  if (r == 0 && n > 0) {
    int32_t i = 0, j = 0, m = 0;
    while (i < k->count || j < x->count) {
      // Equal ids set both from_k and from_x, so a shared id is written once and both lists
      // advance: K = 2, 5 and E = 5, 9 give 2, 5, 9. The count tests come first, so an exhausted
      // list is not read.
      bool from_k = j >= x->count || (i < k->count && k->ids[i] <= x->ids[j]);
      bool from_x = i >= k->count || (j < x->count && x->ids[j] <= k->ids[i]);
      uint32_t rank = 0;
      uint8_t flag = 0;
      if (from_k) {
        rank = k->ranks ? k->ranks[i] : 0;
        flag = k->match_bytes ? k->match_bytes[i] : 0;
      }
      if (from_x) {
        rank = add_ranks(rank, x->ranks ? x->ranks[j] : 0);
        uint8_t f = x->match_bytes ? x->match_bytes[j] : 0;
        if (f > flag) flag = f;
      }
      out->ids[m] = from_k ? k->ids[i] : x->ids[j];
      if (out->ranks) out->ranks[m] = rank;
      if (out->match_bytes) out->match_bytes[m] = flag;
      m++;
      if (from_k) i++;
      if (from_x) j++;
    }
    out->count = m;
  }
  rset_free(k);
  rset_free(x);
  if (r < 0) rset_free(out);
  return r;
}

}  // namespace

int cneva_join_lists(char* msg, int32_t op, C_RECORD_SET* k, C_RECORD_SET* x, C_RECORD_SET* out) {
  rset_init(out, msg);
  srch_heap_free(k->field_bytes);
  k->field_bytes = nullptr;
  srch_heap_free(x->field_bytes);
  x->field_bytes = nullptr;
  if (op == CHAIN_OP_AND) {
    srch_heap_free(k->ranks);
    k->ranks = nullptr;
    srch_heap_free(k->match_bytes);
    k->match_bytes = nullptr;
    rset_and_ids_only(k, x->ids, x->ranks, x->field_bytes, x->match_bytes, x->count);
    rset_init(x, msg);
    *out = *k;
    // The arrays now belong to out; k is emptied without freeing them, so that no two sets own the
    // same memory.
    rset_init(k, msg);
    return 0;
  }
  if (op == CHAIN_OP_NONE || op == CHAIN_OP_OR) return union_lists(msg, k, x, out);
  rset_free(k);
  rset_free(x);
  return sy_msg(msg, "unknown operation code %d (C6821)\n", (int)op);
}

