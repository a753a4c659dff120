// The update entries: the caller's values set in the handle's record image
// in update mode, then the records named by key, id, list or selection
// updated with only their changed fields re-indexed.
#include "src-ts/ts-ftbl7-int.h"
#include "src-ts/ts-tupd.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

namespace {

// Largest number of ids passed to one tupd_update_records call when updating by selection.
const int32_t kUpdateBatch = 128;

}  // namespace

// The values go into op->img first because the update takes its new contents from that image. The
// id written back is not passed on to the caller.
int ftbl_update_record(const T_RECORD_OP* op, const T_RECORD_VALUES* v) {
  int r = ftbl7_set_values(op, v, 1);
  if (r < 0) return r;
  int32_t id = -1;
  if ((r = tupd_update_by_own_key(op->session, op->table, op->img, &id)) < 0) return r;
  ftbl7_count(FTBL7_UPDATED);
  return 0;
}

// Each record runs through ftbl_update_record on its own, so its values are set and its update
// counted separately from the others.
int ftbl_update_record_bulk(const T_RECORD_OP* op, const T_RECORD_VALUES* v, int fields_per_record,
                            int record_count, int* updated) {
  return ftbl7_each_record(op, v, fields_per_record, record_count, updated,
                     [&](const T_RECORD_VALUES* one) { return ftbl_update_record(op, one); });
}

// One set of values is applied to all the listed rowids. *updated is zeroed first and stays 0 on
// failure.
int ftbl_update_records_by_ids(const T_RECORD_OP* op, const int32_t* rowids, int count, const T_RECORD_VALUES* v,
                               int* updated) {
  *updated = 0;
  ftbl7_log_start(op, "UPDATE(%d)", count);
  int r = ftbl7_set_values(op, v, 1);
  if (r < 0) return r;
  int n = 0;
  // With a count of 0 or less the store is not called and n stays 0, yet the call still succeeds
  // and is logged and counted.
  if (count > 0 && (r = tupd_update_records(op->session, op->table, op->img, rowids, count, &n)) < 0) return r;
  *updated = n;
  ftbl7_log_count(op, n, "updated");
  ftbl7_count(FTBL7_UPDATED);
  return 0;
}

int ftbl_update_records_by_selection(const T_RECORD_OP* op, const char* selection, const T_RECORD_VALUES* v,
                                     int* updated) {
  *updated = 0;
  ftbl7_log_start(op, "UPDATE(%s)", selection ? selection : "");
  int32_t first = 0;
  int n = 0, total = 0;
  // This first pass has room for a single id; it is run for total, which sizes the array for the
  // second pass.
  int r = ftbl7_collect(op, selection, v->language, v->charset, &first, 1, &n, &total);
  if (r < 0) return r;
  // An empty selection is a success, and returns before the values are set in the image.
  if (total <= 0) {
    ftbl7_log_count(op, 0, "updated");
    return 0;
  }
  int32_t* ids = ftbl7_alloc_ids(total);
  if (ids == nullptr) return sy_msg(session_message_buffer(op->session), "insufficient working memory (C510).");
  r = ftbl7_collect(op, selection, v->language, v->charset, ids, total, &n, &total);
  if (r >= 0) r = ftbl7_set_values(op, v, 1);
  // With n = 300 the batches start at 0, 128 and 256 and hold 128, 128 and 44 ids. A failing batch
  // ends the loop.
  for (int at = 0; r >= 0 && at < n; at += kUpdateBatch) {
    int done = 0;
    r = tupd_update_records(op->session, op->table, op->img, ids + at, n - at < kUpdateBatch ? n - at : kUpdateBatch,
                            &done);
  }
  // Released before r is tested, so failure and success both free the ids.
  ftbl7_free_ids(ids);
  if (r < 0) return r;
  *updated = total;
  ftbl7_log_count(op, total, "updated");
  ftbl7_count(FTBL7_UPDATED);
  return 0;
}

int ftbl_update_record_by_primary_key(const T_RECORD_OP* op, const char* const* key_values, int key_count,
                                      const T_RECORD_VALUES* v) {
  // Only the first key value is logged; key_count is tested first so that an empty key list is not
  // read.
  ftbl7_log_start(op, "UPDATE_PKEY(%s)", key_count > 0 && key_values[0] ? key_values[0] : "");
  int r = ftbl7_set_values(op, v, 1);
  if (r < 0) return r;
  int32_t id = -1;
  if ((r = tupd_update_by_key(op->session, op->table, op->img, key_values, key_count, &id)) < 0) return r;
  ftbl7_log_rowid(op, id, "updated");
  ftbl7_count(FTBL7_UPDATED);
  return 0;
}

int ftbl_update_record_by_id(const T_RECORD_OP* op, int32_t rowid, const T_RECORD_VALUES* v) {
  ftbl7_log_start(op, "UPDATE_ROWID(%d)", (int)rowid);
  int r = ftbl7_set_values(op, v, 1);
  if (r < 0) return r;
  if ((r = tupd_update_by_id(op->session, op->table, op->img, rowid)) < 0) return r;
  ftbl7_log_rowid(op, rowid, "updated");
  ftbl7_count(FTBL7_UPDATED);
  return 0;
}
