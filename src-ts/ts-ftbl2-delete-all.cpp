// The delete of every live record of a table, under the CLOB lock held
// exclusively so that no reader sees the table half emptied.
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-lock.h"
#include "src-ts/ts-tdel.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

int ftbl_delete_all_records(int session, C_STORAGE_FILE* table, int to_trash, int* deleted) {
  *deleted = 0;
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(session_message_buffer(session), "table closed or not opened.");
  // Writers wait for the lock without limit, as every record write does.
  int r = lockset_acquire(&s->clob_lock, session, 1, LOCKSET_NO_LIMIT);
  if (r < 0) return r;
  // The walk goes on after the last id of each batch, so a record that
  // could not be deleted is never listed twice and the walk always ends.
  const int kBatch = 64;
  int32_t ids[kBatch];
  int32_t position = 0, live = 0;
  int sum = 0;
  for (;;) {
    int n = 0;
    if ((r = ftbl_list_live_records(session, table, ids, kBatch, &n, &position, &live)) < 0 || n == 0) break;
    int done = 0;
    if ((r = tdel_delete_records(session, table, ids, n, to_trash ? 1 : 0, &done)) < 0) break;
    sum += done;
    if (n < kBatch) break;
    position = ids[n - 1] + 1;
  }
  lockset_release(&s->clob_lock, session);
  if (r < 0) return r;
  *deleted = sum;
  return 0;
}
