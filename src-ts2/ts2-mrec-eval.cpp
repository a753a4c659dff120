// The evaluation of a chain condition: each row's target records as the
// AND of its columns' key posts, the rows' sets ORed into the result.
#include <stdio.h>
#include <string.h>

#include "src-ts/ts-btrcode.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl2-handle-ops.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-kcond.h"
#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-mrec.h"
#include "src-ts2/ts2-nrqs-sort.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

const char kTs2MrecEvalTag[] = "src-ts2/ts2-mrec-eval";

int pass_on(C_TABLE_HANDLE* h, char* msg, int r) {
  char* own = session_message_buffer(h->owner_session);
  if (msg != nullptr && own != nullptr && own != msg) snprintf(msg, SY_MSG_SIZE, "%s", own);
  return r;
}

// The posts of the target field's key that is exactly the value, into set
// (prepared by the read): 0, 1 when there is no such key (set empty), -1.
int read_key(char* msg, C_BIT_ARRAY* set, int32_t field_no, const char* value, int32_t length,
             C_TABLE_HANDLE* target) {
  T_SELECT_VALUES v = {nullptr, 0, value, length, nullptr, 0, nullptr, 0};
  int r = ftbl_set_select_condition(target, field_no, FIND_EXACT, &v, KCOND_BOUND_NONE, 0, 0, KCOND_BOUND_NONE);
  if (r < 0) return pass_on(target, msg, -1);
  r = ftbl_read_key_posts(target, 0, INT32_MAX, set);
  if (r < 0) {
    // A key that is not there is an empty result, not a failure.
    char* own = session_message_buffer(target->owner_session);
    if (own != nullptr && strstr(own, "not exists") != nullptr) {
      barr_clear_all(set);
      return 1;
    }
    return pass_on(target, msg, -1);
  }
  if (r == 1) barr_clear_all(set);
  return r;
}

// 1 when the two rows hold the same bytes in every column.
bool same_row(const char** a, const char** b, int32_t column_count) {
  const int32_t* la = chain_row_lengths(a, column_count);
  const int32_t* lb = chain_row_lengths(b, column_count);
  for (int32_t k = 0; k < column_count; k++) {
    if (la[k] != lb[k]) return false;
    if (la[k] > 0 && memcmp(a[k], b[k], (size_t)la[k]) != 0) return false;
  }
  return true;
}

// The time limit of the search on the target (none on a handle no search
// has started on).
bool timed_out(C_TABLE_HANDLE* target) {
  C_SEARCH_CONTEXT* ctx = ts2ftbl_context(target);
  return ctx != nullptr && ts2ftbl_search_timed_out(ctx) != 0;
}

// The field numbers of the target fields, each indexed and of a type whose
// keys are whole values.
int target_field_numbers(C_CHAIN_CONDITION* c, char* msg, const char* const* names, int32_t column_count,
                         C_TABLE_HANDLE* target, int32_t** out) {
  const C_TABLE_SCHEMA* s = ftbl_schema(target->table);
  if (s == nullptr) return sy_msg(msg, "table closed or not opened.");
  int32_t* numbers = (int32_t*)smem_alloc(&c->pool, (int64_t)column_count * 4);
  if (numbers == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C83591)", (long long)column_count * 4);
  for (int32_t k = 0; k < column_count; k++) {
    char b[64];
    int field_no = schema_find_field(msg, s, names != nullptr ? names[k] : nullptr);
    if (field_no < 0) return -1;
    T_FIELD_TYPE type = {0, 0};
    if (schema_get_field_type(s, field_no, &type) != 0)
      return sy_msg(msg, "cannot get field type for '%s' (C28095)", sy_shorten_name(b, sizeof b, names[k]));
    if (type.flags & (FT_TEXT | FT_BLOB | FT_IMAGE | FT_AUDIO))
      return sy_msg(msg, "cannot apply chain operation to text field '%s' (C234435)",
                    sy_shorten_name(b, sizeof b, names[k]));
    // Checked here, not at the first row that has values, so that the
    // answer does not depend on the data.
    if (!s->fields[field_no].indexed) return sy_msg(msg, "no index defined for field %s.", s->fields[field_no].name);
    numbers[k] = field_no;
  }
  *out = numbers;
  return 0;
}

int list_ids(char* msg, const C_BIT_ARRAY* set, int32_t** ids, int32_t* count) {
  int32_t n = barr_count(set);
  if (n <= 0) return 0;
  int32_t* out = srch_alloc_int32(kTs2MrecEvalTag, __LINE__, n);
  if (out == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C14816)", (long long)n * 4);
  int32_t listed = 0;
  barr_list_set_bits(set, out, 0, n, &listed);
  *ids = out;
  *count = listed;
  return 0;
}

}  // namespace

int chain_row_set(char* msg, C_BIT_ARRAY* out, const int32_t* field_numbers, const char** row, int32_t column_count,
                  C_TABLE_HANDLE* target) {
  const int32_t* lengths = chain_row_lengths(row, column_count);
  for (int32_t k = 0; k < column_count; k++) {
    if (row[k] == nullptr || lengths[k] <= 0 || memchr(row[k], 0, (size_t)lengths[k]) != nullptr) {
      barr_clear_all(out);
      return 0;
    }
    if (lengths[k] > BTR_MAX_KEY_LEN)
      return sy_msg(msg, "value too long (%d bytes, at most %d).", (int)lengths[k], BTR_MAX_KEY_LEN);
  }
  int r = read_key(msg, out, field_numbers[0], row[0], lengths[0], target);
  if (r != 0) return r < 0 ? -1 : 0;
  C_BIT_ARRAY column;
  barr_zero(&column);
  for (int32_t k = 1; k < column_count && r == 0 && barr_count(out) > 0; k++) {
    r = read_key(msg, &column, field_numbers[k], row[k], lengths[k], target);
    if (r == 0) barr_and(out, &column);
  }
  barr_destroy(&column);
  if (r < 0) return -1;
  // A column whose key is missing matches no record of the row.
  if (r == 1) barr_clear_all(out);
  return 0;
}

int chain_evaluate(C_CHAIN_CONDITION* c, char* msg, int32_t** ids, int32_t* count, const char* const* target_fields,
                   int32_t column_count, C_TABLE_HANDLE* target) {
  *ids = nullptr;
  *count = 0;
  if (target == nullptr || target->table == nullptr || target->state == nullptr)
    return sy_msg(msg, "table closed or not opened.");
  int32_t hwm = 0;
  if (sfile_rowid_count(target->table, target->owner_session, &hwm) < 0) return pass_on(target, msg, -1);
  if (column_count != c->column_count)
    return sy_msg(msg, "column count mismatch %d:%d", (int)c->column_count, (int)column_count);
  int32_t* fields = nullptr;
  if (target_field_numbers(c, msg, target_fields, column_count, target, &fields) < 0) return -1;
  int32_t* order = (int32_t*)smem_alloc(&c->pool, (int64_t)column_count * 4);
  if (order == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C3588)", (long long)column_count * 4);
  if (chain_order_rows(msg, order, c->rows, c->row_count, column_count) < 0) return -1;
  C_BIT_ARRAY result, row_set;
  barr_zero(&result);
  barr_zero(&row_set);
  int r = barr_prepare(&result, msg, hwm > 0 ? hwm : 1);
  for (int32_t i = 0; i < c->row_count && r == 0; i++) {
    // Ordered rows put equal rows side by side; one of them is enough.
    if (i > 0 && same_row(c->rows[i], c->rows[i - 1], column_count)) continue;
    r = chain_row_set(msg, &row_set, fields, c->rows[i], column_count, target);
    if (r == 0) r = barr_or(&result, msg, &row_set);
    if (r == 0 && timed_out(target)) break;
  }
  if (r == 0) r = list_ids(msg, &result, ids, count);
  barr_destroy(&row_set);
  barr_destroy(&result);
  return r < 0 ? -1 : 0;
}
