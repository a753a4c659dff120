// The store entry: a record written without its index terms, which a later
// batch or incremental build posts.
#include "src-ts/ts-ftbl7.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp-env.h"

int ftbl_store_record(const T_RECORD_OP* op, const T_RECORD_VALUES* v) {
  int r = trec_set_insert_values(op->img, session_message_buffer(op->session), v->values, v->lengths, v->language,
                                 v->charset);
  if (r < 0) return r;
  int32_t rowid = -1;
  r = trio_store_record_locked(op->session, op->table, op->img, 0, &rowid);
  return r < 0 ? r : 0;
}
