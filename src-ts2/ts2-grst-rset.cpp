// Record-set accumulator; see ts2-grst-rset.h.
#include "src-ts2/ts2-grst-rset.h"

#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

// Combines the record sets of successive query entries into one accumulator, by linear merges of
// two ascending id lists. rset_accumulate picks the operation from the entry's position, its
// exclude flag and which sides carry ranks. The intersections share one routine steered by a rank
// rule, while removal and union have merges of their own. Arrays passed in change owner with the
// call, even when it fails, so the caller must not use them afterwards. rset_take finally moves
// the result out and leaves the set ready for reuse.
#define RSET_TAG "src-ts2/ts2-grst.cpp"

namespace {

// Says where a kept record's rank comes from. intersect reads the rank arrays without null checks,
// so MAX_RANK needs both sides' ranks, KEEP_RANK the accumulator's and TAKE_RANK the new set's;
// the rset_and_ functions choose the rule accordingly.
enum RankRule { MAX_RANK, KEEP_RANK, TAKE_RANK, IDS_ONLY };

void free_arrays(int32_t* ids, uint32_t* ranks, uint8_t* field_bytes, uint8_t* match_bytes) {
  srch_heap_free(ids);
  srch_heap_free(ranks);
  srch_heap_free(field_bytes);
  srch_heap_free(match_bytes);
}

// Adopts the arrays as the whole set (an empty list holds none).
void adopt(C_RECORD_SET* s, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes, uint8_t* match_bytes,
           int32_t count) {
  // Arrays the set still holds are not freed here, so both callers empty it with rset_free first.
  // For an empty list the set then simply stays empty.
  if (count <= 0) {
    free_arrays(ids, ranks, field_bytes, match_bytes);
    return;
  }
  s->ids = ids;
  s->ranks = ranks;
  s->field_bytes = field_bytes;
  s->match_bytes = match_bytes;
  s->count = count;
}

// The new ranks are read at the new set's positions; with TAKE_RANK they
// are compacted in their own array, which the set adopts afterwards, so both
// writes stay at or behind their reads.
void intersect(C_RECORD_SET* s, RankRule rule, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes,
               uint8_t* match_bytes, int32_t count) {
  // A negative count is treated as an empty set, which makes the intersection empty too.
  if (count < 0) count = 0;
  // The accumulator's ranks must follow its compaction whatever the rule.
  if (rule == IDS_ONLY && s->ranks != nullptr) rule = KEEP_RANK;
  // i reads the accumulator, j the new set, and k is the write position. k advances only together
  // with both others, so it never passes either. {2, 5, 9} with {5, 9, 11} writes 5 to slot 0 and
  // 9 to slot 1, leaving a count of 2.
  int32_t i = 0, j = 0, k = 0;
  while (i < s->count && j < count) {
    if (ids[j] < s->ids[i]) {
      j++;
    } else if (s->ids[i] < ids[j]) {
      i++;
    } else {
      s->ids[k] = s->ids[i];
      if (rule == MAX_RANK) s->ranks[k] = s->ranks[i] > ranks[j] ? s->ranks[i] : ranks[j];
      else if (rule == KEEP_RANK) s->ranks[k] = s->ranks[i];
      else if (rule == TAKE_RANK) ranks[k] = ranks[j];
      if (s->match_bytes != nullptr)
        s->match_bytes[k] = (uint8_t)(s->match_bytes[i] | (match_bytes != nullptr ? match_bytes[j] : 0));
      if (s->field_bytes != nullptr) s->field_bytes[k] = s->field_bytes[i];
      i++;
      j++;
      k++;
    }
  }
  s->count = k;
  // The set owns the new rank array from here on. The local pointer is cleared so that the free
  // below does not release it.
  if (rule == TAKE_RANK) {
    srch_heap_free(s->ranks);
    s->ranks = ranks;
    ranks = nullptr;
  }
  free_arrays(ids, ranks, field_bytes, match_bytes);
  // Compaction keeps the allocations, so an empty result has to release them to bring ids back to
  // null.
  if (s->count == 0) rset_free(s);
}

}  // namespace

// Overwrites the pointers without freeing, so it suits a new set or one whose arrays have just
// been freed or handed on.
void rset_init(C_RECORD_SET* s, char* msg) {
  s->msg = msg;
  s->count = 0;
  s->ids = nullptr;
  s->ranks = nullptr;
  s->field_bytes = nullptr;
  s->match_bytes = nullptr;
}

void rset_free(C_RECORD_SET* s) {
  free_arrays(s->ids, s->ranks, s->field_bytes, s->match_bytes);
  // Passing the set's own msg keeps its message buffer across the reset.
  rset_init(s, s->msg);
}

int rset_accumulate(C_RECORD_SET* s, int is_later, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes,
                    uint8_t* match_bytes, int32_t count, int exclude) {
  // Only is_later tells the first entry from an accumulator that earlier entries emptied. In the
  // second case an include set must still give an empty result and not start the set afresh.
  if (!is_later) {
    rset_free(s);
    if (exclude) free_arrays(ids, ranks, field_bytes, match_bytes);
    else adopt(s, ids, ranks, field_bytes, match_bytes, count);
  } else if (exclude) {
    rset_and_not(s, ids, ranks, field_bytes, match_bytes, count);
  } else if (s->ranks != nullptr && ranks != nullptr) {
    rset_and_max_rank(s, ids, ranks, field_bytes, match_bytes, count);
  } else if (s->ranks != nullptr) {
    rset_and_keep_rank(s, ids, ranks, field_bytes, match_bytes, count);
  } else if (ranks != nullptr) {
    rset_and_take_rank(s, ids, ranks, field_bytes, match_bytes, count);
  } else {
    rset_and_ids_only(s, ids, ranks, field_bytes, match_bytes, count);
  }
  return 0;
}

void rset_take(C_RECORD_SET* s, int32_t** out_ids, uint32_t** out_ranks, uint8_t** out_field_bytes,
               uint8_t** out_match_bytes, int32_t* out_count) {
  // The pointers have to be copied out before the reset at the end clears them.
  rset_peek(s, out_ids, out_ranks, out_field_bytes, out_match_bytes, out_count);
  // An array without an output pointer would have no owner after the reset, so it is freed here;
  // the others now belong to the caller.
  free_arrays(out_ids != nullptr ? nullptr : s->ids, out_ranks != nullptr ? nullptr : s->ranks,
              out_field_bytes != nullptr ? nullptr : s->field_bytes,
              out_match_bytes != nullptr ? nullptr : s->match_bytes);
  rset_init(s, s->msg);
}

void rset_peek(const C_RECORD_SET* s, int32_t** out_ids, uint32_t** out_ranks, uint8_t** out_field_bytes,
               uint8_t** out_match_bytes, int32_t* out_count) {
  if (out_ids != nullptr) *out_ids = s->ids;
  if (out_ranks != nullptr) *out_ranks = s->ranks;
  if (out_field_bytes != nullptr) *out_field_bytes = s->field_bytes;
  if (out_match_bytes != nullptr) *out_match_bytes = s->match_bytes;
  if (out_count != nullptr) *out_count = s->count;
}

void rset_and_max_rank(C_RECORD_SET* s, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes,
                       uint8_t* match_bytes, int32_t count) {
  // A side without ranks has nothing to compare: keep what exists.
  if (ranks == nullptr) return rset_and_keep_rank(s, ids, ranks, field_bytes, match_bytes, count);
  if (s->ranks == nullptr) return rset_and_take_rank(s, ids, ranks, field_bytes, match_bytes, count);
  intersect(s, MAX_RANK, ids, ranks, field_bytes, match_bytes, count);
}

void rset_and_keep_rank(C_RECORD_SET* s, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes,
                        uint8_t* match_bytes, int32_t count) {
  intersect(s, s->ranks != nullptr ? KEEP_RANK : IDS_ONLY, ids, ranks, field_bytes, match_bytes, count);
}

void rset_and_take_rank(C_RECORD_SET* s, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes,
                        uint8_t* match_bytes, int32_t count) {
  // Without new ranks the rule is IDS_ONLY, which intersect changes to KEEP_RANK if the
  // accumulator has ranks, so those stay aligned with the compacted ids.
  intersect(s, ranks != nullptr ? TAKE_RANK : IDS_ONLY, ids, ranks, field_bytes, match_bytes, count);
}

void rset_and_ids_only(C_RECORD_SET* s, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes,
                       uint8_t* match_bytes, int32_t count) {
  intersect(s, IDS_ONLY, ids, ranks, field_bytes, match_bytes, count);
}

void rset_and_not(C_RECORD_SET* s, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes, uint8_t* match_bytes,
                  int32_t count) {
  if (count < 0) count = 0;
  int32_t i = 0, j = 0, k = 0;
  // Runs to the end of the accumulator even when the new list is used up, since the remaining
  // records are all kept. {1, 4, 6, 9} without {4, 5, 9} leaves {1, 6}.
  while (i < s->count) {
    if (j < count && ids[j] < s->ids[i]) {
      j++;
      continue;
    }
    if (j < count && ids[j] == s->ids[i]) {
      i++;
      j++;
      continue;
    }
    s->ids[k] = s->ids[i];
    if (s->ranks != nullptr) s->ranks[k] = s->ranks[i];
    if (s->field_bytes != nullptr) s->field_bytes[k] = s->field_bytes[i];
    if (s->match_bytes != nullptr) s->match_bytes[k] = s->match_bytes[i];
    i++;
    k++;
  }
  s->count = k;
  free_arrays(ids, ranks, field_bytes, match_bytes);
  if (s->count == 0) rset_free(s);
}

int rset_or(C_RECORD_SET* s, int32_t* ids, uint32_t* ranks, uint8_t* field_bytes, uint8_t* match_bytes,
            int32_t count) {
  if (count < 0) count = 0;
  // Size of the union first, so that each array is allocated once.
  int64_t n = 0;
  // A dry run of the merge in which a shared id counts once: {1, 3} and {3, 7} give 3. The total
  // is 64 bits wide because two 32-bit counts can add up to more.
  for (int32_t i = 0, j = 0; i < s->count || j < count; n++) {
    if (j >= count || (i < s->count && s->ids[i] < ids[j])) i++;
    else if (i >= s->count || ids[j] < s->ids[i]) j++;
    else i++, j++;
  }
  const bool has_ranks = s->ranks != nullptr || ranks != nullptr;
  const bool has_fb = s->field_bytes != nullptr || field_bytes != nullptr;
  const bool has_mb = s->match_bytes != nullptr || match_bytes != nullptr;
  int32_t* out_ids = srch_alloc_int32(RSET_TAG, __LINE__, n);
  uint32_t* out_ranks = has_ranks ? srch_alloc_uint32(RSET_TAG, __LINE__, n) : nullptr;
  uint8_t* out_fb = has_fb ? srch_alloc_uint8(RSET_TAG, __LINE__, n) : nullptr;
  uint8_t* out_mb = has_mb ? srch_alloc_uint8(RSET_TAG, __LINE__, n) : nullptr;
  // A null pointer counts as a failure only when something was requested; the union of two empty
  // sets has n 0 and goes on.
  if (n > 0 && (out_ids == nullptr || (has_ranks && out_ranks == nullptr) || (has_fb && out_fb == nullptr) ||
                (has_mb && out_mb == nullptr))) {
    free_arrays(out_ids, out_ranks, out_fb, out_mb);
    free_arrays(ids, ranks, field_bytes, match_bytes);
    // The bytes of all arrays together: 100 records with ranks and match bytes but no field bytes
    // make 100 * (4 + 4 + 0 + 1) = 900.
    sy_msg(s->msg, "cannot allocate %lld bytes (C83290)", (long long)n * (4 + (has_ranks ? 4 : 0) + has_fb + has_mb));
    return -1;
  }
  int32_t i = 0, j = 0;
  for (int64_t k = 0; k < n; k++) {
    // Both flags are true for an id found on both sides, so its values are combined and both
    // positions advance. Once one side is used up, only the other is taken.
    const bool take_a = j >= count || (i < s->count && s->ids[i] <= ids[j]);
    const bool take_b = i >= s->count || (j < count && ids[j] <= s->ids[i]);
    const uint32_t ra = take_a && s->ranks != nullptr ? s->ranks[i] : 0;
    const uint32_t rb = take_b && ranks != nullptr ? ranks[j] : 0;
    out_ids[k] = take_a ? s->ids[i] : ids[j];
    if (out_ranks != nullptr) out_ranks[k] = ra > rb ? ra : rb;
    if (out_mb != nullptr)
      out_mb[k] = (uint8_t)((take_a && s->match_bytes != nullptr ? s->match_bytes[i] : 0) |
                            (take_b && match_bytes != nullptr ? match_bytes[j] : 0));
    if (out_fb != nullptr)
      out_fb[k] = take_a && s->field_bytes != nullptr ? s->field_bytes[i]
                  : take_b && field_bytes != nullptr  ? field_bytes[j]
                                                      : 255;
    if (take_a) i++;
    if (take_b) j++;
  }
  // Both inputs are freed only now, as the merge reads from them until its last step; the
  // accumulator then adopts the new arrays.
  free_arrays(ids, ranks, field_bytes, match_bytes);
  rset_free(s);
  adopt(s, out_ids, out_ranks, out_fb, out_mb, (int32_t)n);
  return 0;
}
