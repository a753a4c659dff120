// Loading meta value arrays: numeric values from a field's meta value store
// in one ranged read, STRING texts from the field's index, the first use,
// the explicit reload by volume age and the refresh after a volume patch.
// Every load builds a new generation and publishes it whole.
#include <string.h>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-bitarr.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-ftbl1-int.h"
#include "src-ts/ts-ftbl1.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// Builds a field's per-rowid value array and puts it in place of the one in use.
// ftbl_load_meta_values takes the array's mutex around load_locked, which picks the numeric or the
// text loader by the field's base type. A loader fills a private generation, raises its count last
// and hands it back for publishing, or frees it on failure. The get path loads only when nothing
// is loaded, the reload path only when the volume age differs from the stamp; both then mark the
// generation through expose before giving out its pointer.
const int kKeyText = 2048;
const int kBatch = 128;

int load_numbers(char* msg, int session, const C_TABLE_SCHEMA* s, const T_FIELD_INFO& f, int32_t n,
                 T_META_VALUES** out) {
  if (f.meta_record == -1) return sy_msg(msg, "field '%s' not meta-typed.", f.name);
  int width = ftbl_meta_value_width(f.type.flags, f.type.second);
  if (width < 0) return sy_msg(msg, "meta not supported for field '%s'.", f.name);
  // A store that lags behind the rowids (a record whose meta values were
  // never written) reads its missing tail as zeros.
  int32_t stored = 0;
  int r = parr_get_count(session, s->volume_id, s->table_file_no, f.meta_record, &stored);
  if (r < 0) return r;
  T_META_VALUES* g = meta_values_new(msg, n, width, 0);
  if (g == nullptr) return -1;
  // The smaller count is read: with n = 10, 7 values stored and a width of 4, 28 bytes are filled
  // and the last three values keep the zeros they were made with.
  int32_t want = stored < n ? stored : n;
  if (want > 0) {
    int32_t copied = 0, elem = 0;
    r = parr_read_range(session, s->volume_id, s->table_file_no, f.meta_record, 0, want, g->values,
                        n * width, &copied, &elem, 0);
    if (r == 0 && elem != width)
      r = sy_msg(msg, "meta value store of field '%s' holds %d-byte values, not %d.", f.name, elem, width);
    if (r != 0) {
      meta_values_free(g);
      // A positive result of the read is a failure too and becomes -1: load_locked tests for
      // negative results only and would go on without a generation.
      return r < 0 ? r : -1;
    }
  }
  g->count.store(n);
  *out = g;
  return 0;
}

// Gives slot id the text unless it holds the empty text already.
void take_text(const char** slots, int32_t id, const char* text) {
  // When a rowid comes up under several keys, the last key in index order wins, except that an
  // empty text stays once set: keys "a", "b" leave "b", but "", "b" leave the empty text.
  const char* t = slots[id];
  if (t == nullptr || t[0] != 0) slots[id] = text;
}

int strings_from_index(char* msg, int session, C_STORAGE_FILE* table, const C_TABLE_SCHEMA* s, int field_no,
                       T_META_VALUES* g, int32_t n) {
  const T_FIELD_INFO& f = s->fields[field_no];
  C_POST_DESC* d = fpst_descriptor(s->index_files[field_no]);
  if (d == nullptr) return sy_msg(msg, "index of field '%s' not open.", f.name);
  C_BIT_ARRAY set;
  barr_zero(&set);
  int r = barr_prepare(&set, msg, n);
  if (r < 0) return r;
  C_TRASH_BOX* box = sfile_get_trash_box(table);
  int32_t* trashed = nullptr;
  int32_t ntrashed = 0;
  if (box != nullptr) {
    if ((r = tbox_open_shared(box, session)) < 0) {
      barr_destroy(&set);
      return r;
    }
    // These rowids go along to the post reads of each key, so the box stays open shared until the
    // key loop has ended.
    tbox_get_rowids(box, &trashed, &ntrashed);
  }
  const char** slots = meta_text_slots(g);
  int32_t keys = 0;
  // A failure here skips the loop but still reaches the unlock and the destroy at the end. The
  // breaks in the loop rely on the same exit.
  r = fpst_key_total(d, session, &keys);
  char key[kKeyText];
  for (int32_t k = 0; r >= 0 && k < keys; k++) {
    if ((r = fpst_key_text(d, session, k, key, kKeyText)) < 0) break;
    int length = (int)strlen(key);
    // The pool takes one copy per key, and every rowid found under the key points to that copy.
    const char* text = meta_pool_text(g, key, length);
    if (text == nullptr) {
      r = sy_msg(msg, "insufficient working memory %d (C2429).", length + 1);
      break;
    }
    // A unique key is read as a single rowid, without the bit set. Its slot is filled only while
    // null, so here the first key keeps the slot, unlike in take_text.
    if (f.type.flags & FT_UNIQUE) {
      int32_t id = -1;
      int found = 0;
      r = fpst_read_key_posts_locked(d, session, k, 0, n - 1, trashed, ntrashed, &id, &found);
      if (r >= 0 && found && id >= 0 && id < n && slots[id] == nullptr) slots[id] = text;
      continue;
    }
    if ((r = fpst_collect_posts_locked(d, session, k, trashed, ntrashed, 0, n - 1, &set)) < 0) break;
    int32_t ids[kBatch];
    int32_t got = 0;
    uint32_t cursor = 0;
    // A full batch means more bits may follow: 300 rowids come as 128, 128 and 44, and exactly 256
    // need a third call that returns none.
    do {
      if ((r = barr_next_set_bits(&set, ids, kBatch, &got, &cursor)) < 0) break;
      for (int32_t i = 0; i < got; i++)
        if (ids[i] >= 0 && ids[i] < n) take_text(slots, ids[i], text);
    } while (got == kBatch);
    // The set is reused for the next key; bits left in it would give this key's rowids the next
    // key's text.
    barr_clear_all(&set);
  }
  if (box != nullptr) tbox_unlock(box, session);
  barr_destroy(&set);
  return r < 0 ? r : 0;
}

int load_strings(char* msg, int session, C_STORAGE_FILE* table, const C_TABLE_SCHEMA* s, int field_no, int32_t n,
                 T_META_VALUES** out) {
  const T_FIELD_INFO& f = s->fields[field_no];
  T_META_VALUES* g = meta_values_new(msg, n, META_TEXT_REF_SIZE, 1);
  if (g == nullptr) return -1;
  int r;
  if (f.indexed)
    r = strings_from_index(msg, session, table, s, field_no, g, n);
  else
    r = meta_strings_from_records(session, table, field_no, g, n);
  if (r < 0) {
    meta_values_free(g);
    if (!msg[0]) sy_msg(msg, "cannot load texts of field '%s'.", f.name);
    prefix_error_message(msg, 256, s->table_name);
    return r;
  }
  // Rowids that no key named are still null here. They get the shared empty text, so that each of
  // the n slots holds a text pointer.
  const char** slots = meta_text_slots(g);
  for (int32_t i = 0; i < n; i++)
    if (slots[i] == nullptr) slots[i] = META_EMPTY_TEXT;
  g->count.store(n);
  *out = g;
  return 0;
}

// 1000 INT32 values give 4000 bytes. For a STRING array this counts the text pointers, not the
// texts in the pool.
int32_t bytes_of(const T_META_VALUES* g) { return g != nullptr ? g->count.load() * g->width : 0; }

// The load under the array's mutex.
int load_locked(int session, C_STORAGE_FILE* table, int field_no, C_META_ARRAY* a, void** values,
                int32_t* bytes) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  *values = nullptr;
  *bytes = 0;
  int32_t n = 0;
  int r = sfile_rowid_count(table, session, &n);
  if (r < 0) return r;
  // Without rowids nothing is published; the caller gets success with null values and 0 bytes.
  if (n == 0) return 0;
  const T_FIELD_INFO& f = s->fields[field_no];
  T_META_VALUES* g = nullptr;
  if ((f.type.flags & FT_BASE_MASK) == FT_STRING)
    r = load_strings(msg, session, table, s, field_no, n, &g);
  else
    r = load_numbers(msg, session, s, f, n, &g);
  if (r < 0) {
    // The next use loads again.
    meta_publish_locked(a, nullptr);
    return r;
  }
  meta_publish_locked(a, g);
  *values = g->values;
  *bytes = bytes_of(g);
  return 0;
}

int field_by_name(int session, C_STORAGE_FILE* table, const char* name) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  char* msg = session_message_buffer(session);
  if (s == nullptr) return sy_msg(msg, "table schema not loaded.");
  return schema_find_field(msg, s, name);
}

// Marks g handed out as a bare pointer: it then outlives retirement.
void* expose(C_META_ARRAY* a) {
  // The mark is set under the mutex, so no writer can retire the generation between the read of
  // current and the marking.
  pthread_mutex_lock(&a->mutex);
  T_META_VALUES* g = a->current.load();
  if (g != nullptr) g->exposed = 1;
  pthread_mutex_unlock(&a->mutex);
  return g != nullptr ? g->values : nullptr;
}

}  // namespace

// Loads anew even when values are in memory. The pointer returned is not marked as exposed, so a
// caller that passes it on has to go through expose, as the two array calls below do.
int ftbl_load_meta_values(int session, C_STORAGE_FILE* table, int field_no, void** values, int32_t* bytes) {
  C_META_ARRAY* a = ftbl_meta_array(session, ftbl_schema(table), field_no);
  if (a == nullptr) return -1;
  pthread_mutex_lock(&a->mutex);
  int r = load_locked(session, table, field_no, a, values, bytes);
  pthread_mutex_unlock(&a->mutex);
  return r;
}

int ftbl_get_meta_field_array(int session, C_STORAGE_FILE* table, int field_no, void** values) {
  *values = nullptr;
  C_META_ARRAY* a = ftbl_meta_array(session, ftbl_schema(table), field_no);
  if (a == nullptr) return -1;
  // One session loads a field on its first use.
  sfile_lock(table);
  int r = 0;
  // Tested under the table lock: a second session that waited for the lock finds the first one's
  // values and does not load them again.
  if (a->current.load() == nullptr) {
    void* v = nullptr;
    int32_t bytes = 0;
    r = ftbl_load_meta_values(session, table, field_no, &v, &bytes);
  }
  sfile_unlock(table);
  if (r < 0) return r;
  *values = expose(a);
  return 0;
}

int ftbl_load_meta_field_data(int session, C_STORAGE_FILE* table, const char* field_name, void** values) {
  *values = nullptr;
  int f = field_by_name(session, table, field_name);
  if (f < 0) return -1;
  return ftbl_get_meta_field_array(session, table, f, values);
}

int ftbl_reload_meta_field_array(int session, C_STORAGE_FILE* table, int field_no, void** values) {
  char* msg = session_message_buffer(session);
  *values = nullptr;
  C_META_ARRAY* a = ftbl_meta_array(session, ftbl_schema(table), field_no);
  if (a == nullptr) return -1;
  C_DISK* disk = vol_get_disk(table->volume_id);
  if (disk == nullptr) return sy_msg(msg, "volume %d not open.", table->volume_id);
  int32_t age = 0;
  int r = vol_get_age(disk, session, &age);
  if (r < 0) return r;
  // An unchanged volume age means the values in memory still serve, and their current pointer is
  // handed out again.
  if (age == a->load_stamp) {
    *values = expose(a);
    return 0;
  }
  // The session lock is taken before the array's mutex, which the load takes inside, and is
  // released before the result is tested, so a failed load does not keep it.
  lockset_acquire(&a->lock, session, 1, LOCKSET_NO_LIMIT);
  void* v = nullptr;
  int32_t bytes = 0;
  r = ftbl_load_meta_values(session, table, field_no, &v, &bytes);
  lockset_release(&a->lock, session);
  if (r < 0) return r;
  // The stamp is the age read before the load. If the volume changes meanwhile, the next reload
  // sees a different age and loads again; a failed load leaves the old stamp.
  a->load_stamp = age;
  // The withdrawal comes before the new generation is exposed, so it ends the keeping of earlier
  // pointers and not of the one handed out next.
  meta_array_withdraw_exposed(a);
  write_log_line(LOG_INFO, "%.2f MB loaded on cache.\n", (double)bytes / 1048576.0);
  *values = expose(a);
  return 0;
}

int ftbl_reload_meta_field_data(int session, C_STORAGE_FILE* table, const char* field_name, void** values) {
  *values = nullptr;
  int f = field_by_name(session, table, field_name);
  if (f < 0) return -1;
  return ftbl_reload_meta_field_array(session, table, f, values);
}

void ftbl_reload_loaded_meta_fields(int session, C_STORAGE_FILE* table) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr || s->meta_arrays == nullptr) return;
  for (int i = 0; i < s->field_count; i++) {
    C_META_ARRAY* a = s->meta_arrays[i];
    // Fields that were never loaded are left to their first use, and fields without a meta value
    // store are passed over.
    if (a == nullptr || a->current.load() == nullptr || s->fields[i].meta_record == -1) continue;
    void* v = nullptr;
    int32_t bytes = 0;
    // The result is dropped, so one field's failure does not keep the remaining fields from being
    // loaded again.
    ftbl_load_meta_values(session, table, i, &v, &bytes);
  }
  C_TRASH_BOX* box = sfile_get_trash_box(table);
  if (box != nullptr) tbox_mark_reload(box);
}
