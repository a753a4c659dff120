// The key walk shared by the readers that read a word over every key its
// condition selects: the postings of the keys one after another into
// growing work buffers, with the cap on the records gathered, the keyword
// stop, the damping and the time limit as each reader asks.
#include <string.h>

#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-kcond.h"
#include "src-ts2/fs-rdpt-reader.h"
#include "src-ts2/ts2-nrqs-merge.h"
#include "src-ts2/ts2-nrqs-sort.h"
#include "src-ts2/ts2-wm-buffer.h"
#include "src-ts2/ts2-wm-detach.h"
#include "sys/sy-msg.h"

namespace {

// Without a site tag the message leaves out the parentheses. The result of sy_msg is passed
// straight back, and the callers count on it being negative.
int no_memory(C_POSTING_READER* r, int64_t bytes, const char* site) {
  if (site == nullptr || site[0] == 0) return sy_msg(r->msg, "cannot allocate %lld bytes", (long long)bytes);
  return sy_msg(r->msg, "cannot allocate %lld bytes (%s)", (long long)bytes, site);
}

// Makes a work buffer hold need bytes plus the headroom, reporting its own
// site on failure.
int grow(C_POSTING_READER* r, C_WORK_BUFFER* b, int64_t need, int32_t headroom, const char* site) {
  // Headroom is added only when the buffer has to grow: with a need of 4000 bytes and a headroom
  // of 1000 the request is for 5000, so the postings of later small keys can fit without another
  // reserve.
  if (need <= b->capacity) return 0;
  int64_t want = need + headroom;
  return wmbuf_reserve(b, want) < 0 ? no_memory(r, want, site) : 0;
}

}  // namespace

// Returns 0 with key and key_no filled, 1 when the selection has no further key, and the result of
// rdpt_pass_failure on an error. The caller must pass first once before stepping, and keep the
// same direction for the whole walk.
int rdpt_step_key(C_POSTING_READER* r, bool backward, bool first, char* key, int32_t* key_no) {
  C_TABLE_HANDLE* h = r->handle;
  int st = first ? (backward ? ftbl_select_last(h, key, RDPT_KEY_TEXT_SIZE, key_no)
                             : ftbl_select_first(h, key, RDPT_KEY_TEXT_SIZE, key_no))
                 : (backward ? ftbl_select_prev(h, key, RDPT_KEY_TEXT_SIZE, key_no)
                             : ftbl_select_next(h, key, RDPT_KEY_TEXT_SIZE, key_no));
  if (st < 0) return rdpt_pass_failure(r, st);
  return st == 0 ? 0 : 1;
}

// Strings come without lengths, so a given one is passed with length -1 and an absent one with
// length 0.
int rdpt_apply_keycond(C_POSTING_READER* r, const T_RDPT_KEYCOND* c) {
  T_SELECT_VALUES v = {};
  v.lower = c->lower;
  v.lower_length = c->lower != nullptr ? -1 : 0;
  v.key = c->first;
  v.key_length = c->first != nullptr ? -1 : 0;
  v.key2 = c->second;
  v.key2_length = c->second != nullptr ? -1 : 0;
  v.upper = c->upper;
  v.upper_length = c->upper != nullptr ? -1 : 0;
  int st = ftbl_set_select_condition(r->handle, c->field_no, c->kind, &v, c->lower_kind, c->count1, c->count2,
                                     c->upper_kind);
  return st < 0 ? rdpt_pass_failure(r, st) : 0;
}

// Appends each key's postings behind those of the key before, so ids ascend at most within one key
// and a record can occur several times until rdpt_merge_walked is run. On success the caller owns
// what out holds and gives it back with rdpt_free_walked.
int rdpt_walk_keys(C_POSTING_READER* r, const T_RDPT_KEYCOND* c, const T_RDPT_WALK* w, T_RDPT_WALKED* out) {
  memset(out, 0, sizeof *out);
  if (rdpt_apply_keycond(r, c) < 0) return -1;
  // A location list can be read only with its count, so asking for locations brings in the counts
  // as well.
  bool with_counts = w->with_locations || w->with_counts;
  if (w->with_locations && (out->locations = wnode_new_locations(RDPT_MERGED_LOCATIONS)) == nullptr)
    return no_memory(r, (int64_t)sizeof(C_LOCATION_BUFFER), w->sites.locations);
  C_WORK_BUFFER ids, counts, values, handles;
  wmbuf_init(&ids, r->msg);
  wmbuf_init(&counts, r->msg);
  wmbuf_init(&values, r->msg);
  wmbuf_init(&handles, r->msg);
  char key[RDPT_KEY_TEXT_SIZE];
  int32_t key_no = -1;
  // Kept in 64 bits so that total + n cannot overflow before it is compared with the cap.
  int64_t total = 0;
  // A negative limit means that the number of keys is not limited.
  int32_t limit = w->key_limit;
  int st = rdpt_step_key(r, w->backward != 0, true, key, &key_no);
  // The first key is recorded before the limit is tested, so it is reported even when the limit is
  // 0.
  if (st == 0) {
    size_t n = strnlen(key, sizeof out->first_key - 1);
    memcpy(out->first_key, key, n);
    out->first_key[n] = 0;
    // Only the first key is compared with the bonus key. On a match it does not use up the
    // allowance: a limit of 10 becomes 11.
    if (limit >= 0 && w->bonus_key != nullptr && strcmp(key, w->bonus_key) == 0) limit++;
  }
  while (st == 0) {
    if (limit >= 0 && out->keys >= limit) break;
    int32_t n = 0, df = 0;
    if ((st = rdpt_key_counters(r, key_no, &n, &df)) < 0) break;
    if (w->stop) n = rdpt_stop_count(r, n);
    if (w->damp) n = rdpt_damp_count(n);
    // Adds the key's df as it was read, untouched by the stop, the damping or the cap.
    out->total_df += df;
    // With 30 places left and a key of 100 postings, n becomes 30. The next key that has postings
    // then gets n = 0 and ends the walk; st is still 0, so this is a normal result and not a
    // failure.
    if (total + n > RDPT_MAX_WALK_IDS) {
      n = (int32_t)(RDPT_MAX_WALK_IDS - total);
      if (n <= 0) break;
    }
    // A key without postings skips the read but still counts towards keys and the key limit.
    if (n > 0) {
      int64_t need = total + n;
      if ((st = grow(r, &ids, 4 * need, w->id_headroom, w->sites.ids)) < 0) break;
      if (with_counts && (st = grow(r, &counts, need, w->byte_headroom, w->sites.counts)) < 0) break;
      if (w->with_values && (st = grow(r, &values, need, w->byte_headroom, w->sites.values)) < 0) break;
      if (w->with_locations && (st = grow(r, &handles, 4 * need, w->id_headroom, w->sites.handles)) < 0) break;
      int32_t read = 0;
      // The target addresses are worked out after all the buffers have grown, because a reserve
      // may move the data.
      st = rdpt_read_key(r, key_no, n, out->locations, (int32_t*)ids.data + total,
                         with_counts ? (uint8_t*)counts.data + total : nullptr,
                         w->with_values ? (uint8_t*)values.data + total : nullptr,
                         w->with_locations ? (int32_t*)handles.data + total : nullptr, &read);
      if (st < 0) break;
      // Advances by what was delivered, not by n, so a short read leaves no gap before the next
      // key.
      total += read;
    }
    out->keys++;
    // The time limit ends the walk with what it has found.
    if (w->timeout && out->keys % RDPT_TIMEOUT_STEP == 0 && rdpt_timed_out(r)) {
      out->timed_out = 1;
      break;
    }
    st = rdpt_step_key(r, w->backward != 0, false, key, &key_no);
  }
  // Here st is 1 at the end of the keys and 0 after a limit, the cap or the timeout; only a
  // negative value is a failure, which drops everything gathered.
  if (st < 0) {
    wmbuf_free(&ids);
    wmbuf_free(&counts);
    wmbuf_free(&values);
    wmbuf_free(&handles);
    wnode_free_locations(out->locations);
    out->locations = nullptr;
    return -1;
  }
  out->p.count = (int32_t)total;
  out->p.ids = (int32_t*)wmbuf_detach(&ids);
  out->p.counts = (uint8_t*)wmbuf_detach(&counts);
  out->p.values = (uint8_t*)wmbuf_detach(&values);
  out->p.handles = (int32_t*)wmbuf_detach(&handles);
  return 0;
}

void rdpt_free_walked(T_RDPT_WALKED* w) {
  rdpt_free_posts(&w->p);
  wnode_free_locations(w->locations);
  w->locations = nullptr;
}

// Brings the postings of several keys into one list with each record once. With fewer than two
// keys or two records there is nothing to combine.
int rdpt_merge_walked(C_POSTING_READER* r, T_RDPT_WALKED* w, const char* site) {
  T_RDPT_POSTS* p = &w->p;
  if (w->keys < 2 || p->count < 2) return 0;
  if (w->locations == nullptr || p->handles == nullptr) {
    int32_t n = p->count;
    // Without locations only the ids and their count are rewritten: 3, 7, 3 becomes 3, 7 with a
    // count of 2.
    nrqs_unique_int_qsort(&n, p->ids, p->count);
    p->count = n;
    return 0;
  }
  // The merge moves ids, handles and counts; each record's post value is
  // found again afterwards from a copy sorted by record id.
  int32_t* keys = nullptr;
  int32_t* vals = nullptr;
  if (p->values != nullptr) {
    keys = (int32_t*)wnode_alloc_array(4 * (size_t)p->count, __LINE__);
    vals = (int32_t*)wnode_alloc_array(4 * (size_t)p->count, __LINE__);
    if (keys == nullptr || vals == nullptr) {
      wnode_free_array(keys);
      wnode_free_array(vals);
      return no_memory(r, 4 * (int64_t)p->count, site);
    }
    for (int32_t i = 0; i < p->count; i++) {
      keys[i] = p->ids[i];
      vals[i] = p->values[i];
    }
    nrqs_sort_by_int_key(vals, keys, p->count);
  }
  int32_t merged = 0;
  int st = nrqs_merge_postings(r->msg, p->ids, (uint32_t*)p->handles, p->counts, w->locations, &merged, p->count);
  if (st == 0 && keys != nullptr) {
    int32_t j = 0;
    // Both lists ascend, so j never has to go back. With sorted keys 3, 3, 7 and merged ids 3, 7,
    // the first id takes the value at j = 0 and the second steps over the other 3 to reach 7.
    for (int32_t i = 0; i < merged; i++) {
      while (j < p->count && keys[j] < p->ids[i]) j++;
      p->values[i] = j < p->count ? (uint8_t)vals[j] : 0;
    }
  }
  wnode_free_array(keys);
  wnode_free_array(vals);
  if (st < 0) return -1;
  // The count changes only now, since the loop above still needs the length from before the merge
  // as the bound of keys and vals.
  p->count = merged;
  return 0;
}
