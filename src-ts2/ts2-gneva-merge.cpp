// AND, OR and ANDNOT of two ascending result lists, each one linear pass.
#include "src-ts2/ts2-gneva-merge.h"

#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

const char kTs2GnevaMergeTag[] = "src-ts2/ts2-gneva-merge";
const uint8_t kNoQuery = 255;

// Moves ownership of the arrays: after the copy only *to may free them, and from is a valid empty
// list. The list functions call this before they write out, so out may be the same object as left
// or right.
void take(C_RECORD_SET* from, C_RECORD_SET* to) {
  *to = *from;
  from->count = 0;
  from->ids = nullptr;
  from->ranks = nullptr;
  from->field_bytes = nullptr;
  from->match_bytes = nullptr;
}

// Compares as signed bytes, so 255 counts as -1 and loses to any number from 0 to 127: for 3 and
// 255 the result is 3.
uint8_t larger_query(uint8_t a, uint8_t b) { return (int8_t)a > (int8_t)b ? a : b; }
uint8_t larger(uint8_t a, uint8_t b) { return a > b ? a : b; }

// The values of position i of a side, with the defaults of absent parts.
uint32_t rank_at(const C_RECORD_SET* s, int32_t i) { return s->ranks ? s->ranks[i] : 0; }
uint8_t query_at(const C_RECORD_SET* s, int32_t i) { return s->field_bytes ? s->field_bytes[i] : kNoQuery; }
uint8_t flag_at(const C_RECORD_SET* s, int32_t i) { return s->match_bytes ? s->match_bytes[i] : 0; }

}  // namespace

uint32_t gneva_combine_ranks(uint32_t a, uint32_t b) {
  uint32_t big = a > b ? a : b, small = a > b ? b : a;
  // For ranks 0x50000000 and 0x30000000 the addition is 0x00300000 and the result 0x50300000. A
  // smaller rank below 0x10000000 adds nothing.
  uint32_t add = (small & 0xF0000000u) >> 8;
  // The test runs before the addition, because an unsigned sum would wrap and turn the highest
  // rank into one of the lowest.
  return big > UINT32_MAX - add ? UINT32_MAX : big + add;
}

int gneva_or_lists(char* msg, C_RECORD_SET* left, C_RECORD_SET* right, C_RECORD_SET* out) {
  C_RECORD_SET a, b;
  take(left, &a);
  take(right, &b);
  rset_init(out, msg);
  // Both counts together bound the result; a record on both sides leaves one slot unused. The sum
  // is taken in 64 bits so that it cannot overflow.
  int64_t room = (int64_t)a.count + b.count;
  int r = 0;
  if (room > 0) {
    bool ranks = a.ranks || b.ranks, flags = a.match_bytes || b.match_bytes;
    out->ids = srch_alloc_int32(kTs2GnevaMergeTag, __LINE__, room);
    if (out->ids == nullptr) r = sy_msg(msg, "cannot allocate %d bytes (C1841)", (int)(room * 4));
    if (r == 0 && ranks && (out->ranks = srch_alloc_uint32(kTs2GnevaMergeTag, __LINE__, room)) == nullptr)
      r = sy_msg(msg, "cannot allocate %d bytes (C1842)", (int)(room * 4));
    if (r == 0 && flags && (out->match_bytes = srch_alloc_uint8(kTs2GnevaMergeTag, __LINE__, room)) == nullptr)
      r = sy_msg(msg, "cannot allocate %d bytes (C1842)", (int)room);
    // Query numbers are allocated even when neither side has them; query_at then fills in 255.
    if (r == 0 && (out->field_bytes = srch_alloc_uint8(kTs2GnevaMergeTag, __LINE__, room)) == nullptr)
      r = sy_msg(msg, "cannot allocate %d bytes (C1843)", (int)room);
  }
  if (r == 0 && room > 0) {
    int32_t i = 0, j = 0, n = 0;
    while (i < a.count || j < b.count) {
      // The end-of-list tests come first so that neither ids array is read past its count. Both
      // flags are set only for equal ids: {2,5} and {5,9} give 2 from a, 5 from both and 9 from b.
      bool from_a = j >= b.count || (i < a.count && a.ids[i] <= b.ids[j]);
      bool from_b = i >= a.count || (j < b.count && b.ids[j] <= a.ids[i]);
      if (from_a && from_b) {
        out->ids[n] = a.ids[i];
        if (out->ranks) {
          // out->ranks exists only if at least one side has ranks, so when they are not combined
          // the side picked here is not null.
          out->ranks[n] = a.ranks && b.ranks ? gneva_combine_ranks(a.ranks[i], b.ranks[j])
                                             : (a.ranks ? a.ranks[i] : b.ranks[j]);
        }
        out->field_bytes[n] = larger_query(query_at(&a, i), query_at(&b, j));
        if (out->match_bytes) out->match_bytes[n] = larger(flag_at(&a, i), flag_at(&b, j));
        i++, j++;
      } else {
        const C_RECORD_SET* s = from_a ? &a : &b;
        // A reference, so k++ below advances the cursor of the side that was copied.
        int32_t& k = from_a ? i : j;
        out->ids[n] = s->ids[k];
        if (out->ranks) out->ranks[n] = rank_at(s, k);
        out->field_bytes[n] = query_at(s, k);
        if (out->match_bytes) out->match_bytes[n] = flag_at(s, k);
        k++;
      }
      n++;
    }
    out->count = n;
  }
  rset_free(&a);
  rset_free(&b);
  // A later allocation can fail after earlier ones succeeded, so the arrays already in out are
  // released here.
  if (r < 0) rset_free(out);
  return r;
}

void gneva_and_lists(C_RECORD_SET* left, C_RECORD_SET* right, C_RECORD_SET* out) {
  C_RECORD_SET a, b;
  take(left, &a);
  take(right, &b);
  // The receiving side keeps its arrays; the other side's are read, then
  // freed.
  bool into_left = a.ranks != nullptr && b.ranks == nullptr;
  // Ranks survive whichever side has them: b receives unless a alone has ranks.
  C_RECORD_SET& keep = into_left ? a : b;
  C_RECORD_SET& other = into_left ? b : a;
  int32_t i = 0, j = 0, n = 0;
  while (i < keep.count && j < other.count) {
    if (keep.ids[i] < other.ids[j]) {
      i++;
    } else if (other.ids[j] < keep.ids[i]) {
      j++;
    } else {
      // Writing in place is sound because n never passes i, so no entry is overwritten before it
      // has been read.
      keep.ids[n] = keep.ids[i];
      if (keep.ranks) keep.ranks[n] = other.ranks ? gneva_combine_ranks(keep.ranks[i], other.ranks[j]) : keep.ranks[i];
      if (keep.field_bytes) keep.field_bytes[n] = larger_query(keep.field_bytes[i], query_at(&other, j));
      if (keep.match_bytes) keep.match_bytes[n] = larger(keep.match_bytes[i], flag_at(&other, j));
      n++, i++, j++;
    }
  }
  rset_free(&other);
  keep.count = n;
  if (n == 0) rset_free(&keep);
  // Overwrites out without freeing it, so out must own no arrays of its own on entry.
  take(&keep, out);
}

void gneva_andnot_lists(C_RECORD_SET* left, C_RECORD_SET* right, C_RECORD_SET* out) {
  C_RECORD_SET a, b;
  take(left, &a);
  take(right, &b);
  int32_t i = 0, j = 0, n = 0;
  for (; i < a.count; i++) {
    while (j < b.count && b.ids[j] < a.ids[i]) j++;
    // j stays on the matched id; the next, larger id of a moves it on. Skipping without n++ drops
    // the record, and later ones close the gap.
    if (j < b.count && b.ids[j] == a.ids[i]) continue;
    a.ids[n] = a.ids[i];
    if (a.ranks) a.ranks[n] = a.ranks[i];
    if (a.field_bytes) a.field_bytes[n] = a.field_bytes[i];
    if (a.match_bytes) a.match_bytes[n] = a.match_bytes[i];
    n++;
  }
  rset_free(&b);
  a.count = n;
  if (n == 0) rset_free(&a);
  take(&a, out);
}
