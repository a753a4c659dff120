// Exports of the table lifecycle and of the table handle's select
// conditions, key walk and posting reads.
#include "src-ts/hwzl.h"

#include "src-ts/ts-conf.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-log.h"
#include "sys/sy-msg.h"

namespace {

// A volume export's operation on the bound volume, clamped.
template <class Op>
int on_volume(char* err, int handle, const char* name, Op op) {
  // Once enter_volume has succeeded, each path leaves through f.finish; a refused entry returns
  // its code directly.
  TsFrame f;
  int r = f.enter_volume(err, handle, 0);
  if (r < 0) return r;
  // The null test stands here once for the volume exports that come through this helper, so their
  // operations can use name without testing it again.
  if (name == nullptr) return f.finish(sy_msg(f.msg(), "no table name given."), 0);
  return f.finish(op(f.session(), f.volume()->volume_id), FRAME_CLAMP);
}

// A table export's operation on the bound handle, views refused.
template <class Op>
int on_table(char* err, int handle, int flags, Op op) {
  TsFrame f;
  // A caller that must not refuse views cannot use this helper, since the flag is fixed here;
  // ts_table_bind_field therefore enters its own frame.
  int r = f.enter_table(err, handle, FRAME_REFUSE_VIEW);
  if (r < 0) return r;
  // The caller picks how finish treats the result: FRAME_PREFIX for the select conditions, the key
  // walk and the posting reads, FRAME_CLAMP for the key count and record set sizes, and 0 for the
  // current record set and the info item.
  return f.finish(op(f.table()), flags);
}

// A negative count or capacity of a posting read: refused, not read as
// none.
int out_of_range(C_TABLE_HANDLE* h, const char* what, int value) {
  // The operation sees only the handle, not the frame, so the text goes to the owner session's
  // buffer and the result is returned as the operation's own. With "post count" and -5 the text is
  // "post count -5 out of range."
  return sy_msg(session_message_buffer(h->owner_session), "%s %d out of range.", what, value);
}

// TRACE_HANDLE_CREATION, which RECONFIGURE may change while tables open.
bool trace_handles() { return conf_live(ts_conf()->trace_handle_creation) != 0; }

}  // namespace

int ts_volume_create_table(char* err, int handle, char* name, char* field_names[], char* field_declarations[],
                           int field_count, char* constraints[], int constraint_count) {
  // Capturing by reference is sound because on_volume runs the operation before it returns; the
  // operation must not be kept for later.
  return on_volume(err, handle, name, [&](int session, int volume_id) {
    // The arrays are needed only when their count is above zero, so null arrays with a count of 0
    // get past this test and are left to ftbl_create_table.
    if (field_count > 0 && (field_names == nullptr || field_declarations == nullptr))
      return sy_msg(session_message_buffer(session), "no field names or declarations given.");
    if (constraint_count > 0 && constraints == nullptr)
      return sy_msg(session_message_buffer(session), "no constraints given.");
    // Each element is an array of constraint words (ts-ftbl2-cons.h).
    return ftbl_create_table(session, volume_id, name, field_names, field_declarations, field_count,
                             (const T_CONSTRAINT_WORD* const*)constraints, constraint_count);
  });
}

int ts_volume_destroy_table(char* err, int handle, char* name) {
  return on_volume(err, handle, name,
                   [&](int session, int volume_id) { return ftbl_destroy_table(session, volume_id, name); });
}

int ts_volume_truncate_table(char* err, int handle, char* name, int* records) {
  return on_volume(err, handle, name, [&](int session, int volume_id) {
    int n = 0;
    // The count goes to a local first, so the caller's variable keeps its old value when the
    // truncation fails. A null records means the caller does not want the number.
    int r = ftbl_truncate_table(session, volume_id, name, &n);
    if (r == 0 && records) *records = n;
    return r;
  });
}

int ts_table_open(char* err, int volume_handle, char* table_name, int* handle, int* field_count) {
  TsFrame f;
  int r = f.enter_volume(err, volume_handle, 0);
  if (r < 0) return r;
  // Both pointers are tested before a handle is made, so a refusal here has nothing to give back.
  // The field count is optional and is not tested.
  if (table_name == nullptr || handle == nullptr)
    return f.finish(sy_msg(f.msg(), table_name ? "no place for the table handle." : "no table name given."), 0);
  int th = -1;
  // No handle exists yet if this fails, so there is nothing to free; the -1 goes out with whatever
  // text f.msg() holds.
  if (new_table_handle(f.msg(), f.session(), volume_handle, &th) < 0) return f.finish(-1, 0);
  C_TABLE_HANDLE* t = find_table_handle(f.msg(), th);
  // Freeing the handle after a failure gets a buffer of its own, so that nothing it writes can
  // replace the text that explains the failure.
  char scratch[SY_MSG_SIZE];
  if (t == nullptr) {
    hnd_free_table(scratch, th);
    return f.finish(-1, 0);
  }
  int declared = 0;
  r = ftbl_open_table(f.volume()->volume_id, t, table_name, &declared);
  // The caller has not been told the handle's number yet, so a failed open must free it here or
  // the slot would stay taken.
  if (r < 0) {
    hnd_free_table(scratch, th);
    return f.finish(r, 0);
  }
  *handle = th;
  // Only a negative result counts as failure. A positive one still hands out the handle, but
  // leaves field_count untouched and writes no trace line.
  if (r == 0 && field_count) *field_count = declared;
  if (r == 0 && trace_handles()) {
    char text[64];
    write_log_line_tagged(LOG_INFO, "handle [%s] created to table %s.\n", hnd_format_table(text, th), table_name);
  }
  return f.finish(r, 0);
}

int ts_table_close(char* err, int handle) {
  // Closing works without a TsFrame: it resolves the message buffer and looks the handle up
  // itself, so that a handle the look-up rejects can still be passed to hnd_free_table.
  char* msg = frame_resolve(err);
  C_TABLE_HANDLE* t = find_table_handle(msg, handle);
  if (t == nullptr) {
    // A stale handle must not close the slot's new owner's table.
    msg[0] = 0;
    // The message was emptied just before, so text left by the failed look-up is not taken for the
    // outcome of this call, whose result is the one returned.
    return hnd_free_table(msg, handle);
  }
  // The line names the handle as it was while it was bound.
  char text[64] = "";
  // The setting is read once for both uses. If it were read again after the close and had been
  // switched on in between, the line would be logged with an empty handle name.
  const bool traced = trace_handles();
  if (traced) hnd_format_table(text, handle);
  // The table is closed before the handle is freed, because the close works on the handle's
  // object.
  ftbl_close_table(t);
  if (traced) write_log_line_tagged(LOG_INFO, "handle [%s] freed.\n", text);
  return hnd_free_table(msg, handle);
}

int ts_table_set_select_condition(char* err, int handle, int field_no, int mode, char* lower, int lower_kind,
                                  char* key, char* key2, int count1, int count2, int upper_kind, char* upper) {
  return on_table(err, handle, FRAME_PREFIX, [&](C_TABLE_HANDLE* h) {
    // Each text is paired with -1 in the place of its length, as this interface receives no
    // lengths. The order here is lower, key, key2, upper, which differs from the parameter list.
    // The struct lives only for this call.
    T_SELECT_VALUES v = {lower, -1, key, -1, key2, -1, upper, -1};
    return ftbl_set_select_condition(h, field_no, mode, &v, lower_kind, count1, count2, upper_kind);
  });
}

int ts_table_set_select_condition_by_name(char* err, int handle, char* field_name, int mode, char* lower,
                                          int lower_kind, char* key, char* key2, int count1, int count2,
                                          int upper_kind, char* upper) {
  return on_table(err, handle, FRAME_PREFIX, [&](C_TABLE_HANDLE* h) {
    // The same pairing and order as in ts_table_set_select_condition; a change to one initializer
    // belongs in the other too.
    T_SELECT_VALUES v = {lower, -1, key, -1, key2, -1, upper, -1};
    return ftbl_set_select_condition_by_name(h, field_name, mode, &v, lower_kind, count1, count2, upper_kind);
  });
}

int ts_table_set_select_condition_by_term(char* err, int handle, char* const field_name, char* const pattern,
                                          int length) {
  // Unlike the conditions above, the pattern comes with a length from the caller, which is passed
  // on unchanged.
  return on_table(err, handle, FRAME_PREFIX,
                  [&](C_TABLE_HANDLE* h) { return ftbl_set_select_condition_by_term(h, field_name, pattern, length); });
}

int ts_table_select_first(char* err, int handle, char* key, int* key_no) {
  // The interface has no size parameter, so the caller's key buffer must hold TS_TABLE_KEY_SIZE
  // bytes. The same holds for the last, next and previous steps.
  return on_table(err, handle, FRAME_PREFIX,
                  [&](C_TABLE_HANDLE* h) { return ftbl_select_first(h, key, TS_TABLE_KEY_SIZE, key_no); });
}

int ts_table_select_last(char* err, int handle, char* key, int* key_no) {
  return on_table(err, handle, FRAME_PREFIX,
                  [&](C_TABLE_HANDLE* h) { return ftbl_select_last(h, key, TS_TABLE_KEY_SIZE, key_no); });
}

int ts_table_select_next(char* err, int handle, char* key, int* key_no) {
  return on_table(err, handle, FRAME_PREFIX,
                  [&](C_TABLE_HANDLE* h) { return ftbl_select_next(h, key, TS_TABLE_KEY_SIZE, key_no); });
}

int ts_table_select_prev(char* err, int handle, char* key, int* key_no) {
  return on_table(err, handle, FRAME_PREFIX,
                  [&](C_TABLE_HANDLE* h) { return ftbl_select_prev(h, key, TS_TABLE_KEY_SIZE, key_no); });
}

int ts_table_select_by_key_no(char* err, int handle, char* const field_name, int key_no, char* const key) {
  return on_table(err, handle, FRAME_PREFIX, [&](C_TABLE_HANDLE* h) {
    // The key buffer is again presented as TS_TABLE_KEY_SIZE bytes, whatever its real size.
    return ftbl_select_by_key_no(h, field_name, key_no, key, TS_TABLE_KEY_SIZE);
  });
}

int ts_table_get_key_value(char* err, int handle, char* const field_name, int key_no, char* const key, int size) {
  return on_table(err, handle, FRAME_PREFIX, [&](C_TABLE_HANDLE* h) {
    // Here the caller states the size, so buffer and size are checked before use; a size of 0 is
    // refused like a negative one.
    if (key == nullptr) return sy_msg(session_message_buffer(h->owner_session), "no place for the key.");
    if (size <= 0) return sy_msg(session_message_buffer(h->owner_session), "key size %d out of range.", size);
    return ftbl_get_key_value(h, field_name, key_no, key, size);
  });
}

int ts_table_get_key_count(char* err, int handle, char* field_name, int* count) {
  return on_table(err, handle, FRAME_CLAMP, [&](C_TABLE_HANDLE* h) {
    // The inner call writes an int32_t, and the caller's int is set from it only on success.
    int32_t n = 0;
    int r = ftbl_get_key_count(h, field_name, &n);
    if (r == 0 && count) *count = n;
    return r;
  });
}

int ts_table_read_post_data(char* err, int handle, int key_no, int first, int count, int* const rowids,
                            unsigned char* const location_counts, unsigned char* const post_values,
                            unsigned short** const location_lists, unsigned short* const locations, int capacity,
                            int* read) {
  return on_table(err, handle, FRAME_PREFIX, [&](C_TABLE_HANDLE* h) {
    // Zero passes for both values. When both are negative the count is the one reported: -2 and -7
    // give "post count -2 out of range."
    if (count < 0 || capacity < 0) return out_of_range(h, "post count", count < 0 ? count : capacity);
    int n = 0;
    int r = ftbl_read_post_data(h, key_no, first, count, rowids, location_counts, post_values, location_lists,
                                locations, capacity, &n);
    // The number read is handed over whatever the result, so after a failed read the caller still
    // gets n, which started at 0. Only the range refusal above leaves it unwritten.
    if (read) *read = n;
    return r;
  });
}

int ts_table_read_post_ids(char* err, int handle, int key_no, int first, int count, int* const rowids, int* read) {
  // Reading ids alone is the full read with null for the lists and a capacity of 0, which passes
  // the range test, so both exports share one set of checks.
  return ts_table_read_post_data(err, handle, key_no, first, count, rowids, nullptr, nullptr, nullptr, nullptr, 0,
                                 read);
}

int ts_table_read_curr_record_set(char* err, int handle, int key_no, int max_records, int max_locations,
                                  int reserved, unsigned short* locations, int capacity, int* rowids,
                                  unsigned char* location_counts, int* offsets, int* records, int* copied) {
  (void)reserved;
  return on_table(err, handle, 0, [&](C_TABLE_HANDLE* h) {
    // The record limit is tested first and is the value reported when both are negative.
    if (max_records < 0 || capacity < 0)
      return out_of_range(h, "record count", max_records < 0 ? max_records : capacity);
    int n = 0, c = 0;
    int r = ftbl_read_curr_record_set(h, key_no, max_records, max_locations, locations, capacity, rowids,
                                      location_counts, offsets, &n, &c);
    // Both totals are passed on even when the read failed; they started at 0.
    if (records) *records = n;
    if (copied) *copied = c;
    return r;
  });
}

int ts_table_get_info_int32(char* err, int handle, char* const item, int* value) {
  return on_table(err, handle, 0, [&](C_TABLE_HANDLE* h) {
    int32_t v = 0;
    int r = ftbl_get_info_int32(h, item, &v);
    // The value is set only on success, so a caller that ignores the result sees its old value and
    // not 0.
    if (r == 0 && value) *value = v;
    return r;
  });
}

int ts_table_get_record_set_size(char* err, int handle, char* field_name, char* keyword, int* posts,
                                 int* occurrences) {
  return on_table(err, handle, FRAME_CLAMP, [&](C_TABLE_HANDLE* h) {
    int32_t p = 0, o = 0;
    // The -1 takes the place of the keyword's length, which this interface does not receive.
    int r = ftbl_get_record_set_size(h, field_name, keyword, -1, &p, &o);
    // Both sizes are written without looking at r, unlike in ts_table_get_key_count.
    if (posts) *posts = p;
    if (occurrences) *occurrences = o;
    return r;
  });
}

int ts_table_get_curr_record_set_size(char* err, int handle, int key_no, int* records, int* locations) {
  return on_table(err, handle, FRAME_CLAMP, [&](C_TABLE_HANDLE* h) {
    int32_t p = 0, o = 0;
    int r = ftbl_get_curr_record_set_size(h, key_no, &p, &o);
    // As for a keyword's sizes, these are written on failure too, from locals that started at 0.
    if (records) *records = p;
    if (locations) *locations = o;
    return r;
  });
}

int ts_table_bind_field(char* err, int handle, char* list, int* count) {
  TsFrame f;
  // Entered with 0 because on_table would pass FRAME_REFUSE_VIEW, which this operation does not
  // ask for.
  int r = f.enter_table(err, handle, 0);
  if (r < 0) return r;
  int n = 0;
  r = ftbl_bind_field(f.table(), list, &n);
  // The number of bound fields is reported only when the binding succeeded.
  if (r == 0 && count) *count = n;
  return f.finish(r, FRAME_CLAMP);
}
