// Exports of record changes: insert, one by one or in bulk, the store
// without indexing, update in its five forms, delete, undelete and the
// trash box. Each runs the table frame, refuses a change outside a write
// transaction and calls its operation entry (ts-ftbl7.h).
#include "src-ts/hwzl.h"

#include <mutex>

#include "src-ts/ts-api-table.h"
#include "src-ts/ts-fpst-gather.h"
#include "src-ts/ts-ftbl7.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-vtx.h"
#include "sys/sy-msg.h"

namespace {

// Lets the operations below always receive a valid address for their count. When the caller passed
// no output, the count lands in scratch, which is why each lambda declares scratch itself: it has
// to outlive the operation called with it. With updated null, &sink(updated, scratch) is &scratch;
// otherwise it is updated itself.
int& sink(int* out, int& scratch) { return out ? *out : scratch; }

// Inserts in a logging write transaction gather their text posts
// (ts-fpst-gather.h). The hooks write the gathered posts back before any
// other export of the gathering session runs and before the transaction's
// end, and drop them when it is rolled back.
int write_back_before_call(int session) { return fpst_gather_flush_session(session); }
int write_back_before_end(int volume_id, int session) { return fpst_gather_flush_volume(volume_id, session, 1); }

// Runs insert with a gather scope open when the change belongs to a logging transaction, and
// directly otherwise. The result of insert is returned unchanged either way, so callers need not
// know which path was taken.
template <class Fn>
int gathering(const T_RECORD_OP& op, Fn insert) {
  // The null test has to stay first, since the second test reads through op.volume. Without a
  // volume or without logging no scope is opened, and no hook is installed either.
  if (op.volume == nullptr || !op.volume->tx.logging) return insert();
  static std::once_flag hooks;
  // The hooks go in before the first scope opens, so no post can be gathered while nothing is
  // there to write it back or drop it. call_once makes threads that arrive together wait until the
  // installation has finished.
  std::call_once(hooks, [] {
    frame_set_before_call(write_back_before_call, fpst_gather_pending());
    voltx_set_hooks(write_back_before_end, fpst_gather_drop_volume);
  });
  // The scope lives until gathering returns, so it stays open for the whole of insert() and closes
  // after its result is known, on failure as well.
  T_FPST_GATHER_SCOPE scope;
  return insert();
}

}  // namespace

// Stores through the same checks as an insert, but enters without FRAME_GATHERS and calls its
// operation directly, not through gathering().
int ts_table_store_record(char* err, int handle, char** values, int* lengths, int language, int charset) {
  return api_table_change(err, handle, FRAME_REFUSE_VIEW, FRAME_CLAMP, [&](TsFrame& f, T_RECORD_OP& op) {
    if (api_need_values(f, values, lengths) < 0) return -1;
    if (api_need_codes(f, language, charset) < 0) return -1;
    // The values are put together only after both checks have passed. v is a local handed on by
    // address, so it is good for the length of this call only.
    T_RECORD_VALUES v = api_record_values(values, lengths, language, charset);
    return ftbl_store_record(&op, &v);
  });
}

int ts_table_insert_record(char* err, int handle, char* values[], int lengths[], int language, int charset) {
  // FRAME_GATHERS and gathering() belong together: the two inserts that enter with this flag are
  // also the two that open a gather scope. Change one and the other has to follow.
  const int enter = FRAME_REFUSE_VIEW | FRAME_GATHERS;
  return api_table_change(err, handle, enter, FRAME_CLAMP | FRAME_PREFIX, [&](TsFrame& f, T_RECORD_OP& op) {
    if (api_need_values(f, values, lengths) < 0) return -1;
    if (api_need_codes(f, language, charset) < 0) return -1;
    T_RECORD_VALUES v = api_record_values(values, lengths, language, charset);
    // The null stands where an output could go; this export has none to fill. The inner lambda
    // captures by reference, which is fine because gathering() runs it before it returns.
    return gathering(op, [&] { return ftbl_insert_record(&op, &v, nullptr); });
  });
}

int ts_table_insert_record_bulk(char* err, int handle, char* values[], int lengths[], int fields_per_record,
                                int record_count, int language, int charset) {
  const int enter = FRAME_REFUSE_VIEW | FRAME_GATHERS;
  // Each record logs its lines: the call writes them once, before it returns.
  T_LOG_BATCH_SCOPE lines;
  // lines is declared ahead of this call, so it is destroyed only after the frame has finished.
  // This holds for the early returns inside the lambda too, so the log lines of a failed bulk call
  // are covered as well.
  return api_table_change(err, handle, enter, FRAME_CLAMP | FRAME_PREFIX, [&](TsFrame& f, T_RECORD_OP& op) {
    // The arrays are tested only when there are records to read from them. A call with
    // record_count 0 and null arrays passes this line and goes on to the check of the codes; the
    // count itself is handed to the operation as it came.
    if (record_count > 0 && api_need_values(f, values, lengths) < 0) return -1;
    if (api_need_codes(f, language, charset) < 0) return -1;
    T_RECORD_VALUES v = api_record_values(values, lengths, language, charset);
    int n = 0;
    // n satisfies the operation but is not passed on, as the export has no output for it. The
    // caller learns the outcome from the return value alone.
    return gathering(op, [&] { return ftbl_insert_record_bulk(&op, &v, fields_per_record, record_count, &n); });
  });
}

int ts_table_update_record(char* err, int handle, char* values[], int lengths[], int language, int charset) {
  // The enter flags are 0 here and in the updates and deletes below, so unlike the inserts they do
  // not ask the frame to refuse a view. They also leave out FRAME_CLAMP.
  return api_table_change(err, handle, 0, FRAME_PREFIX, [&](TsFrame& f, T_RECORD_OP& op) {
    if (api_need_values(f, values, lengths) < 0) return -1;
    if (api_need_codes(f, language, charset) < 0) return -1;
    T_RECORD_VALUES v = api_record_values(values, lengths, language, charset);
    return ftbl_update_record(&op, &v);
  });
}

int ts_table_update_record_bulk(char* err, int handle, char* values[], int lengths[], int fields_per_record,
                                int record_count, int language, int charset) {
  // As in the bulk insert, this must be declared outside the frame call so that it closes after
  // the frame has finished.
  T_LOG_BATCH_SCOPE lines;
  return api_table_change(err, handle, 0, FRAME_PREFIX, [&](TsFrame& f, T_RECORD_OP& op) {
    // With no records the arrays may be missing, as in the bulk insert.
    if (record_count > 0 && api_need_values(f, values, lengths) < 0) return -1;
    if (api_need_codes(f, language, charset) < 0) return -1;
    T_RECORD_VALUES v = api_record_values(values, lengths, language, charset);
    int n = 0;
    return ftbl_update_record_bulk(&op, &v, fields_per_record, record_count, &n);
  });
}

int ts_table_update_records_by_ids(char* err, int handle, int record_ids[], int count, char* values[],
                                   int lengths[], int language, int charset, int* updated) {
  return api_table_change(err, handle, 0, FRAME_PREFIX, [&](TsFrame& f, T_RECORD_OP& op) {
    // The ids are checked first, and the || stops at the first failure, so a call with both a bad
    // id list and bad values reports only the ids.
    if (api_need_ids(f, record_ids, count) < 0 || api_need_values(f, values, lengths) < 0) return -1;
    if (api_need_codes(f, language, charset) < 0) return -1;
    T_RECORD_VALUES v = api_record_values(values, lengths, language, charset);
    int scratch = 0;
    // One set of values goes with the whole id list: v is built once, not per record. The number
    // of changed records goes to the caller's output if there is one.
    return ftbl_update_records_by_ids(&op, record_ids, count, &v, &sink(updated, scratch));
  });
}

int ts_table_update_records_by_selection(char* err, int handle, char* selection, char* values[], int lengths[],
                                         int language, int charset, int* updated) {
  // Only the values and the codes are checked here. The selection text is handed to the operation
  // as it came.
  return api_table_change(err, handle, 0, FRAME_PREFIX, [&](TsFrame& f, T_RECORD_OP& op) {
    if (api_need_values(f, values, lengths) < 0) return -1;
    if (api_need_codes(f, language, charset) < 0) return -1;
    T_RECORD_VALUES v = api_record_values(values, lengths, language, charset);
    int scratch = 0;
    return ftbl_update_records_by_selection(&op, selection, &v, &sink(updated, scratch));
  });
}

int ts_table_update_record_by_primary_key(char* err, int handle, char* key_values[], int key_count,
                                          char* values[], int lengths[], int language, int charset) {
  return api_table_change(err, handle, 0, FRAME_PREFIX, [&](TsFrame& f, T_RECORD_OP& op) {
    // Two separate lists arrive here: key_values finds the record and values holds the new
    // contents. The key is checked first, so its message wins when both are bad.
    if (api_need_keys(f, key_values, key_count) < 0 || api_need_values(f, values, lengths) < 0) return -1;
    if (api_need_codes(f, language, charset) < 0) return -1;
    T_RECORD_VALUES v = api_record_values(values, lengths, language, charset);
    return ftbl_update_record_by_primary_key(&op, key_values, key_count, &v);
  });
}

int ts_table_update_record_by_id(char* err, int handle, int record_id, char* values[], int lengths[], int language,
                                 int charset) {
  return api_table_change(err, handle, 0, FRAME_PREFIX, [&](TsFrame& f, T_RECORD_OP& op) {
    if (api_need_values(f, values, lengths) < 0) return -1;
    if (api_need_codes(f, language, charset) < 0) return -1;
    T_RECORD_VALUES v = api_record_values(values, lengths, language, charset);
    // A single id has no list to check, so it goes straight to the operation, which also gets no
    // count output.
    return ftbl_update_record_by_id(&op, record_id, &v);
  });
}

int ts_table_delete_record_by_key(char* err, int handle, char* key_values[], int key_count, int to_trash) {
  return api_table_change(err, handle, 0, FRAME_PREFIX, [&](TsFrame& f, T_RECORD_OP& op) {
    if (api_need_keys(f, key_values, key_count) < 0) return -1;
    return ftbl_delete_record_by_key(&op, key_values, key_count, to_trash);
  });
}

// Despite the singular name this takes a list of count ids and hands it to the operation in one
// call. to_trash is passed on unchanged.
int ts_table_delete_record_by_id(char* err, int handle, int record_ids[], int count, int to_trash, int* deleted) {
  return api_table_change(err, handle, 0, FRAME_PREFIX, [&](TsFrame& f, T_RECORD_OP& op) {
    if (api_need_ids(f, record_ids, count) < 0) return -1;
    int scratch = 0;
    return ftbl_delete_records_by_id(&op, record_ids, count, to_trash, &sink(deleted, scratch));
  });
}

int ts_table_undelete_record_by_id(char* err, int handle, int record_ids[], int count, int* undeleted) {
  return api_table_change(err, handle, 0, FRAME_PREFIX, [&](TsFrame& f, T_RECORD_OP& op) {
    if (api_need_ids(f, record_ids, count) < 0) return -1;
    int scratch = 0;
    // The counterpart of the delete by id: same check of the list, same optional count, but no
    // to_trash choice.
    return ftbl_undelete_records_by_id(&op, record_ids, count, &sink(undeleted, scratch));
  });
}

int ts_table_delete_record_selection(char* err, int handle, char* selection, int language, int charset,
                                     int to_trash, int* deleted) {
  return api_table_change(err, handle, 0, FRAME_PREFIX, [&](TsFrame&, T_RECORD_OP& op) {
    int scratch = 0;
    // No record values are involved, so api_record_values is not used. The two codes go through
    // the default helpers and then to the operation beside the selection.
    return ftbl_delete_record_selection(&op, selection, api_default_language(language), api_default_charset(charset),
                                        to_trash, &sink(deleted, scratch));
  });
}

// Nothing from the caller is checked here; max_records reaches the operation unchanged, whatever
// its sign.
int ts_table_empty_trash_box(char* err, int handle, int max_records, int* deleted) {
  return api_table_change(err, handle, 0, FRAME_PREFIX, [&](TsFrame&, T_RECORD_OP& op) {
    int scratch = 0;
    return ftbl_empty_trash_box(&op, max_records, &sink(deleted, scratch));
  });
}
