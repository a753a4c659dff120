// The table sort layer's index walks: usability, thresholds, ordering by
// one or several keys and grouping by one field (ts-sort0.h).
#include <string.h>

#include "src-ts/ts-abort.h"
#include "src-ts/ts-bitarr.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-walk.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-hash-rowid.h"
#include "src-ts/ts-sort0.h"
#include "src-ts/ts-sort1.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

static const char kSort0IndexTag[] = "src-ts/ts-sort0";
// Marks a rowid that is not in a map. Real positions are int32_t indexes into a list, so none can
// reach this value.
static const uint32_t kNoPosition = 0xFFFFFFFFu;
// Rowids fetched per batch in walk_each, whose buffer is on the stack (4 KB). order_tie_group
// recurses only after walk_each has returned, so these buffers do not pile up with the key depth.
static const int kListBatch = 1024;

// ---- fields and thresholds -------------------------------------------------

static bool field_usable(const T_FIELD_INFO* f) {
  // A string list is refused, while a plain string or a list of another type passes if it is
  // indexed.
  uint32_t t = f->type.flags;
  if (!f->indexed) return false;
  if (t & (FT_TEXT | FT_IMAGE | FT_AUDIO | FT_BLOB)) return false;
  return !((t & FT_STRING) && (t & FT_LIST));
}

// Has to pass before anything indexes the schema by a field number. It also guarantees at least
// one key, so callers may read fields[0] afterwards.
static int check_fields(char* msg, const C_TABLE_SCHEMA* s, const int32_t* fields, int key_count) {
  if (key_count < 1 || key_count > SORT_MAX_KEYS)
    return sy_msg(msg, "sort key count %d out of range (1..%d).", key_count, SORT_MAX_KEYS);
  for (int k = 0; k < key_count; k++)
    if (fields[k] < 0 || fields[k] >= s->field_count)
      return sy_msg(msg, "field number %d out of range (0..%d).", fields[k], s->field_count - 1);
  return 0;
}

// The record count and the field's key count; -1 for one that cannot be
// read (its message is dropped: the thresholds have a rule for it).
static void read_counts(int session, C_STORAGE_FILE* table, int field, int32_t* n, int32_t* k) {
  // The session's message is cleared on every path, success included, so call this only while no
  // failure text is waiting to be reported.
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (ftbl_get_record_count(session, table, n) < 0) *n = -1;
  C_POST_DESC* d = s->index_files[field] != nullptr ? fpst_descriptor(s->index_files[field]) : nullptr;
  if (d == nullptr || fpst_key_total(d, session, k) < 0) *k = -1;
  msg[0] = '\0';
}

// The upper bound is tested on the double, before the cast, because converting a value beyond
// int32_t is undefined. The fraction is cut off: 2700.9 gives 2700.
static int32_t clamp_threshold(double t, int32_t low, int32_t high) {
  if (t > high) return high;
  int32_t v = (int32_t)t;
  return v < low ? low : v;
}

// The list length from which walking the index is chosen over sorting by values. With n = 1000000
// records and k = 1000000 keys it is 1 * (999999 / 200 + 1) = 5000; with k = 10000 it is 0.01 *
// 5000 = 50, raised to 2000. An unread record count (-1) gives 0, so the walk is taken for any
// list length.
int32_t sort_single_key_threshold(int32_t n, int32_t k) {
  if (n <= 0) return 0;  // the index is walked
  if (k < 0) return 3000;
  return clamp_threshold((double)k / n * (double)((n - 1) / 200 + 1), 2000, 100000);
}

// Same shape as the single-key rule with a coarser divisor: n = k = 1000000 gives 999999 / 1000 +
// 1 = 1000. Here an unread record count yields the fixed 500, not 0.
int32_t sort_group_threshold(int32_t n, int32_t k) {
  if (n <= 0 || k < 0) return 500;
  return clamp_threshold((double)k / n * (double)((n - 1) / 1000 + 1), 500, 10000);
}

// The cube makes the threshold fall quickly as keys repeat, and each needed entry adds 2. For n =
// 1000000, k = 500000 and needed = 100: 0.125 * 20000 + 200 = 2700, so a tie group of 2700 rowids
// or more is ordered through the index.
int32_t sort_tie_threshold(int32_t n, int32_t k, int32_t needed) {
  if (n <= 0 || k < 0) return 2000;
  double q = (double)k / n;
  return clamp_threshold(q * q * q * (double)((n - 1) / 50 + 1) + 2.0 * needed, 2000, 100000);
}

// The checks both usability questions start with, and the record count.
static int usable_start(int session, C_STORAGE_FILE* table, const int32_t* fields, int key_count, int* flag,
                        int32_t* n) {
  *flag = 0;
  // The flag is already 0 here, so a caller that gets a failure also finds the answer "not
  // usable".
  int r = check_fields(session_message_buffer(session), ftbl_schema(table), fields, key_count);
  if (r < 0) return r;
  return ftbl_get_record_count(session, table, n);
}

// With records in the table, an unusable index is an answer (flag 0), not a failure, and only the
// first key counts: order_tie_group can order later keys by their values. With an empty table
// every key must have a usable index, and the first one without is reported by name.
int sort_index_usable(int session, C_STORAGE_FILE* table, const int32_t* fields, int key_count, int* flag) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  int32_t n = 0;
  int r = usable_start(session, table, fields, key_count, flag, &n);
  if (r < 0) return r;
  if (n > 0) {
    *flag = field_usable(&s->fields[fields[0]]) ? 1 : 0;
    return 0;
  }
  for (int k = 0; k < key_count; k++)
    if (!field_usable(&s->fields[fields[k]])) return sy_msg(msg, "no index defined to %s.", s->fields[fields[k]].name);
  *flag = 1;
  return 0;
}

// For a table with records, the flag depends on one usable key and on entry_count reaching
// sort_group_threshold; otherwise it stays 0 without a message. For an empty table the same
// shortcomings are failures with a text, and entry_count plays no part.
int sort_group_index_usable(int session, C_STORAGE_FILE* table, const int32_t* fields, int key_count,
                            int32_t entry_count, int* flag) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  int32_t n = 0;
  int r = usable_start(session, table, fields, key_count, flag, &n);
  if (r < 0) return r;
  if (n > 0) {
    if (key_count != 1 || !field_usable(&s->fields[fields[0]])) return 0;
    int32_t rn = 0, k = 0;
    // Counts that cannot be read come back as -1, which the threshold turns into 500, so this call
    // needs no check.
    read_counts(session, table, fields[0], &rn, &k);
    *flag = entry_count >= sort_group_threshold(rn, k) ? 1 : 0;
    return 0;
  }
  if (key_count >= 2) return sy_msg(msg, "only GROUP BY single field supported in this version.");
  if (!field_usable(&s->fields[fields[0]])) return sy_msg(msg, "no index defined to %s.", s->fields[fields[0]].name);
  *flag = 1;
  return 0;
}

// ---- index walks ---------------------------------------------------------------

// One walk over a field's index, every key in one direction, trashed
// rowids left out; the posts of the current key are in bits.
struct T_INDEX_WALK {
  // Sized for every rowid below the table's rowid count and refilled for each key. Each level of
  // tie ordering has a walk of its own, so an inner walk leaves the outer key's posts alone.
  C_BIT_ARRAY bits;
  C_KEY_CONDITION all;
  C_POST_SCAN scan;
  // Borrowed from the field's open index file; walk_free leaves it alone.
  C_POST_DESC* desc;
  int session;
  int started;
};

static void walk_free(T_INDEX_WALK* w) {
  barr_destroy(&w->bits);
  kcond_free(&w->all);
}

// 0 with the first key's posts, 1 when the index has no key.
static int walk_begin(T_INDEX_WALK* w, int session, C_STORAGE_FILE* table, int field, int descending,
                      const T_TRASH_HOLD* hold, int32_t hwm) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  // The object comes from walk_new as raw memory. Both members must be zeroed before the first
  // return, since callers run walk_delete even when this function fails.
  barr_zero(&w->bits);
  kcond_zero(&w->all);
  w->session = session;
  w->desc = s->index_files[field] != nullptr ? fpst_descriptor(s->index_files[field]) : nullptr;
  if (w->desc == nullptr) return sy_msg(msg, "no index defined to %s.", s->fields[field].name);
  int r;
  // At least one bit is asked for, as a table with an empty rowid array has hwm 0.
  if ((r = barr_prepare(&w->bits, msg, hwm > 0 ? hwm : 1)) < 0 || (r = kcond_set_all(&w->all, msg)) < 0) return r;
  return fpst_scan_begin(w->desc, session, &w->all, hold->ids, hold->count, descending, &w->bits, &w->scan);
}

// Replaces the current key's posts in bits, so finish with them first. The loops below go on only
// while the result is 0; a positive one means the keys have run out and is not a failure.
static int walk_next(T_INDEX_WALK* w) { return fpst_scan_next(w->desc, w->session, &w->bits, &w->scan); }

// Calls visit(id) for each rowid of the current key, ascending; a visit
// answering non-zero stops the listing with that answer.
template <typename F>
static int walk_each(T_INDEX_WALK* w, F visit) {
  // The cursor carries the place in the bit array from one batch to the next. Only a batch of zero
  // rowids ends the listing, so a short batch is no special case.
  int32_t buf[kListBatch];
  uint32_t cursor = 0;
  for (;;) {
    int32_t n = 0;
    int r = barr_next_set_bits(&w->bits, buf, kListBatch, &n, &cursor);
    if (r < 0) return r;
    if (n == 0) return 0;
    for (int32_t i = 0; i < n; i++)
      if ((r = visit(buf[i])) != 0) return r;
  }
}

// The shared state of one ordering or grouping call.
struct T_SORT_RUN {
  int session;
  char* msg;
  C_STORAGE_FILE* table;
  C_TABLE_SCHEMA* schema;
  // This array, desc and rowids belong to the caller and are not copied, so they must outlive the
  // run.
  const int32_t* fields;
  // Null means ascending for every key, hence the null test before each use.
  const int32_t* desc;
  int key_count;
  const int32_t* rowids;
  int32_t count;
  // The table's rowid count: every listed rowid is below it, and it sizes the bit arrays.
  int32_t hwm;
  int32_t n;  // record count, -1 unread
  // Held from run_begin to run_end, because each index walk of the run is given these ids to leave
  // out.
  T_TRASH_HOLD hold;
  C_ROWID_MAP pos;  // rowid -> its position in the list
};

static int run_begin(T_SORT_RUN* run, int session, C_STORAGE_FILE* table, const int32_t* fields,
                     const int32_t* desc, int key_count, const int32_t* rowids, int32_t count) {
  memset((void*)run, 0, sizeof *run);
  run->session = session;
  run->msg = session_message_buffer(session);
  run->table = table;
  run->schema = ftbl_schema(table);
  run->fields = fields;
  run->desc = desc;
  run->key_count = key_count;
  run->rowids = rowids;
  run->count = count;
  // The hold and the map are put into an empty state before the first return that can fail,
  // because callers run run_end after a failed run_begin too.
  run->hold = T_TRASH_HOLD{nullptr, session, nullptr, 0};
  rowid_map_zero(&run->pos);
  int r;
  if ((r = sfile_rowid_count(table, session, &run->hwm)) < 0) return r;
  // Checked once here, so the maps and bit arrays filled from the list later get no rowid outside
  // 0 .. hwm - 1.
  for (int32_t i = 0; i < count; i++)
    if (rowids[i] < 0 || rowids[i] >= run->hwm)
      return sy_msg(run->msg, "rowid %d out of range (%d).", rowids[i], run->hwm);
  return ftbl_trash_hold(session, table, &run->hold);
}

static void run_end(T_SORT_RUN* run) {
  ftbl_trash_release(&run->hold);
  rowid_map_free(&run->pos);
}

// Kept apart from run_begin because order_by_values does not need the map. For the list {40, 7,
// 19}, rowid 7 maps to position 1.
static int run_positions(T_SORT_RUN* run) {
  int r = rowid_map_init(&run->pos, run->msg, 32, kNoPosition);
  if (r == 0) r = rowid_map_set_all(&run->pos, run->msg, run->rowids, run->count);
  return r;
}

// The memory is not cleared: walk_begin must run on it before walk_delete does.
static T_INDEX_WALK* walk_new(char* msg) {
  T_INDEX_WALK* w = (T_INDEX_WALK*)sfile_mem_alloc(wsp_heap(), kSort0IndexTag, __LINE__, sizeof(T_INDEX_WALK));
  if (w == nullptr) sy_msg(msg, "insufficient working memory %d (C2860).", (int)sizeof(T_INDEX_WALK));
  return w;
}

static void walk_delete(T_INDEX_WALK* w) {
  if (w == nullptr) return;
  walk_free(w);
  sfile_mem_free(wsp_heap(), w);
}

// ---- one key -------------------------------------------------------------------

static int walk_one_key(T_SORT_RUN* run, int32_t* positions, int32_t page_start, int32_t page_length,
                        int32_t* out_count) {
  // Walks the first key's index and keeps the rowids that are in the list, in key order and
  // ascending by rowid within a key. With page_start 10 and page_length 5, the first ten met are
  // only counted, the next five are written, and the walk stops without reading the remaining
  // keys.
  int r = run_positions(run);
  if (r < 0) return r;
  T_INDEX_WALK* w = walk_new(run->msg);
  if (w == nullptr) return -1;
  int32_t met = 0, written = 0;
  r = walk_begin(w, run->session, run->table, run->fields[0], run->desc != nullptr && run->desc[0], &run->hold,
                 run->hwm);
  while (r == 0) {
    r = walk_each(w, [&](int32_t id) -> int {
      uint32_t p = rowid_map_get(&run->pos, id);
      if (p == kNoPosition) return 0;
      // Tested before the write, so positions never gets more than page_length entries even when
      // one key holds many more posts.
      if (written >= page_length) return 1;
      if (met >= page_start) positions[written++] = (int32_t)p;
      met++;
      return 0;
    });
    // A result of 1 may come from a full page here or from the end of the index in walk_next. Both
    // are success; only a negative result is passed on below.
    if (r != 0 || written >= page_length) break;
    r = walk_next(w);
  }
  walk_delete(w);
  if (r < 0) return r;
  *out_count = written;
  return 0;
}

// ---- values --------------------------------------------------------------------

static int order_by_values(T_SORT_RUN* run, int32_t* positions, int32_t page_start, int32_t page_length,
                           int32_t* out_count) {
  C_SORT_CONTEXT c;
  // Given the rowid list and no id array, the context's items are positions in that list and can
  // be copied out as they are.
  int r = sortctx_init(&c, run->session, run->table, run->fields, run->desc, run->key_count, run->rowids, nullptr,
                       run->count);
  // Computed in 64 bits, since the start and length of a page can add up to more than an int32_t
  // holds; after the cut to count the cast below fits.
  int64_t end = (int64_t)page_start + page_length;
  if (end > run->count) end = run->count;
  // Only the first `end` entries have to be in order, which spares sorting what lies behind the
  // page.
  if (r == 0) r = sortctx_sort(&c, (int32_t)end);
  int32_t n = 0;
  if (r == 0)
    for (int64_t i = page_start; i < end; i++) positions[n++] = c.items[i];
  sortctx_free(&c);
  if (r < 0) return r;
  *out_count = n;
  return 0;
}

// ---- several keys ----------------------------------------------------------------

// Orders the tie group ids[0 .. d - 1] (equal on the keys before key j) by
// keys j and later, as far as its first `needed` entries.
static int order_tie_group(T_SORT_RUN* run, int j, int32_t* ids, int32_t d, int32_t needed) {
  // Reorders ids in place. A group of one, or no key left, needs no work and ends the recursion,
  // which goes one key deeper at each level.
  if (j >= run->key_count || d < 2 || needed <= 0) return 0;
  if (needed > d) needed = d;
  int field = run->fields[j];
  int descending = run->desc != nullptr && run->desc[j];
  int32_t n = run->n, k = -1, kn = 0;
  read_counts(run->session, run->table, field, &kn, &k);
  // Chosen anew for each group, so one call may order a large group through the index and a small
  // one by values.
  if (!field_usable(&run->schema->fields[field]) || d < sort_tie_threshold(n < 0 ? kn : n, k, needed)) {
    C_SORT_CONTEXT c;
    // The key arrays are shifted by j so that key j becomes the first one. Here the ids array
    // itself is handed over to be sorted, in contrast to order_by_values.
    int r = sortctx_init(&c, run->session, run->table, run->fields + j, run->desc != nullptr ? run->desc + j : nullptr,
                         run->key_count - j, nullptr, ids, d);
    if (r == 0) r = sortctx_sort(&c, needed);
    sortctx_free(&c);
    return r;
  }
  // Walk the field's index: the group's rowids are rewritten in the order
  // met, each key's sub-group ordered again by the keys after it.
  size_t bytes = (size_t)d * sizeof(int32_t);
  // The new order is built aside, because ids is still needed at the end to find the rowids the
  // walk did not meet.
  int32_t* out = (int32_t*)sfile_mem_alloc(wsp_heap(), kSort0IndexTag, __LINE__, bytes);
  if (out == nullptr) return sy_msg(run->msg, "insufficient working memory %d (C2861).", (int)bytes);
  C_ROWID_MAP at;
  int r = rowid_map_init(&at, run->msg, 32, kNoPosition);
  if (r == 0) r = rowid_map_set_all(&at, run->msg, ids, d);
  T_INDEX_WALK* w = r == 0 ? walk_new(run->msg) : nullptr;
  if (r == 0 && w == nullptr) r = -1;
  int32_t written = 0;
  if (r == 0) r = walk_begin(w, run->session, run->table, field, descending, &run->hold, run->hwm);
  // A key is always listed whole, so written may pass needed. It cannot pass d, since each rowid
  // is taken out of the map once written.
  while (r == 0 && written < needed) {
    int32_t first = written;
    r = walk_each(w, [&](int32_t id) -> int {
      uint32_t p = rowid_map_get(&at, id);
      if (p == kNoPosition) return 0;
      out[written++] = id;
      // Met once: a rowid posted under two keys stays where it came first.
      return rowid_map_set(&at, run->msg, id, kNoPosition);
    });
    if (r != 0) break;
    // Entries before `first` are final, so this sub-group only has to be ordered as far as the
    // rest of the need. With needed 10, first 8 and a sub-group of 5, its first 2 entries suffice.
    if (written - first > 1) r = order_tie_group(run, j + 1, out + first, written - first, needed - first);
    if (r == 0 && written < needed) r = walk_next(w);
  }
  walk_delete(w);
  // Also reached with r = 1, when the index ended before enough rowids were met.
  if (r >= 0) {
    // The rowids not met follow in their former order.
    for (int32_t i = 0; i < d && written < d; i++)
      if (rowid_map_get(&at, ids[i]) != kNoPosition) out[written++] = ids[i];
    // All d entries are filled by now: the ids are distinct, coming from one key's bit array, and
    // each was written either by the walk or by the loop above.
    memcpy(ids, out, bytes);
    r = 0;
  }
  rowid_map_free(&at);
  sfile_mem_free(wsp_heap(), out);
  return r;
}

// Room for at least n rowids in the growing array.
static int grow_ids(char* msg, int32_t** ids, int32_t* cap, int32_t n) {
  if (n <= *cap) return 0;
  // Doubling is done in 64 bits so that it cannot overflow. Capacity goes 1024, 2048, 4096 and so
  // on, or straight to n when that is larger.
  int64_t want = *cap < 1024 ? 1024 : (int64_t)*cap * 2;
  if (want < n) want = n;
  size_t bytes = (size_t)want * sizeof(int32_t);
  int32_t* p = (int32_t*)sfile_mem_alloc(wsp_heap(), kSort0IndexTag, __LINE__, bytes);
  // On failure the old array and its capacity stay as they were, and walk_keys still frees it.
  if (p == nullptr) return sy_msg(msg, "insufficient working memory %d (C2861).", (int)bytes);
  if (*ids != nullptr) {
    memcpy(p, *ids, (size_t)*cap * sizeof(int32_t));
    sfile_mem_free(wsp_heap(), *ids);
  }
  *ids = p;
  *cap = (int32_t)want;
  return 0;
}

static int walk_keys(T_SORT_RUN* run, int32_t* positions, int32_t page_start, int32_t page_length,
                     int32_t* out_count) {
  // Collects the list's rowids one first-key group at a time and orders only groups that reach
  // into the page. Take page_start 100, page_length 20 and groups of 60, 30 and 50: the first two
  // are dropped (base 90), the third is ordered as far as 120 - 90 = 30 entries, and the output
  // starts at acc[10].
  int r = run_positions(run);
  if (r < 0) return r;
  T_INDEX_WALK* w = walk_new(run->msg);
  if (w == nullptr) return -1;
  int32_t* acc = nullptr;  // the ids numbered base .. base + used - 1
  int32_t cap = 0, used = 0, base = 0;
  int64_t page_end = (int64_t)page_start + page_length;
  r = walk_begin(w, run->session, run->table, run->fields[0], run->desc != nullptr && run->desc[0], &run->hold,
                 run->hwm);
  while (r == 0) {
    // The number of the group's first rowid in the whole order, counting the dropped groups.
    int32_t m = base + used;
    r = walk_each(w, [&](int32_t id) -> int {
      if (rowid_map_get(&run->pos, id) == kNoPosition) return 0;
      int g = grow_ids(run->msg, &acc, &cap, used + 1);
      if (g < 0) return g;
      acc[used++] = id;
      return 0;
    });
    if (r != 0) break;
    int32_t d = base + used - m;
    if ((int64_t)m + d <= page_start) {
      // Groups are dropped only until the first one that passes page_start, so acc is empty again
      // after each drop and base stays the number of acc[0].
      base += d;  // the group lies wholly before the page
      used -= d;
    } else if (d > 1) {
      // The need is positive: the loop stops as soon as a group reaches page_end, so m is still
      // below it.
      r = order_tie_group(run, 1, acc + used - d, d, (int32_t)(page_end - m));
      if (r < 0) break;
    }
    if ((int64_t)m + d >= page_end) break;
    r = walk_next(w);
  }
  walk_delete(w);
  int32_t n = 0;
  if (r >= 0) {
    // acc holds rowids, which are turned into list positions only for the entries of the page.
    for (int32_t i = page_start > base ? page_start - base : 0; i < used && n < page_length; i++)
      positions[n++] = (int32_t)rowid_map_get(&run->pos, acc[i]);
    r = 0;
  }
  sfile_mem_free(wsp_heap(), acc);
  if (r < 0) return r;
  *out_count = n;
  return 0;
}

int sort_order_records(int session, C_STORAGE_FILE* table, const int32_t* fields, const int32_t* desc, int key_count,
                       const int32_t* rowids, int32_t count, int32_t* positions, int32_t page_start,
                       int32_t page_length, int32_t* out_count) {
  char* msg = session_message_buffer(session);
  *out_count = 0;
  int r = task_abort_poll(task_abort_record(), msg, session);
  if (r < 0) return r;
  // An empty list or page, or a start behind the list, is success with no output, and is decided
  // before the fields are checked.
  if (count <= 0 || page_length <= 0 || page_start >= count) return 0;
  if (page_start < 0) return sy_msg(msg, "page start %d out of range.", page_start);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if ((r = check_fields(msg, s, fields, key_count)) < 0) return r;
  T_SORT_RUN run;
  r = run_begin(&run, session, table, fields, desc, key_count, rowids, count);
  if (r == 0) {
    int32_t k = -1;
    // Fills run.n, which order_tie_group later uses for its threshold, and k for the single-key
    // choice below.
    read_counts(session, table, fields[0], &run.n, &k);
    bool usable = field_usable(&s->fields[fields[0]]);
    // Several keys have no threshold on the list length here; the choice between index and values
    // is made per tie group instead.
    if (key_count > 1)
      r = usable ? walk_keys(&run, positions, page_start, page_length, out_count)
                 : order_by_values(&run, positions, page_start, page_length, out_count);
    else if (usable && count >= sort_single_key_threshold(run.n, k))
      r = walk_one_key(&run, positions, page_start, page_length, out_count);
    else
      r = order_by_values(&run, positions, page_start, page_length, out_count);
  }
  // Also runs after a failed run_begin, which leaves the run in a state that can be released.
  run_end(&run);
  return r;
}

// ---- grouping --------------------------------------------------------------------

int sort_group_by_field(int session, C_STORAGE_FILE* table, const int32_t* fields, int key_count,
                        const int32_t* rowids, int32_t count, int32_t* positions, int32_t* group_sizes,
                        int32_t page_start, int32_t page_length, int32_t* out_count) {
  char* msg = session_message_buffer(session);
  *out_count = 0;
  int r = task_abort_poll(task_abort_record(), msg, session);
  if (r < 0) return r;
  if (count <= 0 || page_length <= 0) return 0;
  if (page_start < 0) return sy_msg(msg, "page start %d out of range.", page_start);
  if (key_count > 1) return sy_msg(msg, "group by multiple fields not implemented yet.");
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if ((r = check_fields(msg, s, fields, key_count)) < 0) return r;
  T_SORT_RUN run;
  C_BIT_ARRAY listed;
  // Zeroed before run_begin, because barr_destroy below is reached from every later failure, even
  // if the array was never prepared.
  barr_zero(&listed);
  T_INDEX_WALK* w = nullptr;
  r = run_begin(&run, session, table, fields, nullptr, key_count, rowids, count);
  if (r == 0) r = run_positions(&run);
  if (r == 0) r = barr_prepare(&listed, msg, run.hwm > 0 ? run.hwm : 1);
  if (r == 0) r = barr_set_list(&listed, msg, rowids, count, nullptr);
  if (r == 0 && (w = walk_new(msg)) == nullptr) r = -1;
  // The direction is fixed at 0, so groups come in ascending key order.
  if (r == 0) r = walk_begin(w, session, table, fields[0], 0, &run.hold, run.hwm);
  int32_t group = 0, written = 0;
  while (r == 0 && written < page_length) {
    // Cuts the key's posts down to the listed rowids. A key left with none is not a group and does
    // not count towards page_start.
    barr_and(&w->bits, &listed);
    // Counts bits, so a rowid that occurs twice in the list adds one to the size.
    int32_t size = barr_count(&w->bits);
    if (size > 0) {
      if (group >= page_start) {
        // The group is represented by its lowest listed rowid, given as its position in the
        // caller's list.
        positions[written] = (int32_t)rowid_map_get(&run.pos, barr_first_bit(&w->bits));
        group_sizes[written] = size;
        written++;
      }
      group++;
    }
    // Skipped once the page is full, so the key after the last wanted group is not read. With
    // page_start 2 and page_length 3, the walk ends right after group 4, counting from 0.
    if (written < page_length) r = walk_next(w);
  }
  walk_delete(w);
  barr_destroy(&listed);
  run_end(&run);
  if (r < 0) return r;
  *out_count = written;
  return 0;
}
