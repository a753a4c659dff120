// The exported search options of a table handle: the table frame around
// the workers of ts2-ftbl-context.h. Views are refused; the workers'
// results and texts reach the caller unchanged (no table name in front,
// nothing clamped).
#include "src-ts/hwzl.h"
#include "src-ts/ts-api-table.h"
#include "src-ts/ts-ftbl1.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "sys/sy-msg.h"

int ts2_table_set_search_condition(char* err, int handle, int type, int value) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    return ts2ftbl_set_search_condition(f.table(), f.msg(), type, value);
  });
}

int ts2_table_load_page_rank_field(char* err, int handle, char* field_name) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    C_TABLE_SCHEMA* s = ftbl_schema(api_table(f));
    if (s == nullptr) return sy_msg(f.msg(), "table schema not loaded.");
    // The name must be the field's own, in its case; a name of no field is
    // told by the result alone.
    int no = -1;
    T_FIELD_TYPE type = {};
    if (field_name == nullptr || ftbl_find_field(s, field_name, &no, &type) < 0) return -1;
    uint32_t base = type.flags & FT_BASE_MASK;
    if (base != FT_INT16 && base != FT_INT32) return sy_msg(f.msg(), "rankvalue field should be INT16 or INT32");
    void* values = nullptr;
    int r = ftbl_load_meta_field_data(f.session(), api_table(f), field_name, &values);
    if (r < 0) return r;
    return ts2ftbl_load_page_rank_field(f.table(), f.msg(), field_name);
  });
}

int ts_table_control_relevant_keyword_count(char* err, int handle, int* values, int count, int which) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    if (count < 0) return sy_msg(f.msg(), "keyword count %d out of range.", count);
    return ts2ftbl_control_relevant_keyword_count(f.table(), f.msg(), values, count, which);
  });
}

int ts2_table_get_search_partial(char* err, int handle, int* partial) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_PREFIX | FRAME_CLAMP, [&](TsFrame& f) {
    C_SEARCH_CONTEXT* c = ts2ftbl_context(f.table());
    if (c == nullptr) return sy_msg(f.msg(), "table closed or not opened.");
    if (partial == nullptr) return sy_msg(f.msg(), "no place for the partial flag given.");
    *partial = ts2ftbl_search_partial(c);
    return 0;
  });
}
