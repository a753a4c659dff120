// Locations lost to a post's delta field; see fd-or-gap.h.
#include "src-ts2/fd-or-gap.h"

#include <string.h>

#include <atomic>

#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-trec0.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "src-ts2/fd-or-wparse.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

namespace {

const char kFdOrGapTag[] = "src-ts2/fd-or-gap.cpp";
// No bound is known: every list under the cap may have lost some.
constexpr int64_t kNoBound = INT64_MAX;
// The field's statistics cannot serve as a bound (unreadable, or never
// kept, as on a volume written before they were): each record's own
// length decides.
constexpr int64_t kEachRecord = INT64_MAX - 1;
// A line-structured field's place holds ten bits of line number: the
// places of a line past the last of these stand for another line's.
constexpr int64_t kLinesNamed = 1024;

std::atomic<int64_t> g_reads{0};

// A record's stored length, learnt once.
struct Known {
  int32_t record;
  int64_t length;
};

}  // namespace

struct T_GAP_LENGTHS {
  // False after a reset: the tree's field bound is learnt on first use
  // (records may have changed since the last tree).
  bool bound_known;
  int64_t longest;  // the field's largest stored length, kEachRecord or kNoBound
  Known* known;     // ascending by record
  int32_t count, room;
  // The image record heads are read into: set up on the first read, for
  // the schema it was made for, and kept until the evaluator forgets.
  C_RECORD_IMAGE image;
  const C_TABLE_SCHEMA* image_schema;
  char image_msg[SY_MSG_SIZE];
};

namespace {

// The largest length a value of the evaluator's field may have, where the
// stored bytes are the indexed text; kNoBound elsewhere.
int64_t field_bound(const C_WORD_EVALUATOR* ev) {
  C_TABLE_SCHEMA* s = ftbl_schema(ev->table->table);
  const int32_t f = ev->field_no;
  if (s == nullptr || f < 0 || f >= s->field_count || !trec_field_stores_text(s, f)) return kNoBound;
  int32_t longest = 0, shortest = 0;
  uint32_t longest_stale = 0, shortest_stale = 0;
  double average = 0;
  // A stale largest length is still one no stored record exceeds. A record
  // with a post in the field holds at least one byte there, so a largest
  // length of 0 was never kept for these records.
  if (fstat_get(ev->table->owner_session, ev->table->table, f, &longest, &longest_stale, &shortest, &shortest_stale,
                &average) < 0)
    return kEachRecord;
  return longest <= 0 ? kEachRecord : longest;
}

T_GAP_LENGTHS* lengths_of(C_WORD_EVALUATOR* ev) {
  if (ev->gaps == nullptr) {
    ev->gaps = (T_GAP_LENGTHS*)srch_heap_alloc(kFdOrGapTag, __LINE__, sizeof(T_GAP_LENGTHS));
    if (ev->gaps == nullptr) {
      sy_msg(ev->msg, "cannot allocate %d bytes (C5990)", (int)sizeof(T_GAP_LENGTHS));
      return nullptr;
    }
    memset(ev->gaps, 0, sizeof(T_GAP_LENGTHS));
  }
  T_GAP_LENGTHS* g = ev->gaps;
  if (!g->bound_known) {
    g->longest = field_bound(ev);
    g->bound_known = true;
  }
  return g;
}

// The record's stored length of the field, from its head; kNoBound where
// it cannot be read.
int64_t read_length(C_WORD_EVALUATOR* ev, T_GAP_LENGTHS* g, int32_t record) {
  C_TABLE_SCHEMA* s = ftbl_schema(ev->table->table);
  if (s == nullptr) return kNoBound;
  if (g->image_schema != s) {
    trec_free_record_image(&g->image);
    g->image_schema = nullptr;
    if (trec_init_record_image(&g->image, g->image_msg, s, wsp_heap()) < 0) return kNoBound;
    g->image_schema = s;
  }
  g_reads.fetch_add(1, std::memory_order_relaxed);
  int32_t length = 0;
  const int st = trio_read_stored_length(ev->table->owner_session, ev->table->table, &g->image, record,
                                         ev->field_no, &length);
  return st == 0 && length >= 0 ? length : kNoBound;
}

// The record's length, read on first use; -1 with the message without
// memory.
int record_length(C_WORD_EVALUATOR* ev, T_GAP_LENGTHS* g, int32_t record, int64_t* length) {
  // The walks go up the ids: the search is mostly at the end.
  int32_t lo = 0, hi = g->count;
  if (hi > 0 && g->known[hi - 1].record < record) lo = hi;
  while (lo < hi) {
    const int32_t mid = (lo + hi) / 2;
    if (g->known[mid].record < record)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo < g->count && g->known[lo].record == record) {
    *length = g->known[lo].length;
    return 0;
  }
  if (g->count == g->room) {
    const int32_t room = g->room > 0 ? 2 * g->room : 16;
    Known* more = (Known*)srch_heap_alloc(kFdOrGapTag, __LINE__, (int64_t)room * (int64_t)sizeof(Known));
    if (more == nullptr) return sy_msg(ev->msg, "cannot allocate the lengths of record %d (C5991)", record);
    if (g->count > 0) memcpy(more, g->known, sizeof(Known) * (size_t)g->count);
    srch_heap_free(g->known);
    g->known = more;
    g->room = room;
  }
  *length = read_length(ev, g, record);
  memmove(g->known + lo + 1, g->known + lo, sizeof(Known) * (size_t)(g->count - lo));
  g->known[lo] = {record, *length};
  g->count++;
  return 0;
}

// 1 when the record's value may be longer than `reach` bytes, 0 when it
// cannot be, -1 with the message without memory.
int may_reach_past(C_WORD_EVALUATOR* ev, int32_t record, int64_t reach) {
  T_GAP_LENGTHS* g = lengths_of(ev);
  if (g == nullptr) return -1;
  if (g->longest <= reach) return 0;
  if (g->longest == kNoBound) return 1;
  int64_t length = 0;
  if (record_length(ev, g, record, &length) < 0) return -1;
  return length > reach ? 1 : 0;
}

}  // namespace

int fdor_gap_may_have_lost(C_WORD_EVALUATOR* ev, int32_t record, const uint16_t* locations, int32_t count) {
  const int64_t last = locations != nullptr && count > 0 ? locations[count - 1] : 0;
  return may_reach_past(ev, record, last + FPST_LOC_DELTA_MAX);
}

int fdor_gap_may_pass_named_lines(C_WORD_EVALUATOR* ev, int32_t record) {
  // A line is at least one byte of the value: one of kLinesNamed bytes or
  // fewer has no line past the last a place can name.
  return may_reach_past(ev, record, kLinesNamed);
}

int fdor_gap_lines(const C_WORD_EVALUATOR* ev) {
  const int32_t t[2] = {ev->field_type1, ev->field_type2};
  return ev->field_type1 != -1 && wparse_is_line_text(t);
}

void fdor_gap_reset(C_WORD_EVALUATOR* ev) {
  if (ev->gaps == nullptr) return;
  ev->gaps->bound_known = false;
  ev->gaps->count = 0;
}

void fdor_gap_forget(C_WORD_EVALUATOR* ev) {
  if (ev->gaps == nullptr) return;
  trec_free_record_image(&ev->gaps->image);
  srch_heap_free(ev->gaps->known);
  srch_heap_free(ev->gaps);
  ev->gaps = nullptr;
}

int64_t fdor_gap_length_reads() { return g_reads.load(std::memory_order_relaxed); }
