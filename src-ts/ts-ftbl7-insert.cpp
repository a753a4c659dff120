// The insert entries: the caller's values set in the handle's record image
// in insert mode, then the record stored and indexed at once; and the
// store entry, which writes the record without its index terms for a later
// batch or incremental build to post.
#include "src-ts/ts-ftbl7-int.h"
#include "src-ts/ts-tins.h"
#include "src-ts/ts-trio.h"

int ftbl_insert_record(const T_RECORD_OP* op, const T_RECORD_VALUES* v, int32_t* rowid) {
  ftbl7_log_start(op, "INSERT");
  int r = ftbl7_set_values(op, v, 0);
  if (r < 0) return r;
  int32_t id = -1;
  if ((r = tins_insert_record(op->session, op->table, op->img, &id)) < 0) return r;
  ftbl7_log_rowid(op, id, "inserted");
  ftbl7_count(FTBL7_INSERTED);
  if (rowid) *rowid = id;
  return 0;
}

// Each record counts once as it goes in and the call once more at the end,
// as the statistics line has always counted a bulk insert.
int ftbl_insert_record_bulk(const T_RECORD_OP* op, const T_RECORD_VALUES* v, int fields_per_record,
                            int record_count, int* inserted) {
  int r = ftbl7_each_record(op, v, fields_per_record, record_count, inserted,
                            [&](const T_RECORD_VALUES* one) { return ftbl_insert_record(op, one, nullptr); });
  if (r < 0) return r;
  ftbl7_count(FTBL7_INSERTED);
  return 0;
}

int ftbl_store_record(const T_RECORD_OP* op, const T_RECORD_VALUES* v) {
  int r = ftbl7_set_values(op, v, 0);
  if (r < 0) return r;
  int32_t rowid = -1;
  r = trio_store_record_locked(op->session, op->table, op->img, 0, &rowid);
  return r < 0 ? r : 0;
}
