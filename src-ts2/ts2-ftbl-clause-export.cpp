// The export that sets a table handle's order keys from a key list.
#include "src-ts/hwzl.h"
#include "src-ts/ts-api-table.h"
#include "src-ts2/ts2-ftbl-clause.h"
#include "sys/sy-msg.h"

// No record is sorted here: record_ids is ignored and the keys are only stored with the handle. A
// key_count of 0 removes the keys stored earlier.
int ts_table_sort_record_by_field(char* err, int handle, int* record_ids, int unused1, int unused2,
                                  char** field_names, int* desc, int key_count) {
  (void)record_ids, (void)unused1, (void)unused2;
  // Without a message buffer there is nowhere to report, so the call ends before a frame is made.
  if (err == nullptr) return -1;
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_CLAMP, [&](TsFrame& f) {
    if (key_count < 0) return sy_msg(f.msg(), "sort key count %d out of range.", key_count);
    if (key_count > 0 && field_names == nullptr) return sy_msg(f.msg(), "no sort keys given.");
    return ts2ftbl_sort_record_by_field(f.table(), f.msg(), key_count, field_names, desc, 0, nullptr, nullptr,
                                        nullptr);
  });
}
