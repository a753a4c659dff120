// Exports of a table handle's small lookups: the record id of a primary
// key, the record-id high-water mark, the name of a bound field and the
// field at a position of an explicit index.
//
// Invariants:
// - a position or number from the caller is checked against the list it
//   indexes before anything is read: an index past the binding or past an
//   index's members would read beyond the arrays;
// - the index numbers are those of ts_table_get_index_schema (explicit
//   indexes only, in schema order), so that a caller walking the indexes
//   with it and asking for their members with ts_table_get_index_field_no
//   gets the members of the index it was told about.
#include "src-ts/hwzl.h"

#include "src-ts/ts-api-table.h"
#include "src-ts/ts-ftbl0-page.h"
#include "src-ts/ts-ftbl2-handle-ops.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-sfile.h"
#include "sys/sy-msg.h"

int ts_table_get_record_no(char* err, int handle, char** const key_values, int key_count, int* record_id) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    if (api_need_keys(f, key_values, key_count) < 0) return -1;
    if (record_id == nullptr) return sy_msg(f.msg(), "no place for the record id.");
    int32_t id = -1;
    int r = ftbl_get_record_no(f.table(), (const char* const*)key_values, key_count, &id);
    if (r == 0) *record_id = id;
    return r;
  });
}

int ts_table_get_record_count_hwm(char* err, int handle, int* count) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_CLAMP, [&](TsFrame& f) {
    if (count == nullptr) return sy_msg(f.msg(), "no place for the count.");
    int32_t n = 0;
    int r = sfile_rowid_count(api_table(f), f.session(), &n);
    if (r == 0) *count = n;
    return r;
  });
}

int ts_table_get_field_name(char* err, int handle, int position, char** name) {
  return api_table_call(err, handle, 0, 0, [&](TsFrame& f) {
    const C_RECORD_IMAGE* img = api_image(f);
    if (name == nullptr) return sy_msg(f.msg(), "no place for the field name.");
    if (position < 0 || position >= img->bound_count)
      return sy_msg(f.msg(), "field position %d out of range (0..%d).", position, img->bound_count - 1);
    *name = (char*)img->schema->fields[img->bound[position]].name;
    return 0;
  });
}

int ts_table_get_index_field_no(char* err, int handle, int index_no, int position, int* field_no) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_CLAMP, [&](TsFrame& f) {
    if (field_no == nullptr) return sy_msg(f.msg(), "no place for the field number.");
    C_TABLE_SCHEMA* s = ftbl_schema(api_table(f));
    if (s == nullptr) return sy_msg(f.msg(), "table schema not loaded.");
    int count = 0;
    ftbl_get_index_count(s, &count);
    const T_INDEX_DESC* d = nullptr;
    int members = 0;
    if (ftbl_get_index_schema(s, index_no, &d, &members) < 0)
      return sy_msg(f.msg(), "index number %d out of range (0..%d).", index_no, count - 1);
    if (members > MAX_N_INDEX_FIELD) members = MAX_N_INDEX_FIELD;
    if (position < 0 || position >= members)
      return sy_msg(f.msg(), "index field position %d out of range (0..%d).", position, members - 1);
    *field_no = d->members[position];
    return 0;
  });
}
