// The readers that take an operator and a value: the reader's select
// condition turns them into a key condition, which the key walks, the range
// read, the key listing and the record filter then use.
#include <string.h>

#include "src-ts/ts-bitarr.h"
#include "src-ts/ts-ftbl2-handle-ops.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-kcond.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "src-ts2/ts-tsort-filter.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-misc-qtext.h"
#include "src-ts2/ts2-wm-detach.h"
#include "sys/sy-msg.h"

namespace {

const int kCharsetUtf8 = 4;

// Folds null and empty text into null, so that users of a key condition need only one test for a
// missing text.
const char* present(const char* text) { return text != nullptr && text[0] != 0 ? text : nullptr; }

// Starts the reader's condition anew for a value in the charset.
void restart(C_POSTING_READER* r, int charset) {
  // The condition belongs to the reader and is used again for each value; without the reset, the
  // bounds of the previous value would still be in it.
  selcond_reset(&r->cond);
  r->cond.three_byte = charset == kCharsetUtf8 ? 1 : 0;
}

// The condition made so far, for the field; 1 when nothing was added (an
// empty value selects no key).
int made(C_POSTING_READER* r, int field_no, T_RDPT_KEYCOND* out) {
  // A negative field number means that no comparison has entered the condition, so there is
  // nothing to convert.
  if (selcond_field_no(&r->cond) < 0) return 1;
  rdpt_keycond_of(&r->cond, out);
  // The reset state: no pattern and no bound was added.
  if (out->kind == FIND_EXACT && out->first[0] == 0 && out->lower == nullptr && out->upper == nullptr) return 1;
  // The caller's field number replaces the one taken from the condition.
  out->field_no = field_no;
  return 0;
}

// Both comparisons go into the same condition, so one key condition carries the two sides of the
// range. The result is that of made: 0 when ready, 1 when neither value added anything, and -1
// when an addition failed.
int read_range_condition(C_POSTING_READER* r, int field_no, int op1, const char* v1, int op2, const char* v2,
                         int method, int charset, T_RDPT_KEYCOND* out) {
  restart(r, charset);
  if (selcond_add_by_field(&r->cond, field_no, op1, v1, method) < 0) return -1;
  if (selcond_add_by_field(&r->cond, field_no, op2, v2, method) < 0) return -1;
  return made(r, field_no, out);
}

}  // namespace

// Copies no text: out holds the pointers that the accessors return, so use it before the condition
// is reset or changed. For the reader's own condition that means before the next value is
// prepared.
void rdpt_keycond_of(const C_SELECT_CONDITION* c, T_RDPT_KEYCOND* out) {
  int kind = selcond_kind(c);
  out->field_no = selcond_field_no(c);
  out->kind = kind;
  // An empty first text is a text of its own only where the kind compares
  // it whole (an exact key) or looks for it inside the key.
  out->first = kind == FIND_EXACT || kind == FIND_LR_TRUNC ? selcond_first(c) : present(selcond_first(c));
  out->second = present(selcond_second(c));
  out->lower = present(selcond_lower(c));
  // The bound kind follows the text: an empty bound becomes null with KCOND_BOUND_NONE, so pointer
  // and kind never disagree.
  out->lower_kind = out->lower != nullptr ? selcond_lower_kind(c) : KCOND_BOUND_NONE;
  out->upper = present(selcond_upper(c));
  out->upper_kind = out->upper != nullptr ? selcond_upper_kind(c) : KCOND_BOUND_NONE;
  out->count1 = selcond_leading(c);
  out->count2 = selcond_trailing(c);
}

// Restarts the reader's condition, so a key condition obtained earlier from the same reader must
// no longer be in use. Returns 0 with out filled, 1 when the word selects no key, and -1 on
// failure; callers have to tell 1 from -1.
int rdpt_word_condition(C_POSTING_READER* r, int field_no, int op, const char* word, int method, int charset,
                        T_RDPT_KEYCOND* out) {
  restart(r, charset);
  if (selcond_add_by_field(&r->cond, field_no, op, word, method) < 0) return -1;
  return made(r, field_no, out);
}

// The leaf's old list is released first, so an empty word or a failed condition does not leave the
// previous word's keys in it.
int rdpt_read_word_keys(C_POSTING_READER* r, const char* word, int field_no, T_WORD_NODE* leaf, int language,
                        int charset) {
  fdor_release_list(leaf);
  T_RDPT_KEYCOND c;
  int st = rdpt_word_condition(r, field_no, QOP_EQ, word, RDPT_METHOD_BOOLEAN, charset, &c);
  // An empty word is a success without keys: the 1 of rdpt_word_condition becomes 0 here, and only
  // a negative state is passed on as -1.
  if (st != 0) return st < 0 ? -1 : 0;
  return rdpt_read_word_keys_by_condition(r, &c, leaf, word, language);
}

int rdpt_read_word_ids(C_POSTING_READER* r, int field_no, int op, const char* word, int charset, int32_t** ids,
                       int* count) {
  *ids = nullptr;
  *count = 0;
  T_RDPT_KEYCOND c;
  int st = rdpt_word_condition(r, field_no, op, word, RDPT_METHOD_BOOLEAN, charset, &c);
  if (st != 0) return st < 0 ? -1 : 0;
  return rdpt_read_word_ids_by_condition(r, &c, ids, count);
}

int rdpt_read_norank(C_POSTING_READER* r, int field_no, int op, const char* word, int repeat, int charset,
                     int32_t** ids, int* count) {
  (void)op;
  // A repeat of 2 or more goes to the repeat reader, which takes no charset; 1 or less is a plain
  // lookup of the word. Either way op has no influence, as the lookup is made with QOP_EQ.
  if (repeat > 1) return rdpt_read_word_repeat(r, field_no, word, repeat, ids, count);
  return rdpt_read_word_ids(r, field_no, QOP_EQ, word, charset, ids, count);
}

int rdpt_read_key_select(C_POSTING_READER* r, int field_no, int op, const char* word, uint32_t base_rank,
                         int rank_mode, int language, int charset, int32_t** ids, uint32_t** ranks, int* count) {
  *ids = nullptr;
  *ranks = nullptr;
  *count = 0;
  T_RDPT_KEYCOND c;
  int st = rdpt_word_condition(r, field_no, op, word, RDPT_METHOD_BOOLEAN, charset, &c);
  if (st != 0) return st < 0 ? -1 : 0;
  // Unlike rdpt_read_norank, the caller's op shaped the condition; the word itself is still passed
  // along beside it.
  return rdpt_read_key_select_by_condition(r, &c, word, base_rank, rank_mode, language, ids, ranks, count);
}

int rdpt_read_range(C_POSTING_READER* r, int field_no, int op1, const char* v1, int op2, const char* v2,
                    int charset, int32_t** ids, int* count) {
  *ids = nullptr;
  *count = 0;
  T_RDPT_KEYCOND c;
  int st = read_range_condition(r, field_no, op1, v1, op2, v2, RDPT_METHOD_SELECT, charset, &c);
  if (st != 0) return st < 0 ? -1 : 0;
  // The read below takes only the handle and no condition, so the condition must be applied to the
  // reader first.
  if (rdpt_apply_keycond(r, &c) < 0) return -1;
  // Collecting into a bit array lists a record once even when several keys of the range lead to
  // it.
  C_BIT_ARRAY set;
  barr_zero(&set);
  st = ftbl_read_key_posts(r->handle, 0, INT32_MAX, &set);
  if (st < 0) {
    barr_destroy(&set);
    // A "not exists" answer counts as an empty result, with ids null and count 0; other failures
    // are passed on.
    return rdpt_not_exists(r) ? 0 : rdpt_pass_failure(r, st);
  }
  int32_t n = st == 0 ? barr_count(&set) : 0;
  int32_t* out = nullptr;
  // Allocated only when there is something to list, at 4 bytes a record (1000 records take 4000
  // bytes). The array is handed to the caller through ids; an empty result leaves ids null.
  if (n > 0 && (out = (int32_t*)wnode_alloc_array(4 * (size_t)n, __LINE__)) == nullptr) {
    barr_destroy(&set);
    return sy_msg(r->msg, "cannot allocate %lld bytes (C84816)", 4 * (long long)n);
  }
  int32_t listed = 0;
  if (n > 0) barr_list_all(&set, out, &listed);
  barr_destroy(&set);
  *ids = out;
  *count = listed;
  return 0;
}

// Works from the caller's condition and leaves r->cond alone. The caller provides room for
// key_limit entries in each array, id_limit ids in each id list and text_limit bytes for each key
// text; keys may be null when no texts are wanted.
int rdpt_list_keys(C_POSTING_READER* r, int field_no, int key_limit, int id_limit, int text_limit, char** keys,
                   int32_t** id_lists, int* key_count, int32_t* id_counts, int backward,
                   const C_SELECT_CONDITION* cond) {
  *key_count = 0;
  if (id_lists == nullptr || id_counts == nullptr || cond == nullptr)
    return sy_msg(r->msg, "no room for the key lists given.");
  T_RDPT_KEYCOND c;
  rdpt_keycond_of(cond, &c);
  c.field_no = field_no;
  if (rdpt_apply_keycond(r, &c) < 0) return -1;
  char key[RDPT_KEY_TEXT_SIZE];
  int32_t key_no = -1;
  // The first step starts the walk (true) and the one at the end of the loop continues it (false),
  // both in the same direction.
  int st = rdpt_step_key(r, backward != 0, true, key, &key_no);
  while (st == 0 && *key_count < key_limit) {
    int32_t posts = 0, df = 0;
    if (rdpt_key_counters(r, key_no, &posts, &df) < 0) return -1;
    posts = rdpt_stop_count(r, posts);
    int k = *key_count;
    if (keys != nullptr && text_limit > 0) rdpt_copy_text_bounded(keys[k], text_limit, key);
    // With 500 posts and an id_limit of 100, 100 ids are asked for; with no posts the read is
    // skipped and the key is listed with 0 ids.
    int32_t want = posts < id_limit ? posts : id_limit;
    int32_t read = 0;
    // A key whose read says "not exists" is listed without ids.
    if (want > 0 && rdpt_read_key(r, key_no, want, nullptr, id_lists[k], nullptr, nullptr, nullptr, &read) < 0)
      return -1;
    // The number of ids actually read, which can be below the key's post count.
    id_counts[k] = read;
    (*key_count)++;
    st = rdpt_step_key(r, backward != 0, false, key, &key_no);
  }
  // A positive state only means that the walk has ended, so it is a success; after a failure
  // key_count still tells how many keys were completed.
  return st < 0 ? -1 : 0;
}

int rdpt_filter_by_range(C_POSTING_READER* r, const int32_t* ids, int count, int field_no, int op1, const char* v1,
                         int op2, const char* v2, int charset, C_WORK_BUFFER* kept, int* kept_count) {
  *kept_count = 0;
  T_RDPT_KEYCOND c;
  // Built before count is looked at, so a comparison that cannot be added fails even for an empty
  // record list.
  int st = read_range_condition(r, field_no, op1, v1, op2, v2, RDPT_METHOD_BOOLEAN, charset, &c);
  if (st < 0) return -1;
  if (count <= 0) return 0;
  if (wmbuf_reserve(kept, 4 * (int64_t)count + 1) < 0) return -1;
  if (st == 1) {
    // No bound: every record satisfies it.
    memcpy(kept->data, ids, 4 * (size_t)count);
    *kept_count = count;
    // The buffer length is in bytes while kept_count is in records: 3 records give a length of 12.
    return wmbuf_set_length(kept, 4 * count);
  }
  // The context may be null; the filter then gets 0 as its start time.
  C_SEARCH_CONTEXT* ctx = ts2ftbl_context(r->handle);
  int written = 0;
  st = tsort_filter_record_by_key_condition_since(
      r->handle->owner_session, r->handle->table, ctx != nullptr ? (time_t)ctx->start_time : 0, ids, count,
      (int32_t*)kept->data, &written, field_no, c.kind, c.lower, c.lower_kind, c.first, c.second, c.count1,
      c.count2, c.upper_kind, c.upper);
  if (st < 0) return rdpt_pass_failure(r, st);
  // A walk cut short by the time limit gives what it kept so far.
  *kept_count = written;
  return wmbuf_set_length(kept, 4 * written);
}
