// Record I/O, writing: new records by the next rowid or their ROWID field,
// replaced and merged records, and the meta values and statistics that
// follow every write.
#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-abort.h"
#include "src-ts/ts-aclb.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-text-state.h"
#include "src-ts/ts-ftbl1.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-ftix0.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio-int.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

// Writes records and then brings the meta value stores, the loaded meta arrays and the field
// length statistics into line with them. A new record gets its rowid in store_new, while a
// replaced one keeps its rowid and goes through trec_replace; both then pass through
// trio_write_meta_values and end by handing stored lengths to the statistics. The variants that
// take the CLOB lock wrap the plain writers, so code that already holds the lock calls the plain
// ones, as trio_update_record does.
const char kTrioStoreTag[] = "src-ts/ts-trio";

// The stored length of every field of the image.
void stored_lengths(const C_RECORD_IMAGE* img, int32_t* out) {
  // out needs room for field_count entries; the callers here pass arrays of MAX_N_FIELD.
  for (int i = 0; i < img->schema->field_count; i++) out[i] = trec_stored_length(img, i);
}

// The rowid a ROWID field's value names.
int rowid_of_value(char* msg, const char* value, int32_t length, int32_t* rowid) {
  char text[FVAL_QUOTE_SIZE];
  int i = 0;
  // The length is tested first, so no character of an empty value is read. An empty value is
  // refused below, and so is a lone minus sign, for which i and length are both 1.
  bool negative = length > 0 && value[0] == '-';
  if (negative) i = 1;
  int64_t v = 0;
  if (i >= length) return sy_msg(msg, "invalid rowid value '%s'.", fval_quote(text, value, length));
  for (; i < length; i++) {
    if (value[i] < '0' || value[i] > '9') return sy_msg(msg, "invalid rowid value '%s'.", fval_quote(text, value, length));
    // Digits are no longer added once v has passed TRIO_MAX_ROWID + 1, so v cannot exceed
    // 10737418249 and a long value cannot overflow it. For 99999999999999 v stops at 9999999999,
    // which is still too big. The remaining characters are tested all the same, so a letter behind
    // many digits is found.
    if (v <= (int64_t)TRIO_MAX_ROWID + 1) v = v * 10 + (value[i] - '0');
  }
  // A value of -5 is refused, while -0 leaves v at 0 and passes as rowid 0. Magnitudes beyond 32
  // bits are shown as INT32_MIN, since the message prints an int32_t.
  if (negative && v > 0) return sy_msg(msg, "invalid rowid value %d.", v > 0x7FFFFFFF ? INT32_MIN : (int32_t)-v);
  // The clamped value still lies above TRIO_MAX_ROWID, so the check refuses it; the message then
  // shows 2147483647 instead of the number given.
  return trio_check_rowid(msg, v > 0x7FFFFFFF ? 0x7FFFFFFF : v, rowid);
}

// Refuses a rowid in the trash box: a record stored there would be a live
// record that the box still lists, and emptying the box would wipe it.
int refuse_trashed(char* msg, int32_t rowid) {
  return sy_msg(msg, "rowid %d in the trash box (cannot store).", rowid);
}

// Settles the rowid in one of two ways and refuses an unusable one before anything is written.
// Meta values and statistics are left to trio_store_record.
int store_new(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t* rowid) {
  char* msg = session_message_buffer(session);
  const C_TABLE_SCHEMA* s = img->schema;
  T_RECORD_ADDR addr;
  int r;
  if (s->rowid_field < 0) {
    int32_t next = 0;
    // Rowids start at 0, so the count is taken as the next one: a count of 5 means 0 to 4 are
    // used. trec_store_new is not told this number and gives its own through rowid, so the tests
    // hold only while the caller's lock keeps other writers out until the store.
    if ((r = sfile_rowid_count(table, session, &next)) < 0) return r;
    if ((r = trio_check_rowid(msg, next, &next)) < 0) return r;
    C_TRASH_BOX* box = sfile_get_trash_box(table);
    // A zero result is handled as a rowid that the box lists and a negative one as a failure; a
    // positive result lets the store go on. A table without a trash box skips the test.
    if (box != nullptr && (r = tbox_contains(box, session, next)) <= 0) return r < 0 ? r : refuse_trashed(msg, next);
    return trec_store_new(img, session, table, rowid, &addr);
  }
  const char* value = nullptr;
  int32_t length = 0;
  if ((r = trec_get_field_value(img, msg, s->rowid_field, &value, &length)) < 0) return r;
  int32_t id = -1;
  if ((r = rowid_of_value(msg, value, length, &id)) < 0) return r;
  int state = 0;
  // States other than live and trashed pass the tests below, so the rowid of a wiped record can be
  // tried again.
  if ((r = sfile_rowid_state(table, session, id, &state)) < 0) return r;
  if (state == ACLB_LIVE) {
    char q[FVAL_QUOTE_SIZE];
    return sy_msg(msg, "unique key '%s' duplicated.", fval_quote(q, value, length));
  }
  if (state == ACLB_TRASHED) return refuse_trashed(msg, id);
  if ((r = trec_store_at(img, session, table, id, &addr)) < 0) return r;
  *rowid = id;
  return 0;
}

int abort_poll(int session) { return task_abort_poll(task_abort_record(), session_message_buffer(session), session); }

}  // namespace

// Takes 64 bits so that a number beyond int32_t is refused rather than cut to a valid-looking one.
// TRIO_MAX_ROWID itself passes. The messages clamp the value because they print 32 bits, and rowid
// is left alone on refusal.
int trio_check_rowid(char* msg, int64_t value, int32_t* rowid) {
  if (value > TRIO_MAX_ROWID)
    return sy_msg(msg, "rowid %d too big (max %d).", value > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)value, TRIO_MAX_ROWID);
  if (value < 0) return sy_msg(msg, "invalid rowid value %d.", value < INT32_MIN ? INT32_MIN : (int32_t)value);
  *rowid = (int32_t)value;
  return 0;
}

int trio_clob_lock(int session, C_TABLE_SCHEMA* s, int exclusive) {
  int wait = exclusive ? LOCKSET_NO_LIMIT : conf_live(ts_conf()->clob_wait_time);
  // A configured time of 0 or less makes readers wait without limit, as writers do.
  if (wait <= 0) wait = LOCKSET_NO_LIMIT;
  int r = lockset_acquire(&s->clob_lock, session, exclusive, wait);
  if (r < 0) sy_msg(session_message_buffer(session), "clob busy.");
  return r;
}

void trio_clob_unlock(int session, C_TABLE_SCHEMA* s) { lockset_release(&s->clob_lock, session); }

int trio_store_record(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t* rowid) {
  char* msg = session_message_buffer(session);
  int r = abort_poll(session);
  if (r < 0) return r;
  int32_t id = -1;
  if ((r = store_new(session, table, img, &id)) < 0) {
    log_error_site(msg, kTrioStoreTag, __LINE__);
    return r;
  }
  *rowid = id;
  // The rowid has been handed out by now, so the caller knows where the record lies even when this
  // step or the statistics fail.
  if ((r = trio_write_meta_values(session, table, img, id, 0)) < 0) return r;
  int32_t lengths[MAX_N_FIELD];
  stored_lengths(img, lengths);
  return fstat_add_lengths(session, table, lengths);
}

int trio_store_record_locked(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t max_records,
                             int32_t* rowid) {
  int r = abort_poll(session);
  if (r < 0) return r;
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if ((r = trio_clob_lock(session, s, 1)) < 0) return r;
  int32_t live = 0;
  // Count and store share one hold of the exclusive lock, so no other writer that takes it can add
  // a record in between. With max_records 100, a table of 99 gets the record and one of 100 gives
  // 1. A failed count leaves r negative, so neither branch runs and the failure is returned.
  if (max_records > 0 && (r = ftbl_get_record_count(session, table, &live)) >= 0 && live >= max_records)
    r = 1;
  else if (r >= 0)
    r = trio_store_record(session, table, img, rowid);
  trio_clob_unlock(session, s);
  return r;
}

int trio_store_record_counted(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t* counter,
                              int32_t max, int32_t* rowid) {
  int r = abort_poll(session);
  if (r < 0) return r;
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if ((r = trio_clob_lock(session, s, 1)) < 0) return r;
  // The counter is tested and raised under the exclusive lock, so two sessions storing into this
  // table cannot both take the last place. With max 3, a counter of 2 becomes 3 and the next call
  // gives 1. The increment stays even when the store fails.
  if (max > 0 && *counter >= max) {
    r = 1;
  } else {
    (*counter)++;
    r = trio_store_record(session, table, img, rowid);
  }
  trio_clob_unlock(session, s);
  return r;
}

int trio_replace_record(int session, C_STORAGE_FILE* table, int32_t rowid, C_RECORD_IMAGE* img,
                        const int32_t* old_lengths) {
  char* msg = session_message_buffer(session);
  int r = abort_poll(session);
  if (r < 0) return r;
  int32_t id = -1;
  if ((r = trio_check_rowid(msg, rowid, &id)) < 0) return r;
  if ((r = trec_replace(img, session, table, id)) < 0) {
    log_error_site(msg, kTrioStoreTag, __LINE__);
    return r;
  }
  // The stored form has been replaced by now, so a failure from here on returns with the new
  // record in place.
  if ((r = trio_write_meta_values(session, table, img, id, 1)) < 0) return r;
  if ((r = trio_clear_meta_texts(session, table, img, id)) < 0) return r;
  const char** values = nullptr;
  int32_t* lengths = nullptr;
  if ((r = trec_get_all_values(img, msg, &values, &lengths)) < 0) return r;
  int32_t now[MAX_N_FIELD];
  stored_lengths(img, now);
  // Without the old lengths the total cannot move, but the bounds still
  // widen: a value grown past the largest length must not outrun it.
  return fstat_update_record(session, table, old_lengths != nullptr ? old_lengths : now, now);
}

int trio_replace_record_locked(int session, C_STORAGE_FILE* table, int32_t rowid, C_RECORD_IMAGE* img,
                               const int32_t* old_lengths) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  int r = trio_clob_lock(session, s, 1);
  if (r < 0) return r;
  // The abort poll happens inside this call, after the lock was taken, and its result too is
  // returned past the unlock.
  r = trio_replace_record(session, table, rowid, img, old_lengths);
  trio_clob_unlock(session, s);
  return r;
}

int trio_update_record(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* old_img, C_RECORD_IMAGE* new_img,
                       int32_t rowid) {
  char* msg = session_message_buffer(session);
  int r = abort_poll(session);
  if (r < 0) return r;
  int32_t id = -1;
  if ((r = trio_check_rowid(msg, rowid, &id)) < 0) return r;
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  // Taken before the load, because another locked writer could otherwise change the record between
  // load and replacement, and the merge would then overwrite that change with old values.
  if ((r = trio_clob_lock(session, s, 1)) < 0) return r;
  int32_t old_lengths[MAX_N_FIELD];
  const char** values = nullptr;
  int32_t* lengths = nullptr;
  if ((r = trec_load_record(old_img, session, table, id)) >= 0 &&
      (r = trec_get_all_values(old_img, msg, &values, &lengths)) >= 0) {
    // Saved before the merge, which changes old_img itself; that same image is then stored as the
    // new record. If a field shrinks from 10 to 4, the statistics need both numbers, and the 10
    // would be gone afterwards.
    stored_lengths(old_img, old_lengths);
    if ((r = trec_merge_update(old_img, msg, new_img)) >= 0)
      r = trio_replace_record(session, table, id, old_img, old_lengths);
  }
  // Each failed step skips those after it and arrives here, so the lock is given back in one place
  // and the log entry is written without it.
  trio_clob_unlock(session, s);
  if (r < 0) log_error_site(msg, kTrioStoreTag, __LINE__);
  return r;
}

// Works field by field and stops at the first failure, so the fields before it already have their
// new values while those after it are untouched.
int trio_write_meta_values(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, int mode) {
  char* msg = session_message_buffer(session);
  const C_TABLE_SCHEMA* s = img->schema;
  for (int f = 0; f < s->field_count; f++) {
    const T_FIELD_INFO& fi = s->fields[f];
    // A field marked -1 has no meta value store to keep in step.
    if (fi.meta_record == -1) continue;
    const char* value = nullptr;
    int32_t length = 0;
    int r = trec_get_field_value(img, msg, f, &value, &length);
    if (r < 0) return r;
    char word[TOK_WORD_SIZE];
    int word_length = 0;
    r = ftix_check_first_word(msg, fi.name, fi.type.flags, value, length, word, sizeof word, &word_length);
    if (r < 0) return r;
    const char* text = word;
    // A 1 means there is no word to use, and the type's default takes its place so that the store
    // still gets an element for this rowid.
    if (r == 1) {
      text = fval_default_value(fi.type.flags);
      word_length = (int)strlen(text);
    }
    uint8_t fixed[8];
    int width = 0;
    if ((r = fval_text_to_fixed(msg, fi.type.flags, text, word_length, fixed, sizeof fixed, &width)) < 0) return r;
    if (mode == 0) {
      int32_t at = -1;
      r = parr_append(session, s->volume_id, s->table_file_no, fi.meta_record, rowid, &at, fixed, width, nullptr);
    } else {
      uint8_t was[8];
      // The old element is read first, so a replacement that leaves this field's value alone costs
      // no write to the store.
      r = parr_read(session, s->volume_id, s->table_file_no, fi.meta_record, rowid, was, width, nullptr, 0);
      if (r == 1) {  // never written: the element is new
        int32_t at = -1;
        r = parr_append(session, s->volume_id, s->table_file_no, fi.meta_record, rowid, &at, fixed, width,
                        nullptr);
      } else if (r == 0 && memcmp(was, fixed, (size_t)width) != 0) {
        r = parr_write(session, s->volume_id, s->table_file_no, fi.meta_record, rowid, fixed, width, nullptr);
      }
    }
    if (r < 0) return r;
    // The loaded array follows the store, so a failed store write leaves the array at its old
    // value. This runs even when the store's element was already equal.
    if ((r = trio_set_meta_array_value(session, table, rowid, f, fixed)) < 0) return r;
  }
  return 0;
}

int trio_set_meta_array_value(int session, C_STORAGE_FILE* table, int32_t rowid, int field_no, const void* value) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  C_META_ARRAY* a = ftbl_meta_array(session, s, field_no);
  if (a == nullptr) return -1;
  const T_FIELD_INFO& f = s->fields[field_no];
  int width = ftbl_meta_value_width(f.type.flags, f.type.second);
  // A type without a fixed width has nothing to put in the array this way, which counts as
  // success.
  if (width < 0) return 0;
  return meta_array_set_value(session, a, rowid, value, width);
}

int trio_clear_meta_texts(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  // A schema without meta arrays has no texts to clear.
  if (s == nullptr || s->meta_arrays == nullptr) return 0;
  char* msg = session_message_buffer(session);
  for (int f = 0; f < s->field_count; f++) {
    C_META_ARRAY* a = s->meta_arrays[f];
    // The base type is compared under its mask, so other flag bits do not hide a STRING field. An
    // array that is not loaded has no current values and is passed over.
    if (a == nullptr || (s->fields[f].type.flags & FT_BASE_MASK) != FT_STRING || a->current.load() == nullptr)
      continue;
    int r;
    if (img != nullptr) {
      const char* value = nullptr;
      int32_t length = 0;
      if ((r = trec_get_field_value(img, msg, f, &value, &length)) < 0) return r;
      r = meta_array_clear_changed_text(session, a, rowid, value, length);
    } else {
      r = meta_array_clear_text(session, a, rowid);
    }
    if (r < 0) return r;
  }
  return 0;
}
