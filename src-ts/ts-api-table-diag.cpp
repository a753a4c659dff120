// Exports of a table's diagnosis through its indexes and files: the warm-up,
// a key's text and counter, an index's post type, the posting-list check,
// the free-size statistics and the two dumps of posting chains and free
// pages.
#include "src-ts/hwzl.h"

#include "src-ts/ts-api-table.h"
#include "src-ts/ts-ftbl2-handle-ops.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "sys/sy-msg.h"

int ts_table_age(char* err, int handle, char* field_names[], int field_count, int age) {
  return api_table_call(err, handle, 0, 0, [&](TsFrame& f) {
    // The names may be missing only when field_count is zero or negative; then the call goes on
    // with a null list and the count as given.
    if (field_count > 0 && field_names == nullptr) return sy_msg(f.msg(), "no field names given.");
    // A name the table lacks fails the call: ageing nothing while saying
    // nothing would hide the caller's mistake.
    return ftbl_age(f.session(), api_table(f), field_names, field_count, age);
  });
}

int ts_table_get_key_info(char* err, int handle, char* field_name, int key_no, char* const key_text, int* counter) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_CLAMP, [&](TsFrame& f) {
    int32_t n = 0;
    // key_text comes without a size from the caller, and the operation is told it has
    // TS_TABLE_KEY_SIZE bytes. A caller must therefore provide at least that much room.
    int r = ftbl_get_key_info(f.session(), api_table(f), field_name, key_no, key_text, TS_TABLE_KEY_SIZE, &n);
    // counter is optional and is written only on success, so after a failure it still holds what
    // the caller put there.
    if (r == 0 && counter != nullptr) *counter = n;
    return r;
  });
}

int ts_table_get_post_type(char* err, int handle, char* field_name, int* post_type) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    // The operation gets post_type directly, with no local in between, so a missing place has to
    // be stopped here.
    if (post_type == nullptr) return sy_msg(f.msg(), "no place for the post type.");
    return ftbl_get_post_type(f.session(), api_table(f), field_name, post_type);
  });
}

int ts_table_verify_post(char* err, int handle, char* field_name, int first_key, int key_count, int verbose) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, 0, [&](TsFrame& f) {
    return ftbl_verify_post(f.table(), field_name, first_key, key_count, verbose);
  });
}

int ts_table_monitor_free_page(char* err, int handle, char* field_name, int* first_page, int* list_pages,
                               int* entries, double* free_bytes, int classes[4]) {
  return api_table_call(err, handle, 0, 0, [&](TsFrame& f) {
    // The results are collected in locals first. That lets the caller leave out any output and
    // keeps all of them untouched when the call fails.
    int32_t first = 0;
    int pages = 0, n = 0, counts[4] = {};
    double total = 0;
    int r = ftbl_monitor_free_page(f.table(), field_name, &first, &pages, &n, &total, counts);
    // Only a negative result counts as failure; zero or more goes on to fill the outputs and is
    // returned as it is.
    if (r < 0) return r;
    if (first_page) *first_page = first;
    if (list_pages) *list_pages = pages;
    if (entries) *entries = n;
    if (free_bytes) *free_bytes = total;
    // In a parameter, int classes[4] is only a pointer, so the compiler does not enforce the size.
    // A caller who passes an array must give it room for four ints.
    if (classes)
      for (int i = 0; i < 4; i++) classes[i] = counts[i];
    return r;
  });
}

int ts_table_format_post_chain(char* err, int handle, char* const field_name, int key_no, char* const text,
                               int* length) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_PREFIX, [&](TsFrame& f) {
    // length is needed twice below: api_dump_room takes it together with text to work out the
    // room, and the dump then gets it as its output. text itself is not refused when null.
    if (length == nullptr) return sy_msg(f.msg(), "no place for the length.");
    return ftbl_format_post_chain(f.session(), api_table(f), field_name, key_no, text, api_dump_room(text, length),
                                  length);
  });
}

int ts_table_format_free_pages(char* err, int handle, char* const field_name, char* const text, int* length) {
  return api_table_call(err, handle, FRAME_REFUSE_VIEW, FRAME_PREFIX, [&](TsFrame& f) {
    // The same rule as for the posting chain: length has to exist before api_dump_room is given
    // it.
    if (length == nullptr) return sy_msg(f.msg(), "no place for the length.");
    return ftbl_format_free_pages(f.session(), api_table(f), field_name, text, (size_t)api_dump_room(text, length),
                                  length);
  });
}
