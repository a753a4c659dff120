// Exports of a table's record count, the list of its live records, the
// dump of the records' storage chains and the record check.
#include "src-ts/hwzl.h"

#include "src-ts/ts-api-table.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "sys/sy-msg.h"

int ts_table_get_record_count(char* err, int handle, int* count) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_CLAMP, [&](TsFrame& f) {
    if (count == nullptr) return sy_msg(f.msg(), "no place for the count.");
    // The count is read into a local, so a failed call leaves the caller's value alone.
    int32_t n = 0;
    int r = ftbl_get_record_count(f.session(), api_table(f), &n);
    if (r == 0) *count = n;
    return r;
  });
}

int ts_table_select_all(char* err, int handle, int start, int* const ids, int count, int* returned, int* total) {
  return api_table_call(err, handle, 0, FRAME_PREFIX, [&](TsFrame& f) {
    if (count < 0) return sy_msg(f.msg(), "record count %d out of range.", count);
    // A null list is accepted when count is 0, so the call still reaches the operation with no
    // room for ids.
    if (ids == nullptr && count > 0) return sy_msg(f.msg(), "no place for the record ids.");
    int n = 0, t = 0;
    int r = ftbl_select_all(f.session(), api_table(f), start, ids, count, &n, &t);
    // Unlike the record count above, these are written whatever the result. After a failure they
    // hold what the operation had set by then, or 0 if it set nothing.
    if (returned) *returned = n;
    if (total) *total = t;
    return r;
  });
}

int ts_table_format_clob(char* err, int handle, int first_record, int max_records, char* const text, int* length) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_PREFIX, [&](TsFrame& f) {
    // api_dump_room gets length below, before the dump fills it, so it has to be there even if the
    // caller cares only for the text.
    if (length == nullptr) return sy_msg(f.msg(), "no place for the length.");
    return ftbl_format_clob(f.session(), api_table(f), first_record, max_records, text,
                            (size_t)api_dump_room(text, length), length);
  });
}

int ts_table_verify_clob(char* err, int handle, int unused_flag) {
  // The flag is handed to the check in spite of its name, so its value is not dropped at this
  // level.
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0,
                        [&](TsFrame& f) { return ftbl_check_clobs(f.session(), api_table(f), unused_flag); });
}
