// Record I/O, reading: whole records and rows under the shared CLOB lock,
// one field straight from storage, rows by primary key, meta values from the
// loaded array or the meta value store, and the rowids posted under keys.
#include <string.h>

#include "src-ts/ts-abort.h"
#include "src-ts/ts-aclb.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-walk.h"
#include "src-ts/ts-ftbl1.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio-int.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

// Turns a rowid, a primary key or a key condition into values for the caller. Whole-record reads
// pass through load_shared, which fills the caller's image while the CLOB lock is held; the values
// are then taken from the image after the lock has gone back. Single-field reads pass through
// read_stored_field, where the state of the rowid chooses the result. Meta reads pass through
// read_meta, which takes the meta array's lock before the CLOB lock. A 1 from a key lookup, a
// live-row read or a stored-field read is an absence, not a failure, and is passed up unchanged.
const char kTrioReadTag[] = "src-ts/ts-trio";

// A reader that polls returns a negative result at once, before its own lock or storage work
// starts. trio_read_row_by_primary_key polls twice, the second time through trio_read_row after
// the key lookup.
int abort_poll(int session) { return task_abort_poll(task_abort_record(), session_message_buffer(session), session); }

// The load of a record into the image under the shared CLOB lock; with
// live_only 1 without a text for a rowid that holds no live record.
int load_shared(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, int live_only = 0) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  int r = trio_clob_lock(session, s, 0);
  if (r < 0) return r;
  r = live_only ? trec_load_live_record(img, session, table, rowid) : trec_load_record(img, session, table, rowid);
  // The lock goes back before the result is looked at, so a failed load releases it too and the
  // log entry is written without holding up writers. Just negative results are logged; with
  // live_only the 1 for an absent record passes through silently.
  trio_clob_unlock(session, s);
  if (r < 0) log_error_site(session_message_buffer(session), kTrioReadTag, __LINE__);
  return r;
}

// Gives 0 for a META field whose type has a fixed width, else the failure; a negative width means
// the type has none. field_no must already be in range, so callers bring one from
// schema_find_field or test it first.
int meta_field(int session, C_TABLE_SCHEMA* s, int field_no) {
  const T_FIELD_INFO& f = s->fields[field_no];
  if (!(f.type.flags & FT_META) || ftbl_meta_value_width(f.type.flags, f.type.second) < 0)
    return sy_msg(session_message_buffer(session), "field '%s' not meta-typed.", f.name);
  return 0;
}

// Meta values of [first, first + count) of a META field.
int read_meta(int session, C_STORAGE_FILE* table, int field_no, int32_t first, int32_t count, void* buffer,
              int32_t size, int32_t* bytes, int32_t* width) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  int r = meta_field(session, s, field_no);
  if (r < 0) return r;
  const T_FIELD_INFO& f = s->fields[field_no];
  C_META_ARRAY* a = ftbl_meta_array(session, s, field_no);
  if (a == nullptr) return -1;
  // With negative numbers refused here, the sum below needs a test against the upper end alone.
  if (first < 0 || count < 0) return sy_msg(msg, "rowid %d(%d) out of range.", first, count);
  // This lock comes before the CLOB lock taken further down, and the opposite order elsewhere
  // could deadlock with this one. Held shared, it keeps an exclusive reload out until the values
  // are copied.
  lockset_acquire(&a->lock, session, 0, LOCKSET_NO_LIMIT);
  const T_META_VALUES* g = meta_array_hold(a);
  // The sum is made in 64 bits because first + count can pass the int32_t range. With 100 values
  // loaded, first 90 and count 10 is served from the array, while count 11 gives 101 and the whole
  // range goes to the store; one read does not mix the two sources.
  if (g != nullptr && (int64_t)first + count <= g->count.load(std::memory_order_acquire)) {
    int b = 0, w = 0;
    r = fval_copy_array_values(msg, f.type.flags, g->values, first, count, buffer, size, &b, &w);
    *bytes = b;
    *width = w;
  } else if (f.meta_record == -1) {
    // The array is not loaded or too short here, so a field without a store has no other source.
    r = sy_msg(msg, "field '%s' has no meta value store.", f.name);
  } else if ((r = trio_clob_lock(session, s, 0)) >= 0) {
    // A lock that could not be had skips this branch, and its negative result is returned once the
    // array has been let go.
    r = parr_read_range(session, s->volume_id, s->table_file_no, f.meta_record, first, count, buffer, size, bytes,
                        width, 0);
    trio_clob_unlock(session, s);
  }
  // All branches meet here, failures included, so the hold and the lock are given back in the
  // reverse of the order they were taken.
  meta_array_drop(a);
  lockset_release(&a->lock, session);
  return r;
}

}  // namespace

int trio_load_record(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid) {
  int r = abort_poll(session);
  if (r < 0) return r;
  return load_shared(session, table, img, rowid);
}

int trio_read_field_value(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int field_no, int32_t rowid,
                          const char** value, int32_t* length) {
  char* msg = session_message_buffer(session);
  int r = abort_poll(session);
  if (r < 0) return r;
  // Tested before the load, so that a bad number costs neither the lock nor a storage read.
  if (field_no < 0 || field_no >= img->schema->field_count)
    return sy_msg(msg, "field number %d out of range (0..%d).", field_no, img->schema->field_count - 1);
  if ((r = load_shared(session, table, img, rowid)) < 0) return r;
  // The value comes from the loaded image, so the CLOB lock is no longer needed.
  return trec_get_field_value(img, msg, field_no, value, length);
}

int trio_read_field_data(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, const char* field_name,
                         int32_t rowid, const char** value, int32_t* length) {
  // The name is looked up in the image's schema, the same one trio_read_field_value checks the
  // number against.
  int f = schema_find_field(session_message_buffer(session), img->schema, field_name);
  if (f < 0) return -1;
  return trio_read_field_value(session, table, img, f, rowid, value, length);
}

namespace {

// length_only: only the stored length is read (trec_read_stored_length)
// and value, language and charset are not used; else every output is
// needed, and a null one is refused rather than taken for a length read.
int read_stored_field(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, int field_no,
                      bool length_only, const char** value, int32_t* length, int* language, int* charset,
                      int wiped_is_absent) {
  char* msg = session_message_buffer(session);
  if (length == nullptr || (!length_only && (value == nullptr || language == nullptr || charset == nullptr)))
    return sy_msg(msg, "no room for the value of field %d of record %d.", field_no, rowid);
  int r = abort_poll(session);
  if (r < 0) return r;
  T_RECORD_ADDR addr;
  int state = 0;
  // State and address come from one call, and the address is used just for the two states that
  // still have a stored record.
  if ((r = aclb_get_state(table, session, rowid, &addr, &state)) < 0) return r;
  switch (state) {
    case ACLB_LIVE:
    case ACLB_TRASHED:
      if (length_only) return trec_read_stored_length(img, session, table, &addr, field_no, length);
      return trec_read_stored_field(img, session, table, &addr, field_no, value, length, language, charset);
    case ACLB_WIPED:
      // With wiped_is_absent a wiped record gives the same quiet 1 as a rowid without a record;
      // otherwise it is an error that is also logged.
      if (wiped_is_absent) return 1;
      sy_msg(msg, "record %d deleted (C8293).", rowid);
      log_error_site(msg, kTrioReadTag, __LINE__);
      return -1;
    default:
      return 1;
  }
}

}  // namespace

int trio_read_stored_field(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, int field_no,
                           const char** value, int32_t* length, int* language, int* charset) {
  return read_stored_field(session, table, img, rowid, field_no, false, value, length, language, charset, 0);
}

int trio_read_stored_length(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, int field_no,
                            int32_t* length) {
  // The null outputs are accepted because length_only is true.
  return read_stored_field(session, table, img, rowid, field_no, true, nullptr, length, nullptr, nullptr, 0);
}

int trio_read_kept_field(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, int field_no,
                         const char** value, int32_t* length, int* language, int* charset) {
  return read_stored_field(session, table, img, rowid, field_no, false, value, length, language, charset, 1);
}

int trio_read_row(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, const char** values,
                  int32_t* lengths, int* language, int* charset) {
  int r = abort_poll(session);
  if (r < 0) return r;
  if ((r = load_shared(session, table, img, rowid)) < 0) return r;
  return trec_get_bound_values(img, session_message_buffer(session), values, lengths, language, charset);
}

int trio_read_live_row(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img, int32_t rowid, const char** values,
                       int32_t* lengths, int* language, int* charset) {
  int r = abort_poll(session);
  if (r < 0) return r;
  // Unlike trio_read_row, this stops on 1 as well, because the image then holds no live record
  // whose bound values could be handed out.
  if ((r = load_shared(session, table, img, rowid, 1)) != 0) return r;
  return trec_get_bound_values(img, session_message_buffer(session), values, lengths, language, charset);
}

int trio_find_rowid_by_key_values(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img,
                                  const char* const* key_values, int value_count, int32_t* rowid) {
  const char* key = nullptr;
  int32_t key_length = 0;
  int r = trec_build_primary_key(img, session_message_buffer(session), key_values, nullptr, value_count, &key,
                                 &key_length);
  // A key value that validation says to skip names no record.
  if (r != 0) return r;
  // The lookup's 1 for an unknown key is returned as it is, like the 1 for a skipped key value
  // above.
  return ftbl_lookup_record_no_by_key(session, table, key, key_length, rowid);
}

int trio_read_row_by_primary_key(int session, C_STORAGE_FILE* table, C_RECORD_IMAGE* img,
                                 const char* const* key_values, int value_count, const char** values,
                                 int32_t* lengths, int* language, int* charset, int32_t* rowid) {
  int r = abort_poll(session);
  if (r < 0) return r;
  // The lookup fills a local id, and the caller's rowid is set after the row has been read; on a 1
  // or a failure it keeps its old value.
  int32_t id = -1;
  // Both a failure and a 1 must stop here, since the row read below needs a rowid that was really
  // found.
  if ((r = trio_find_rowid_by_key_values(session, table, img, key_values, value_count, &id)) != 0) return r;
  if ((r = trio_read_row(session, table, img, id, values, lengths, language, charset)) < 0) return r;
  *rowid = id;
  return 0;
}

int trio_read_meta_field_data(int session, C_STORAGE_FILE* table, const char* field_name, int32_t first,
                              int32_t count, void* buffer, int32_t size, int32_t* bytes, int32_t* width) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  int f = schema_find_field(session_message_buffer(session), s, field_name);
  if (f < 0) return -1;
  return read_meta(session, table, f, first, count, buffer, size, bytes, width);
}

int trio_read_meta_values(int session, C_STORAGE_FILE* table, int field_no, int32_t rowid, void* buffer,
                          int32_t size, int32_t* bytes, int32_t* width) {
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  // The number indexes the schema's fields in read_meta, so it is tested here; the call by name
  // gets its number from the schema itself.
  if (field_no < 0 || field_no >= s->field_count)
    return sy_msg(session_message_buffer(session), "field number %d out of range (0..%d).", field_no,
                  s->field_count - 1);
  // One value is a range of count 1, so rowid 7 is served from the array when at least 8 values
  // are loaded.
  return read_meta(session, table, field_no, rowid, 1, buffer, size, bytes, width);
}

int trio_print_meta_value(int session, C_STORAGE_FILE* table, const char* field_name, const void* fixed, char* out) {
  char* msg = session_message_buffer(session);
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  int f = schema_find_field(msg, s, field_name);
  if (f < 0) return -1;
  int r = meta_field(session, s, f);
  if (r < 0) return r;
  const T_FIELD_INFO& fi = s->fields[f];
  // This converts the caller's bytes and reads no record, so fixed must hold as many bytes as the
  // field type's width.
  r = fval_fixed_to_text(msg, fi.type.flags, fixed, ftbl_meta_value_width(fi.type.flags, fi.type.second), out,
                         FVAL_TEXT_SIZE);
  // A positive result of the conversion is reduced to 0, so callers see success or failure alone.
  return r < 0 ? r : 0;
}

int trio_read_key_posts(int session, C_STORAGE_FILE* table, int field_no, C_KEY_CONDITION* cond, int32_t low,
                        int32_t high, C_BIT_ARRAY* set) {
  char* msg = session_message_buffer(session);
  int r = abort_poll(session);
  if (r < 0) return r;
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (field_no < 0 || field_no >= s->field_count)
    return sy_msg(msg, "field number %d out of range (0..%d).", field_no, s->field_count - 1);
  // Refused before the trash hold is taken, so there is nothing to release on this path.
  if (s->fields[field_no].post_type == 0) return sy_msg(msg, "operation not permitted. field_no=%d (C83153)", field_no);
  T_TRASH_HOLD hold;
  // The hold supplies the trashed rowids that the post reader leaves out. It must last until that
  // call returns, because hold.ids is handed to it.
  if ((r = ftbl_trash_hold(session, table, &hold)) < 0) return r;
  r = fpst_read_posts_by_condition(fpst_descriptor(s->index_files[field_no]), session, cond, hold.ids, hold.count,
                                   low, high, set);
  // Released before the result is returned, so success and failure share one path.
  ftbl_trash_release(&hold);
  return r;
}
