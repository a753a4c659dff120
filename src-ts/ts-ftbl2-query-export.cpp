// The exported schema queries of a table handle: the table frame around
// the workers of ts-ftbl2.h.
#include "src-ts/hwzl.h"
#include "src-ts/ts-api-table.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-ftbl2-query.h"
#include "sys/sy-msg.h"

#include <initializer_list>
#include <utility>

namespace {

// Flags for finish on the plain queries and on argument refusals. ts_table_get_internal_field_no
// passes 0 instead, and the keyword calls pass FRAME_PREFIX from the transaction check on.
const int kFlags = FRAME_CLAMP;

// Called only after enter_table has succeeded, since it reads through the handle that the frame
// holds.
C_STORAGE_FILE* table_of(TsFrame& f) { return f.table()->table; }

// The refusal of a null place for a result: the text, and the frame left.
int no_place(TsFrame& f, const char* what) {
  // The value sy_msg returns becomes the result of the call, so text and failure leave in one
  // step.
  return f.finish(sy_msg(f.msg(), "no place for the %s.", what), kFlags);
}

// The first of the named places that is null, or nullptr when none is.
const char* first_null(std::initializer_list<std::pair<const void*, const char*>> places) {
  // With several null places the first one listed is named: a null name and a null field count
  // give "no place for the name."
  for (const auto& p : places)
    if (p.first == nullptr) return p.second;
  return nullptr;
}

// The places both field schema queries fill.
const char* missing_schema_place(char** type_name, int* max_length, int* max_stale, int* min_length, int* min_stale,
                                 double* average) {
  // The places have different pointer types; each converts to const void* for the null test alone
  // and is not written here.
  return first_null({{type_name, "type name"},
                     {max_length, "largest length"},
                     {max_stale, "largest length's staleness"},
                     {min_length, "smallest length"},
                     {min_stale, "smallest length's staleness"},
                     {average, "average length"}});
}

}  // namespace

// The number goes out through count, and the return value carries only success or failure.
int ts_table_get_field_count(char* err, int handle, int* count) {
  TsFrame f;
  int r = f.enter_table(err, handle, FRAME_REFUSE_VIEW);
  // A refused entry returns at once without finish; each exit after a successful entry goes
  // through finish, directly or by way of no_place.
  if (r < 0) return r;
  if (count == nullptr) return no_place(f, "count");
  C_TABLE_SCHEMA* s = ftbl_schema(table_of(f));
  // ftbl_schema can give null, so this test has to come before field_count is read.
  if (s == nullptr) return f.finish(-1, kFlags);
  *count = s->field_count;
  return f.finish(0, kFlags);
}

// Looks a field up by number. The name and type text handed out are the worker's own pointers, not
// copies, so the caller must not change or free them.
int ts_table_get_field_schema(char* err, int handle, int field_no, char** name, char** type_name, int* max_length,
                              int* max_stale, int* min_length, int* min_stale, double* average) {
  TsFrame f;
  int r = f.enter_table(err, handle, FRAME_REFUSE_VIEW);
  if (r < 0) return r;
  if (name == nullptr) return no_place(f, "name");
  // The places are all tested before the worker runs, because results are written through them
  // afterwards with no further check.
  if (const char* what = missing_schema_place(type_name, max_length, max_stale, min_length, min_stale, average))
    return no_place(f, what);
  // Names and staleness go into locals first and reach the caller only on success. The two lengths
  // and the average are passed straight to the worker.
  const char *n = nullptr, *t = nullptr;
  // The worker reports staleness as 0 or FSTAT_STALE, which is bit 31. Cast to a 32-bit int, a
  // stale bound reads as -2147483648, so callers should test for non-zero and not for a positive
  // value.
  uint32_t xs = 0, ns = 0;
  r = ftbl_get_field_schema(f.session(), table_of(f), field_no, &n, &t, max_length, &xs, min_length, &ns, average);
  if (r == 0) {
    *name = (char*)n;
    *type_name = (char*)t;
    *max_stale = (int)xs;
    *min_stale = (int)ns;
  }
  return f.finish(r, kFlags);
}

// The same query with the field found by name in any case. It gives back the field's number in
// place of its name, and the worker sets that number only when the whole query succeeds.
int ts_table_get_field_schema_by_name(char* err, int handle, char* field_name, int* field_no, char** type_name,
                                      int* max_length, int* max_stale, int* min_length, int* min_stale,
                                      double* average) {
  TsFrame f;
  int r = f.enter_table(err, handle, FRAME_REFUSE_VIEW);
  if (r < 0) return r;
  if (field_name == nullptr) return f.finish(sy_msg(f.msg(), "no field name given."), kFlags);
  if (field_no == nullptr) return no_place(f, "field number");
  if (const char* what = missing_schema_place(type_name, max_length, max_stale, min_length, min_stale, average))
    return no_place(f, what);
  const char* t = nullptr;
  uint32_t xs = 0, ns = 0;
  r = ftbl_get_field_schema_by_name(f.session(), table_of(f), field_name, field_no, &t, max_length, &xs, min_length,
                                    &ns, average);
  if (r == 0) {
    *type_name = (char*)t;
    *max_stale = (int)xs;
    *min_stale = (int)ns;
  }
  return f.finish(r, kFlags);
}

// The field number itself is the return value, so 0 is a valid find and only a negative result
// means failure.
int ts_table_get_internal_field_no(char* err, int handle, char* field_name) {
  TsFrame f;
  int r = f.enter_table(err, handle, FRAME_REFUSE_VIEW);
  if (r < 0) return r;
  C_TABLE_SCHEMA* s = ftbl_schema(table_of(f));
  if (s == nullptr) return f.finish(-1, 0);
  return f.finish(schema_find_field(f.msg(), s, field_name), 0);
}

// Implicit indexes are not counted, so the numbers ts_table_get_index_schema accepts run from 0 to
// count - 1.
int ts_table_get_index_count(char* err, int handle, int* count) {
  TsFrame f;
  int r = f.enter_table(err, handle, FRAME_REFUSE_VIEW);
  if (r < 0) return r;
  if (count == nullptr) return no_place(f, "count");
  C_TABLE_SCHEMA* s = ftbl_schema(table_of(f));
  if (s == nullptr) return f.finish(-1, kFlags);
  return f.finish(ftbl_get_index_count(s, count), kFlags);
}

int ts_table_get_index_schema(char* err, int handle, int index_no, char** name, int* field_count) {
  TsFrame f;
  int r = f.enter_table(err, handle, FRAME_REFUSE_VIEW);
  if (r < 0) return r;
  if (const char* what = first_null({{name, "name"}, {field_count, "field count"}})) return no_place(f, what);
  C_TABLE_SCHEMA* s = ftbl_schema(table_of(f));
  if (s == nullptr) return f.finish(-1, kFlags);
  const T_INDEX_DESC* d = nullptr;
  // d ends up pointing at a descriptor in the schema's index list, and the caller's name points
  // into that descriptor.
  r = ftbl_get_index_schema(s, index_no, &d, field_count);
  if (r == 0) *name = (char*)d->name;
  // The worker fails without a text, so one is added here unless the buffer already holds one.
  // With two explicit indexes, index_no 2 gives "index number 2 out of range."
  if (r < 0 && !f.msg()[0]) sy_msg(f.msg(), "index number %d out of range.", index_no);
  return f.finish(r, kFlags);
}

// fields comes without a size, so the caller must provide room for MAX_N_INDEX_FIELD numbers.
int ts_table_get_index_field_schema(char* err, int handle, char* index_name, int* fields, int* count) {
  TsFrame f;
  int r = f.enter_table(err, handle, FRAME_REFUSE_VIEW);
  if (r < 0) return r;
  if (index_name == nullptr) return f.finish(sy_msg(f.msg(), "no index name given."), kFlags);
  if (const char* what = first_null({{fields, "fields"}, {count, "count"}})) return no_place(f, what);
  C_TABLE_SCHEMA* s = ftbl_schema(table_of(f));
  if (s == nullptr) return f.finish(-1, kFlags);
  return f.finish(ftbl_get_index_field_schema(s, index_name, fields, count), kFlags);
}

// Posts a keyword for one record into the index of the named field. The arguments are checked
// first, then the write transaction, and only then is the index changed.
int ts_table_insert_internal_keyword(char* err, int handle, char* field_name, char* keyword, int record_id,
                                     unsigned short* locations, int location_count) {
  TsFrame f;
  int r = f.enter_table(err, handle, FRAME_REFUSE_VIEW);
  if (r < 0) return r;
  if (location_count < 0) return f.finish(sy_msg(f.msg(), "location count %d out of range.", location_count), kFlags);
  // A null array is accepted when the count is 0, since no location is then read from it.
  if (locations == nullptr && location_count > 0) return f.finish(sy_msg(f.msg(), "no locations given."), kFlags);
  C_VOLUME* volume = nullptr;
  // The posting changes the index, so it is refused here before the worker is reached when the
  // write transaction check fails.
  if (api_need_write_transaction(f, &volume) < 0) return f.finish(-1, FRAME_PREFIX);
  r = ftbl_insert_internal_keyword(f.session(), table_of(f), field_name, keyword, record_id, locations,
                                   location_count);
  return f.finish(r, FRAME_PREFIX);
}

// The counterpart of the insert, taking a list of records for one keyword and keeping the same
// order of checks.
int ts_table_delete_internal_keyword(char* err, int handle, char* field_name, char* keyword, int* record_ids,
                                     int count) {
  TsFrame f;
  int r = f.enter_table(err, handle, FRAME_REFUSE_VIEW);
  if (r < 0) return r;
  if (count < 0) return f.finish(sy_msg(f.msg(), "record count %d out of range.", count), kFlags);
  // As with locations, a null list passes only together with count 0.
  if (record_ids == nullptr && count > 0) return f.finish(sy_msg(f.msg(), "no record ids given."), kFlags);
  C_VOLUME* volume = nullptr;
  if (api_need_write_transaction(f, &volume) < 0) return f.finish(-1, FRAME_PREFIX);
  r = ftbl_delete_internal_keyword(f.session(), table_of(f), field_name, keyword, record_ids, count);
  return f.finish(r, FRAME_PREFIX);
}
