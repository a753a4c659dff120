// The rows of a chain condition: read from the source records into the
// pool, and ordered so that equal rows lie next to each other.
#include <stdio.h>
#include <string.h>

#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2.h"
#include "src-ts/ts-hnd.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp-env.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-mrec.h"
#include "src-ts2/ts2-nrqs-sort.h"
#include "sys/sy-msg.h"

namespace {

// Rows counted for the column order: enough to tell a column of few
// distinct values from one of many, without reading every row.
const int32_t kSampleRows = 30;

// The table layer writes into its session's buffer; the caller's buffer
// gets the text too when it is another one.
int pass_on(C_TABLE_HANDLE* h, char* msg, int r) {
  char* own = session_message_buffer(h->owner_session);
  // The pointer test keeps snprintf from copying a buffer onto itself.
  if (msg != nullptr && own != nullptr && own != msg) snprintf(msg, SY_MSG_SIZE, "%s", own);
  return r;
}

// One row's block: column_count value pointers and column_count lengths,
// all zero (null values of length 0).
const char** new_row(C_CHAIN_CONDITION* c, char* msg, int32_t column_count) {
  // Three columns with 8-byte pointers take 3 * (8 + 4) = 36 bytes. The pointers come first, so
  // the lengths behind them are aligned as well.
  int64_t size = (int64_t)column_count * (int64_t)(sizeof(char*) + sizeof(int32_t));
  const char** row = (const char**)smem_alloc(&c->pool, size);
  if (row == nullptr) {
    sy_msg(msg, "cannot allocate %lld bytes (C3583)", (long long)size);
    return nullptr;
  }
  // read_row writes only the columns that have a value, so the others must already read as null
  // with length 0.
  memset(row, 0, (size_t)size);
  return row;
}

// The values of one source record into the row; a record not live, gone
// or wiped out keeps its empty values.
int read_row(C_CHAIN_CONDITION* c, char* msg, C_TABLE_HANDLE* source, int32_t id, const char** scratch,
             int32_t* scratch_lengths, const char** row, int32_t column_count) {
  C_RECORD_IMAGE* img = &source->state->image;
  int live = 0;
  int r = ftbl_record_exists(source->owner_session, source->table, id, &live);
  if (r < 0) return pass_on(source, msg, -1);
  // Returning 0 keeps the empty row in its place, so that row i still belongs to source_ids[i]
  // after loading.
  if (!live) return 0;
  int language = 0, charset = 0;
  r = trio_read_row(source->owner_session, source->table, img, id, scratch, scratch_lengths, &language, &charset);
  if (r == 1) return 0;
  if (r < 0) {
    char* own = session_message_buffer(source->owner_session);
    // A deleted record is told from a real failure only by this word in the session's message; if
    // that wording changes, such a record makes the whole load fail.
    if (own != nullptr && strstr(own, "deleted") != nullptr) return 0;
    return pass_on(source, msg, -1);
  }
  int32_t* lengths = chain_row_lengths(row, column_count);
  // chain_load_rows has checked that bound_count is at most column_count, which keeps these
  // indexes inside the row and the scratch arrays. Columns past the bound fields stay empty.
  for (int32_t k = 0; k < img->bound_count; k++) {
    if (scratch[k] == nullptr || scratch_lengths[k] <= 0) continue;
    // The scratch arrays serve every row in turn, so each value is copied into the pool before the
    // next record is read.
    if ((row[k] = chain_copy_text(c, scratch[k], scratch_lengths[k])) == nullptr)
      return sy_msg(msg, "cannot allocate %lld bytes (C3587)", (long long)scratch_lengths[k] + 1);
    lengths[k] = scratch_lengths[k];
  }
  return 0;
}

}  // namespace

void chain_init(C_CHAIN_CONDITION* c, char* msg) {
  smem_init(&c->pool, msg);
  c->row_count = 0;
  c->column_count = 0;
  c->rows = nullptr;
}

void chain_reset(C_CHAIN_CONDITION* c) {
  smem_free(&c->pool);
  c->row_count = 0;
  c->column_count = 0;
  c->rows = nullptr;
}

void chain_clear_pool(C_CHAIN_CONDITION* c) {
  // The rows lie in the pool themselves, so the pointer and the counts must be dropped together
  // with it.
  smem_reset(&c->pool);
  c->row_count = 0;
  c->column_count = 0;
  c->rows = nullptr;
}

char* chain_copy_text(C_CHAIN_CONDITION* c, const char* text, int32_t length) {
  if (text == nullptr || length <= 0) return nullptr;
  // The extra byte holds the NUL that the strcmp in chain_distinct_count relies on; widening
  // before the addition keeps the largest length from overflowing.
  char* copy = (char*)smem_alloc(&c->pool, (int64_t)length + 1);
  if (copy == nullptr) return nullptr;
  memcpy(copy, text, (size_t)length);
  copy[length] = 0;
  return copy;
}

int chain_load_rows(C_CHAIN_CONDITION* c, char* msg, const int32_t* source_ids, int32_t row_count,
                    int32_t column_count, C_TABLE_HANDLE* source) {
  // Emptying comes before the argument checks, so a refused load also leaves no rows of an earlier
  // one.
  chain_clear_pool(c);
  if (source == nullptr || source->table == nullptr || source->state == nullptr)
    return sy_msg(msg, "table closed or not opened.");
  // Zero rows with null source_ids is a valid load; it ends with rows null and the column count
  // set.
  if (row_count < 0 || column_count <= 0 || (row_count > 0 && source_ids == nullptr))
    return sy_msg(msg, "chain of %d rows of %d columns cannot be loaded", (int)row_count, (int)column_count);
  int32_t bound = source->state->image.bound_count;
  if (bound > column_count)
    return sy_msg(msg, "chain source binds %d fields, more than the %d columns", (int)bound, (int)column_count);
  // Both scratch arrays come from the same pool and stay there, unused after the load, until it is
  // next emptied.
  const char** scratch = (const char**)smem_alloc(&c->pool, (int64_t)column_count * (int64_t)sizeof(char*));
  if (scratch == nullptr)
    return sy_msg(msg, "cannot allocate %lld bytes (C3581)", (long long)column_count * (long long)sizeof(char*));
  int32_t* scratch_lengths = (int32_t*)smem_alloc(&c->pool, (int64_t)column_count * 4);
  if (scratch_lengths == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C3582)", (long long)column_count * 4);
  const char*** rows = nullptr;
  if (row_count > 0 &&
      (rows = (const char***)smem_alloc(&c->pool, (int64_t)row_count * (int64_t)sizeof(char**))) == nullptr)
    return sy_msg(msg, "cannot allocate %lld bytes (C3584)", (long long)row_count * (long long)sizeof(char**));
  for (int32_t i = 0; i < row_count; i++) {
    if ((rows[i] = new_row(c, msg, column_count)) == nullptr ||
        read_row(c, msg, source, source_ids[i], scratch, scratch_lengths, rows[i], column_count) < 0) {
      // Drops the rows read so far along with the scratch arrays, so a failure never leaves a
      // partly loaded condition.
      chain_clear_pool(c);
      return -1;
    }
  }
  // The condition is filled in only after the last row was read; until then it counts as empty.
  c->rows = rows;
  c->row_count = row_count;
  c->column_count = column_count;
  return 0;
}

// Each row is compared with the ones before it until a match, so the cost grows with the square of
// row_count; a sample of 30 rows takes at most 435 comparisons. The values "a", "b", "a", null and
// "" give 3.
int32_t chain_distinct_count(int32_t column, int32_t row_count, const char** const* rows) {
  int32_t distinct = 0;
  for (int32_t i = 0; i < row_count; i++) {
    const char* a = rows[i][column] != nullptr ? rows[i][column] : "";
    bool seen = false;
    for (int32_t j = 0; j < i && !seen; j++) seen = strcmp(a, rows[j][column] != nullptr ? rows[j][column] : "") == 0;
    if (!seen) distinct++;
  }
  return distinct;
}

int chain_order_rows(char* msg, int32_t* column_order, const char*** rows, int32_t row_count,
                     int32_t column_count) {
  if (column_count <= 0) return 0;
  // The sample limits only the counting; the sort below covers every row.
  int32_t sample = row_count < kSampleRows ? row_count : kSampleRows;
  int32_t* counts = srch_alloc_int32("src-ts2/ts2-mrec-rows", __LINE__, column_count);
  if (counts == nullptr) return sy_msg(msg, "cannot allocate %lld bytes (C3588)", (long long)column_count * 4);
  for (int32_t k = 0; k < column_count; k++) {
    column_order[k] = k;
    counts[k] = chain_distinct_count(k, sample, rows);
  }
  // Sample counts of 30, 2 and 7 for columns 0, 1 and 2 give the column order 1, 2, 0.
  nrqs_sort_by_int_key(column_order, counts, column_count);
  srch_heap_free(counts);
  // This reorders the caller's array in place, so afterwards row i no longer belongs to
  // source_ids[i]. chain_evaluate skips a row equal to the one before it and depends on this order
  // to find the duplicates.
  nrqs_sort_rows_by_strings(rows, row_count, column_order, column_count);
  return 0;
}
