// The audio field evaluation: query keys from the audio indexing module,
// their (record id, location) pairs read from each field of the index,
// and the records the audio ranking module scores from them.
#include "src-ts2/qx-adeva.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-mod-table.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-mem-pool.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const char kQxAdevaTag[] = "src-ts2/qx-adeva";

// Copies the owning session's message to the caller and returns r unchanged, so a failing table
// call is reported in one return statement. The pointer test matters: with one shared buffer,
// snprintf would read and write overlapping memory, which is undefined.
int pass_on(C_TABLE_HANDLE* h, char* msg, int r) {
  char* own = session_message_buffer(h->owner_session);
  if (msg != nullptr && own != nullptr && own != msg) snprintf(msg, SY_MSG_SIZE, "%s", own);
  return r;
}

// Tells a missing entry from a real failure by the session's message text, since the callers below
// see a negative result for both. It must run before anything else writes to that buffer;
// key_pairs turns a hit into success with no pairs.
bool not_exists(C_TABLE_HANDLE* h) {
  char* own = session_message_buffer(h->owner_session);
  return own != nullptr && strstr(own, "not exists") != nullptr;
}

// Gives 0 to 15 for a digit of either case and -1 for anything else; adeva_decode_value relies on
// the negative value to reject the text.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The query keys as the indexing module hands them over, copied.
struct T_QUERY_KEYS {
  char* msg;
  uint32_t* keys;
  int32_t count;
};

// Callback that adeva_eval_audio_condition gives to mod_audx_extract_keywords. With no keys it
// returns 0 and leaves q untouched, so an empty extraction is a success. The copy is freed by that
// function after the last field.
int keep_keys(const uint32_t* keys, int count, void* user) {
  auto* q = static_cast<T_QUERY_KEYS*>(user);
  if (count <= 0) return 0;
  q->keys = srch_alloc_uint32(kQxAdevaTag, __LINE__, count);
  if (q->keys == nullptr) return sy_msg(q->msg, "cannot allocate %lld bytes (C2953)", (long long)count * 4);
  memcpy(q->keys, keys, (size_t)count * 4);
  q->count = count;
  return 0;
}

// The (record id, location) pairs of one key in one field, from the pool:
// one pair for every location of every record posted under the key.
int key_pairs(C_TABLE_HANDLE* h, char* msg, C_SEARCH_MEMORY* pool, int field_no, uint32_t key, int32_t** ids,
              uint16_t** locations, int32_t* pairs) {
  *ids = nullptr;
  *locations = nullptr;
  *pairs = 0;
  char text[FTIX_AUDIO_KEY_SIZE];
  ftix_audio_key(key, text);
  T_SELECT_VALUES v = {nullptr, 0, text, FTIX_AUDIO_KEY_LENGTH, nullptr, 0, nullptr, 0};
  int r = ftbl_set_select_condition(h, field_no, FIND_EXACT, &v, KCOND_BOUND_NONE, 0, 0, KCOND_BOUND_NONE);
  if (r < 0) return not_exists(h) ? 0 : pass_on(h, msg, r);
  int key_no = -1;
  r = ftbl_select_first(h, nullptr, 0, &key_no);
  if (r == 1) return 0;
  if (r < 0) return not_exists(h) ? 0 : pass_on(h, msg, r);
  int32_t posts = 0, occurrences = 0;
  if ((r = ftbl_get_curr_record_set_size(h, key_no, &posts, &occurrences)) < 0)
    return not_exists(h) ? 0 : pass_on(h, msg, r);
  if (posts <= 0) return 0;
  // An audio post holds at most FTIX_AUDIO_LOCATIONS locations; a key
  // posted with more is read again with room for all of them.
  (void)occurrences;
  int64_t cells = (int64_t)posts * FTIX_AUDIO_LOCATIONS;
  auto* rowids = (int32_t*)smem_alloc(pool, (int64_t)posts * 4);
  if (rowids == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C73562)", (long long)posts * 4);
  auto* counts = (uint8_t*)smem_alloc(pool, posts);
  if (counts == nullptr) return sy_msg(msg, "cannot allocate %d bytes (C73563)", (int)posts);
  auto* offsets = (int32_t*)smem_alloc(pool, (int64_t)posts * 4);
  if (offsets == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C73564)", (long long)posts * 4);
  uint16_t* cell = nullptr;
  int records = 0, copied = 0;
  // The read's counts are what it copied, so a full array is the only sign
  // that more was there: read again with twice the room until some is left.
  for (;;) {
    // Keeps cells within int for the casts in the read and cells * 2 within INT32_MAX bytes. The
    // test runs on each round, so it also bounds the doubling.
    if (cells > INT32_MAX / 2) return sy_msg(msg, "too many audio key locations (%lld)", (long long)cells);
    cell = (uint16_t*)smem_alloc(pool, cells * 2);
    if (cell == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C73561)", (long long)cells * 2);
    r = ftbl_read_curr_record_set(h, key_no, posts, (int)cells, cell, (int)cells, rowids, counts, offsets, &records,
                                  &copied);
    if (r < 0) return not_exists(h) ? 0 : pass_on(h, msg, r);
    // With 40 cells and 40 copied, the last record may have been cut, so the read is repeated with
    // 80. Once 55 come back, nothing is left behind.
    if (copied < cells) break;
    cells *= 2;
  }
  // Only the locations the read copied count: a record cut at the end of
  // the cells keeps what it got.
  auto taken = [&](int j) {
    // offsets[j] is where record j starts in cell. With copied 10, offset 8 and a count of 5, only
    // 2 locations are usable; an offset at or past copied gives 0 rather than a negative number.
    int n = counts[j];
    int room = copied - offsets[j];
    return n < room ? n : (room > 0 ? room : 0);
  };
  int64_t total = 0;
  for (int j = 0; j < records; j++) total += taken(j);
  if (total == 0) return 0;
  if (total > INT32_MAX / 4) return sy_msg(msg, "too many audio key locations (%lld)", (long long)total);
  auto* pair_ids = (int32_t*)smem_alloc(pool, total * 4);
  if (pair_ids == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C4816313)", (long long)total * 4);
  auto* pair_locations = (uint16_t*)smem_alloc(pool, total * 2);
  if (pair_locations == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C4816314)", (long long)total * 2);
  int32_t k = 0;
  for (int j = 0; j < records; j++)
    for (int i = 0; i < taken(j); i++) {
      // The record id is repeated for each of its locations, so the two arrays stay parallel:
      // record 9 with locations 3 and 17 becomes ids 9, 9 and locations 3, 17.
      pair_ids[k] = rowids[j];
      pair_locations[k] = cell[offsets[j] + i];
      k++;
    }
  *ids = pair_ids;
  *locations = pair_locations;
  *pairs = k;
  return 0;
}

// The ranking module's records made ascending and unique by id (a record
// named twice keeps its larger rank); an id outside the table fails.
int normalise(char* msg, int32_t* ids, uint32_t* ranks, int32_t* count, int32_t hwm) {
  int32_t n = *count;
  for (int32_t i = 0; i < n; i++)
    if (ids[i] < 0 || ids[i] >= hwm)
      return sy_msg(msg, "audio ranking module gave record %d outside the %d records", ids[i], hwm);
  // The stack array bounds n: the count comes from mod_audr_evaluate, which is given
  // AUDIO_FIELD_RECORDS as its capacity.
  struct T_RANKED {
    int32_t id;
    uint32_t rank;
  } list[AUDIO_FIELD_RECORDS];
  for (int32_t i = 0; i < n; i++) list[i] = {ids[i], ranks[i]};
  // Equal ids sort with the larger rank first, so the first of a run is the one to keep. Ids 5, 2,
  // 5 with ranks 10, 7, 30 sort to (2, 7), (5, 30), (5, 10), and the loop below leaves ids 2, 5
  // with ranks 7, 30.
  std::sort(list, list + n, [](const T_RANKED& a, const T_RANKED& b) {
    return a.id != b.id ? a.id < b.id : a.rank > b.rank;
  });
  int32_t k = 0;
  for (int32_t i = 0; i < n; i++) {
    if (k > 0 && ids[k - 1] == list[i].id) continue;
    ids[k] = list[i].id;
    ranks[k] = list[i].rank;
    k++;
  }
  *count = k;
  return 0;
}

// Unites a field's records with the accumulated result.
int merge_into(C_AUDIO_EVA* e, char* msg, const int32_t* ids, const uint32_t* ranks, int32_t count) {
  if (count <= 0) return 0;
  int64_t room = (int64_t)e->count + count;
  int32_t* new_ids = srch_alloc_int32(kQxAdevaTag, __LINE__, room);
  if (new_ids == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C29110)", (long long)room * 4);
  uint32_t* new_ranks = srch_alloc_uint32(kQxAdevaTag, __LINE__, room);
  if (new_ranks == nullptr) {
    srch_heap_free(new_ids);
    return sy_msg(msg, "cannot allocate %lld bytes (C29111)", (long long)room * 4);
  }
  int32_t a = 0, b = 0, k = 0;
  // Two-way merge that needs both lists ascending and unique, which normalise ensures for the
  // field and earlier merges for e. Ids 3, 7 with ranks 5, 9 united with ids 7, 8 with ranks 4, 6
  // give 3, 7, 8 with ranks 5, 9, 6. Bounds are tested before each element is read.
  while (a < e->count || b < count) {
    if (b >= count || (a < e->count && e->ids[a] < ids[b])) {
      new_ids[k] = e->ids[a];
      new_ranks[k++] = e->ranks[a++];
    } else if (a >= e->count || ids[b] < e->ids[a]) {
      new_ids[k] = ids[b];
      new_ranks[k++] = ranks[b++];
    } else {
      new_ids[k] = ids[b];
      new_ranks[k++] = e->ranks[a] > ranks[b] ? e->ranks[a] : ranks[b];
      a++;
      b++;
    }
  }
  // The old arrays go only after both new ones are filled, so a failed allocation leaves the
  // accumulated result intact.
  srch_heap_free(e->ids);
  srch_heap_free(e->ranks);
  e->ids = new_ids;
  e->ranks = new_ranks;
  e->count = k;
  return 0;
}

// Clears the pointers and the count after freeing, so no later call can read or free the old
// arrays.
void empty(C_AUDIO_EVA* e) {
  srch_heap_free(e->ids);
  srch_heap_free(e->ranks);
  e->ids = nullptr;
  e->ranks = nullptr;
  e->count = 0;
}

}  // namespace

// Must run before any other call on e, because adeva_eval_audio_condition and adeva_free both
// start by freeing ids and ranks. The table is only borrowed; adeva_free does not close it.
void adeva_init(C_AUDIO_EVA* e, C_TABLE_HANDLE* table) {
  e->table = table;
  e->count = 0;
  e->ids = nullptr;
  e->ranks = nullptr;
}

void adeva_free(C_AUDIO_EVA* e) { empty(e); }

// The text 0010FFFE gives the samples 16 and -2. A null or empty value is a success with *samples
// null and *count 0. The outputs receive the array only after the last digit has passed; a bad
// digit frees the partial array first.
int adeva_decode_value(char* msg, const char* value, int16_t** samples, int32_t* count) {
  *samples = nullptr;
  *count = 0;
  size_t length = value != nullptr ? strlen(value) : 0;
  if (length % 4 != 0 || length / 4 > INT32_MAX) return sy_msg(msg, "invalid audio hexa string query (C84891)");
  int32_t n = (int32_t)(length / 4);
  if (n == 0) return 0;
  auto* out = (int16_t*)srch_heap_alloc(kQxAdevaTag, __LINE__, (int64_t)n * 2);
  if (out == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C29134)", (long long)n * 2);
  for (int32_t i = 0; i < n; i++) {
    uint32_t sample = 0;
    for (int d = 0; d < 4; d++) {
      int x = hex_digit(value[4 * i + d]);
      if (x < 0) {
        srch_heap_free(out);
        return sy_msg(msg, "invalid audio hexa string query (C84891)");
      }
      sample = sample << 4 | (uint32_t)x;
    }
    out[i] = (int16_t)(uint16_t)sample;
  }
  *samples = out;
  *count = n;
  return 0;
}

namespace {

// The body of adeva_eval_audio_field; *written the ranking module's count
// (0 when it was not called).
int field_records(C_AUDIO_EVA* e, char* msg, int32_t** ids, uint32_t** ranks, int32_t* count, int field_no,
                  const uint32_t* keys, int32_t key_count, int* written_out) {
  C_TABLE_HANDLE* h = e->table;
  C_MODULE_TABLE* modules = mod_table();
  if (modules == nullptr) return sy_msg(msg, "kernel not initialized.");
  int32_t hwm = 0;
  if (sfile_rowid_count(h->table, h->owner_session, &hwm) < 0) return pass_on(h, msg, -1);
  // The pool holds the pair lists until mod_audr_evaluate has read them. From here on failures are
  // kept in r instead of returned, so that each path reaches smem_free below.
  C_SEARCH_MEMORY pool;
  smem_init(&pool, msg);
  int r = 0;
  int32_t** key_ids = nullptr;
  uint16_t** key_locations = nullptr;
  int32_t* pair_counts = nullptr;
  if (key_count > 0) {
    if ((key_ids = (int32_t**)smem_alloc(&pool, (int64_t)key_count * (int64_t)sizeof(int32_t*))) == nullptr)
      r = sy_msg(msg, "cannot allocate %lld bytes (C4816311)", (long long)key_count * 4);
    else if ((key_locations = (uint16_t**)smem_alloc(&pool, (int64_t)key_count * (int64_t)sizeof(uint16_t*))) ==
             nullptr)
      r = sy_msg(msg, "cannot allocate %lld bytes (C4816312)", (long long)key_count * 4);
    else if ((pair_counts = (int32_t*)smem_alloc(&pool, (int64_t)key_count * 4)) == nullptr)
      r = sy_msg(msg, "cannot allocate %lld bytes (C4816323)", (long long)key_count * 4);
  }
  // Key k fills slot k of all three arrays, so they stay aligned; a key without records keeps its
  // slot, with null lists and a pair count of 0. The first failure ends the loop.
  for (int32_t k = 0; k < key_count && r == 0; k++)
    r = key_pairs(h, msg, &pool, field_no, keys[k], &key_ids[k], &key_locations[k], &pair_counts[k]);
  int32_t* out_ids = nullptr;
  uint32_t* out_ranks = nullptr;
  int written = 0;
  if (r == 0) {
    // These come from the search heap rather than the pool because they are handed to the caller
    // and must survive smem_free.
    out_ids = srch_alloc_int32(kQxAdevaTag, __LINE__, AUDIO_FIELD_RECORDS);
    out_ranks = srch_alloc_uint32(kQxAdevaTag, __LINE__, AUDIO_FIELD_RECORDS);
    if (out_ids == nullptr) r = sy_msg(msg, "cannot allocate %d bytes (C4816310)", AUDIO_FIELD_RECORDS * 4);
    else if (out_ranks == nullptr) r = sy_msg(msg, "cannot allocate %d bytes (C4816311)", AUDIO_FIELD_RECORDS * 4);
  }
  if (r == 0)
    r = mod_audr_evaluate(msg, &modules->audr, out_ids, out_ranks, &written, AUDIO_FIELD_RECORDS, key_ids,
                          key_locations, pair_counts, key_count);
  *written_out = r == 0 ? written : 0;
  int32_t n = written;
  if (r == 0) r = normalise(msg, out_ids, out_ranks, &n, hwm);
  smem_free(&pool);
  // One exit for failure and for no records: both arrays are released, and the caller's outputs
  // keep the null and 0 set by adeva_eval_audio_field.
  if (r < 0 || n == 0) {
    srch_heap_free(out_ids);
    srch_heap_free(out_ranks);
    return r < 0 ? r : 0;
  }
  *ids = out_ids;
  *ranks = out_ranks;
  *count = n;
  return 0;
}

}  // namespace

int adeva_eval_audio_field(C_AUDIO_EVA* e, char* msg, int32_t** ids, uint32_t** ranks, int32_t* count, int field_no,
                           const uint32_t* keys, int32_t key_count) {
  *ids = nullptr;
  *ranks = nullptr;
  *count = 0;
  // The trace lines carry counts only, never a key or a sample.
  fprintf(stdout, "DEBUG: C_AUDIO_EVA::EvaluateAudioField 1: para_field_no=%d, para_dnakey_count=%d\n", field_no,
          (int)key_count);
  int written = 0;
  int r = field_records(e, msg, ids, ranks, count, field_no, keys, key_count, &written);
  fprintf(stdout, "DEBUG: C_AUDIO_EVA::EvaluateAudioField 2: eval_audio_count=%d\n", written);
  return r;
}

// Decodes the value into samples, has them turned into keys, then evaluates each field of the
// index and merges its records into e. A step runs only while r is 0. The result of an earlier
// condition is dropped first, so it must be taken before the next call.
int adeva_eval_audio_condition(C_AUDIO_EVA* e, char* msg, const char* index, const char* value) {
  empty(e);
  C_TABLE_HANDLE* h = e->table;
  if (h == nullptr || h->table == nullptr || h->state == nullptr) return sy_msg(msg, "table closed or not opened.");
  C_MODULE_TABLE* modules = mod_table();
  if (modules == nullptr) return sy_msg(msg, "kernel not initialized.");
  const C_TABLE_SCHEMA* schema = ftbl_schema(h->table);
  int32_t fields[MAX_N_INDEX_FIELD];
  int field_count = 0;
  char b[64];
  if (schema == nullptr || ftbl_get_index_field_schema(schema, index, fields, &field_count) != 0)
    return sy_msg(msg, "cannot get index field schema '%s' (C29130)", sy_shorten_name(b, sizeof b, index));
  int16_t* samples = nullptr;
  int32_t sample_count = 0;
  int r = adeva_decode_value(msg, value, &samples, &sample_count);
  fprintf(stdout, "EEEE 1. pcm_data_size=%d, strlen(para_value)=%d\n", (int)sample_count,
          value != nullptr ? (int)strlen(value) : 0);
  T_QUERY_KEYS q = {msg, nullptr, 0};
  if (r == 0) r = mod_audx_extract_keywords(msg, &modules->audx, samples, sample_count, keep_keys, &q);
  srch_heap_free(samples);
  for (int f = 0; f < field_count && r == 0; f++) {
    int32_t* ids = nullptr;
    uint32_t* ranks = nullptr;
    int32_t count = 0;
    r = adeva_eval_audio_field(e, msg, &ids, &ranks, &count, fields[f], q.keys, q.count);
    if (r == 0) r = merge_into(e, msg, ids, ranks, count);
    srch_heap_free(ids);
    srch_heap_free(ranks);
  }
  srch_heap_free(q.keys);
  if (r < 0) {
    // Drops what earlier fields had merged, so a failure in the third field does not leave the
    // union of the first two.
    empty(e);
    return r;
  }
  return 0;
}

void adeva_take_result(C_AUDIO_EVA* e, int32_t** ids, uint32_t** ranks, int32_t* count) {
  *ids = e->ids;
  *ranks = e->ranks;
  *count = e->count;
  // Without this, adeva_free would free arrays the caller now owns.
  e->ids = nullptr;
  e->ranks = nullptr;
  e->count = 0;
}

int adeva_audio_condition_list(C_TABLE_HANDLE* table, char* msg, const char* index, const char* value,
                               int32_t** ids, uint32_t** ranks, int32_t* count) {
  *ids = nullptr;
  *ranks = nullptr;
  *count = 0;
  // The evaluator lives for this call only. After a successful take adeva_free has no result left
  // to release, and after a failure the outputs stay null with a count of 0.
  C_AUDIO_EVA e;
  adeva_init(&e, table);
  int r = adeva_eval_audio_condition(&e, msg, index, value);
  if (r == 0) adeva_take_result(&e, ids, ranks, count);
  adeva_free(&e);
  return r;
}
