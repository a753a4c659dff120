// Exports of a table's gateway definitions.
//
// A table of this kernel has an empty gateway page (ts-ftbl0-define.cpp:
// word 1 is the entry count, 0), and no kernel call creates an entry. So
// the count is read from the page, and every export that names a gateway
// answers as for a table without one: "no gateway created.", or "gateway
// %d out of range(%d)." by number. A page that does hold entries was
// written by something that knows their layout; it is refused with
// "table gateways not supported (%d)." rather than read wrongly.
#include "src-ts/hwzl.h"

#include "src-ts/ts-api-table.h"
#include "src-ts/ts-bcache-fixed.h"
#include "src-ts/ts-ftbl0.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

// The entry count of the table's gateway page (0 without a page).
int gateway_count(TsFrame& f, int32_t* count) {
  *count = 0;
  const C_TABLE_SCHEMA* s = ftbl_schema(api_table(f));
  if (s == nullptr) return sy_msg(f.msg(), "table schema not loaded.");
  if (s->gateway_page == -1) return 0;
  FixedPage fx(f.session());
  int r = fx.fix(s->volume_id, s->table_file_no, s->gateway_page, 0);
  if (r < 0) return r;
  *count = (int32_t)sy_get_le32(fx.page() + 4);
  if (*count < 0) return sy_msg(f.msg(), "gateway page of table '%s' corrupt (%d).", s->table_name, *count);
  return 0;
}

// 0 when the table has no gateway, else the failure of an unreadable or
// unsupported page.
int need_no_entries(TsFrame& f, int32_t* count) {
  int r = gateway_count(f, count);
  if (r < 0) return r;
  return *count == 0 ? 0 : sy_msg(f.msg(), "table gateways not supported (%d).", *count);
}

// The read by name or number: the outputs are emptied first.
int read_record(TsFrame& f, int by_number, int number, char* const buffer, int size, int* length,
                void** const items, int* item_count) {
  (void)items;
  if (length) *length = 0;
  if (item_count) *item_count = 0;
  if (buffer != nullptr && size > 0) buffer[0] = 0;
  int32_t count = 0;
  int r = need_no_entries(f, &count);
  if (r < 0) return r;
  if (by_number) return sy_msg(f.msg(), "gateway %d out of range(%d).", number, count);
  return sy_msg(f.msg(), "no gateway created.");
}

}  // namespace

int ts_table_read_gateway_record(char* err, int handle, char* gateway_name, char* const buffer, int size,
                                 int* length, void** const items, int* item_count) {
  (void)gateway_name;
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_PREFIX, [&](TsFrame& f) {
    return read_record(f, 0, 0, buffer, size, length, items, item_count);
  });
}

int ts_table_read_gateway_record_by_no(char* err, int handle, int gateway_no, char* const buffer, int size,
                                       int* length, void** const items, int* item_count) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    return read_record(f, 1, gateway_no, buffer, size, length, items, item_count);
  });
}

int ts_table_format_gateway_record(char* err, int handle, int gateway_no, char* const text1, char* const text2) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    if (text1 != nullptr) text1[0] = 0;
    if (text2 != nullptr) text2[0] = 0;
    int32_t count = 0;
    int r = need_no_entries(f, &count);
    if (r < 0) return r;
    return sy_msg(f.msg(), "gateway %d out of range(%d).", gateway_no, count);
  });
}

int ts_table_update_gateway_last_upd_time(char* err, int handle, char* const gateway_name, char* const time_text) {
  (void)gateway_name, (void)time_text;
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    int32_t count = 0;
    int r = need_no_entries(f, &count);
    if (r < 0) return r;
    return sy_msg(f.msg(), "no gateway created.");
  });
}

int ts_table_get_gateway_count(char* err, int handle, int* count) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    if (count == nullptr) return sy_msg(f.msg(), "no place for the count.");
    int32_t n = 0;
    int r = gateway_count(f, &n);
    if (r == 0) *count = n;
    return r;
  });
}
