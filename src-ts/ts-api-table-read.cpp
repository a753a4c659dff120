// Exports of a table handle's row and field reads, meta values and bound
// column descriptions.
#include "src-ts/hwzl.h"

#include "src-ts/ts-api-table.h"
#include "src-ts/ts-ftbl0-types.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-opref-kind.h"
#include "src-ts/ts-trio.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

// trio_print_meta_value is given the caller's text without a size, so nothing at run time could
// limit what it writes. This check at build time ties the public size to the one used inside.
static_assert(TS_TABLE_META_TEXT_SIZE >= FVAL_TEXT_SIZE, "a meta value's text must fit the caller's room");

namespace {

// The row by primary key: "primary key '%s' not found." when no record
// outside the trash box has it. *field_count gets the bound count first.
int read_by_key(TsFrame& f, char* key_values[], int key_count, char* values[], int lengths[], int* record_id,
                int* field_count) {
  C_RECORD_IMAGE* img = api_image(f);
  if (field_count) *field_count = img->bound_count;
  // By now *field_count is set, so a call that fails on this line or the next still tells the
  // caller the bound count.
  if (key_values == nullptr || key_count <= 0) return sy_msg(f.msg(), "no key values given.");
  if (values == nullptr || lengths == nullptr) return sy_msg(f.msg(), "no place for the values.");
  // The reader reports the language and charset of the row, but neither export built on this
  // function has an output for them, so they are dropped.
  int language = 0, charset = 0;
  int32_t id = -1;
  int r = trio_read_row_by_primary_key(f.session(), api_table(f), img, key_values, key_count, (const char**)values,
                                       (int32_t*)lengths, &language, &charset, &id);
  // The reader has a result of its own for a missing row: 1, apart from 0 for success. It is
  // turned into an error message here so that callers of the exports do not meet it as a plain 1.
  if (r == 1) {
    // This buffer serves the message only. The parts of a key of several fields are joined in it,
    // and its size is passed along as the limit.
    char joined[64];
    return sy_msg(f.msg(), "primary key '%s' not found.", sy_join_names(joined, sizeof joined, key_values, key_count));
  }
  // The id is handed out only for a row that was found; otherwise the caller's variable keeps its
  // value.
  if (r == 0 && record_id) *record_id = id;
  return r;
}

}  // namespace

int ts_table_read_row(char* err, int handle, int record_id, char* values[], int lengths[], int* field_count) {
  return api_table_call(err, handle, 0, FRAME_PREFIX, [&](TsFrame& f) {
    C_RECORD_IMAGE* img = api_image(f);
    // Set before the arrays are tested: a call without arrays fails, yet it still returns the
    // bound count.
    if (field_count) *field_count = img->bound_count;
    if (values == nullptr || lengths == nullptr) return sy_msg(f.msg(), "no place for the values.");
    // Only a live record is a row: one in the trash box is deleted too.
    int language = 0, charset = 0;
    const int r = trio_read_live_row(f.session(), api_table(f), img, record_id, (const char**)values,
                                     (int32_t*)lengths, &language, &charset);
    // As with the read by key, 1 means that there is no such row and becomes a message; other
    // results pass unchanged.
    return r == 1 ? sy_msg(f.msg(), "record %d out of range or deleted.", record_id) : r;
  });
}

int ts_table_read_row_by_key(char* err, int handle, char* key_values[], int key_count, char* values[], int lengths[],
                             int* record_id, int* field_count) {
  // This export and the next do the same read through read_by_key. They differ only in
  // FRAME_PREFIX, so a change to the reading itself belongs in that function and reaches both.
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_PREFIX, [&](TsFrame& f) {
    return read_by_key(f, key_values, key_count, values, lengths, record_id, field_count);
  });
}

int ts2_table_read_record_by_primary_key(char* err, int handle, char** const key_values, int key_count,
                                         char** values, int* lengths, int* record_id, int* field_count) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    return read_by_key(f, key_values, key_count, values, lengths, record_id, field_count);
  });
}

int ts_table_read_field_data(char* err, int handle, char* field_name, int record_id, char** data, int* length) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_CLAMP, [&](TsFrame& f) {
    // Both outputs are required: the value is described by a pointer and a length, and one without
    // the other could not be used.
    if (data == nullptr || length == nullptr) return sy_msg(f.msg(), "no place for the value.");
    const char* value = nullptr;
    int32_t n = 0;
    int r = trio_read_field_data(f.session(), api_table(f), api_image(f), field_name, record_id, &value, &n);
    // The pointer from the reader is handed out as it is: the export makes no copy, and the cast
    // only removes const. On failure both outputs stay untouched.
    if (r == 0) {
      *data = (char*)value;
      *length = n;
    }
    return r;
  });
}

int ts_table_read_meta_field_data(char* err, int handle, char* field_name, int first_record, int record_count,
                                  void* buffer, int buffer_size, int* bytes, int* width) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_CLAMP | FRAME_PREFIX, [&](TsFrame& f) {
    // A missing buffer is refused only when it is said to have room. A call with a null buffer and
    // size 0 goes through to the reader.
    if (buffer == nullptr && buffer_size > 0) return sy_msg(f.msg(), "no buffer given.");
    int32_t b = 0, w = 0;
    int r = trio_read_meta_field_data(f.session(), api_table(f), field_name, first_record, record_count, buffer,
                                      buffer_size, &b, &w);
    // Both figures are optional and are written only on success.
    if (r == 0) {
      if (bytes) *bytes = b;
      if (width) *width = w;
    }
    return r;
  });
}

int ts_table_print_meta_value(char* err, int handle, char* field_name, void* value, char* text) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_CLAMP | FRAME_PREFIX, [&](TsFrame& f) {
    // text must have room for TS_TABLE_META_TEXT_SIZE bytes; no size is passed, so this test can
    // only catch a missing pointer.
    if (value == nullptr || text == nullptr) return sy_msg(f.msg(), "no value or no place for its text.");
    return trio_print_meta_value(f.session(), api_table(f), field_name, value, text);
  });
}

int ts_table_get_column_schema(char* err, int handle, int position, char** name, char** type_name,
                               char** reference_kind) {
  return api_table_call(err, handle, 0, 0, [&](TsFrame& f) {
    const C_RECORD_IMAGE* img = api_image(f);
    // A position beyond the binding would read past the bound list.
    if (position < 0 || position >= img->bound_count)
      return sy_msg(f.msg(), "field position %d out of range (0..%d).", position, img->bound_count - 1);
    // The lookup takes two steps: position picks an entry of the bound list, and that entry is the
    // field's number in the schema. If the bound list were 4, 1, position 0 would describe schema
    // field 4, not field 0.
    const T_FIELD_INFO& fi = img->schema->fields[img->bound[position]];
    // Each output may be left out. The name is not copied but points into the schema, so the
    // caller must not write to it or use it once the schema is gone.
    if (name) *name = (char*)fi.name;
    if (type_name) *type_name = (char*)ftype_name(fi.type.flags, fi.type.second);
    if (reference_kind) *reference_kind = (char*)opref_kind_name(fi.ref_kind);
    return 0;
  });
}
