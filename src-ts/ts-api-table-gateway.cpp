// Exports of a table's gateway definitions: thin shells of the table-handle
// frame around the gateway operations of ts-ftbl0-gway.h. The read by name
// is prefixed with the table's name, the others are plain. Views have no
// gateway page of their own and are refused.
#include "src-ts/hwzl.h"

#include "src-ts/ts-api-table.h"
#include "src-ts/ts-ftbl0-gway.h"
#include "sys/sy-msg.h"

// Callers size their buffers by the public constants while the gateway code works with its own.
// The name size includes one byte for the closing zero. Should either side change alone, the build
// stops here.
static_assert(TS_GATEWAY_NAME_SIZE == GWAY_NAME_MAX + 1 && TS_GATEWAY_TEXT_SIZE == GWAY_TEXT_SIZE,
              "the public buffer sizes are the gateway code's");
// The same tie for the number of words, which is what a caller goes by when sizing the items
// array.
static_assert(TS_GATEWAY_WORDS == GWAY_WORDS_FILE, "a definition has at most this many words");

namespace {

// The read outputs emptied first, so a failure leaves nothing to misread.
int read_record(TsFrame& f, const char* name, int number, char* const buffer, int size, int* length,
                void** const items, int* item_count) {
  // Clearing comes before the test of items, so even a call refused for missing items leaves both
  // counts at 0.
  if (length) *length = 0;
  if (item_count) *item_count = 0;
  if (items == nullptr) return sy_msg(f.msg(), "no place for the gateway values.");
  int words = 0, used = 0;
  // The name decides which reader runs: with a name, number is ignored; a null name means reading
  // by number. Callers that read by name must therefore rule out null themselves.
  int r = name != nullptr
              ? ftbl_read_gateway_record_by_name(f.session(), api_table(f), name, buffer, size, items, &words, &used)
              : ftbl_read_gateway_record_by_no(f.session(), api_table(f), number, buffer, size, items, &words, &used);
  // On failure the caller's counts keep the zeros set above, even if words or used were already
  // filled in.
  if (r < 0) return r;
  if (length) *length = used;
  if (item_count) *item_count = words;
  return 0;
}

}  // namespace

int ts_table_create_gateway(char* err, int handle, char* gateway_name, int type, void* values[], int value_count) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    // The name, the type and the values with their count are passed through untested; this shell
    // adds only the frame.
    return ftbl_create_gateway(f.session(), api_table(f), gateway_name, type, values, value_count);
  });
}

int ts_table_drop_gateway(char* err, int handle, char* gateway_name) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0,
                        [&](TsFrame& f) { return ftbl_drop_gateway(f.session(), api_table(f), gateway_name); });
}

int ts_table_read_gateway_record(char* err, int handle, char* gateway_name, char* const buffer, int size,
                                 int* length, void** const items, int* item_count) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_PREFIX, [&](TsFrame& f) {
    // This test cannot be left to read_record: it would take the null name as a request by number
    // and read gateway 0, the number passed below.
    if (gateway_name == nullptr) return sy_msg(f.msg(), "no gateway name given.");
    return read_record(f, gateway_name, 0, buffer, size, length, items, item_count);
  });
}

int ts_table_read_gateway_record_by_no(char* err, int handle, int gateway_no, char* const buffer, int size,
                                       int* length, void** const items, int* item_count) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    // The null name selects the read by number, so gateway_no is what counts here.
    return read_record(f, nullptr, gateway_no, buffer, size, length, items, item_count);
  });
}

int ts_table_format_gateway_record(char* err, int handle, int gateway_no, char* const text1, char* const text2) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    // Only text1 is required here. text2 is passed on as it came, null or not.
    if (text1 == nullptr) return sy_msg(f.msg(), "no place for the gateway name.");
    return ftbl_format_gateway_record(f.session(), api_table(f), gateway_no, text1, text2);
  });
}

int ts_table_update_gateway_last_upd_time(char* err, int handle, char* const gateway_name, char* const time_text) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    // Name and time text go straight to the operation, so neither is tested in this shell.
    return ftbl_update_gateway_last_upd_time(f.session(), api_table(f), gateway_name, time_text);
  });
}

int ts_table_get_gateway_count(char* err, int handle, int* count) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    if (count == nullptr) return sy_msg(f.msg(), "no place for the count.");
    int32_t n = 0;
    int r = ftbl_get_gateway_count(f.session(), api_table(f), &n);
    // The count goes through a local of type int32_t and reaches the caller only on success.
    if (r == 0) *count = n;
    return r;
  });
}
