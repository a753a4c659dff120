// Counts and lists of an open table: live record count, rowid liveness,
// the live records and the trash box.
#include "src-ts/ts-ftbl2-inspect.h"

#include <string.h>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-text-state.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-lock.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-tbox.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

// Counts and lists the records of an open table, live or trashed, for one session. The live count
// is the stored count less the trash box's count, and the paged list reports it as its total. That
// list keeps the schema's CLOB lock shared over both the count and the walk; the lock wait is
// bounded by the configured time and ends in a message. The trash list works under a shared hold
// on the trash box, which is a plain record that the caller must pass to the release function.
int ftbl_clob_hold_shared(int session, C_TABLE_SCHEMA* s) {
  int r = lockset_acquire(&s->clob_lock, session, 0, conf_live(ts_conf()->clob_wait_time));
  if (r < 0) sy_msg(session_message_buffer(session), "clob busy.");
  return r;
}

int ftbl_get_record_count(int session, C_STORAGE_FILE* table, int32_t* count) {
  *count = 0;
  int32_t stored = 0;
  int r = ftbl_get_stored_count(session, table, &stored);
  if (r < 0) return r;
  int32_t trashed = 0;
  C_TRASH_BOX* box = sfile_get_trash_box(table);
  // A table without a trash box keeps trashed at 0. With 10 stored and 3 trashed the result is 7;
  // with 3 stored and 5 trashed it is 0.
  if (box != nullptr && (r = tbox_get_count(box, session, &trashed)) < 0) return r;
  *count = stored > trashed ? stored - trashed : 0;
  return 0;
}

int ftbl_get_stored_count(int session, C_STORAGE_FILE* table, int32_t* count) {
  *count = 0;
  return parr_get_stored_count(session, table->volume_id, table->entry.file_no, table->entry.addr_array_header,
                               count);
}

int ftbl_trash_hold(int session, C_STORAGE_FILE* table, T_TRASH_HOLD* hold) {
  *hold = T_TRASH_HOLD{nullptr, session, nullptr, 0};
  C_TRASH_BOX* box = sfile_get_trash_box(table);
  if (box == nullptr) return 0;
  int r = tbox_open_shared(box, session);
  if (r < 0) return r;
  // The box is recorded only after it has been opened, so releasing a hold whose opening failed
  // unlocks nothing.
  hold->box = box;
  tbox_get_rowids(box, &hold->ids, &hold->count);
  return 0;
}

void ftbl_trash_release(T_TRASH_HOLD* hold) {
  if (hold->box != nullptr) tbox_unlock(hold->box, hold->session);
  // Clearing the box makes a second release of the same hold do nothing.
  hold->box = nullptr;
}

int ftbl_record_exists(int session, C_STORAGE_FILE* table, int32_t rowid, int* flag) {
  *flag = 0;
  int state = -1;
  int r = sfile_rowid_state(table, session, rowid, &state);
  if (r < 0) return r;
  *flag = state == 0 ? 1 : 0;
  return 0;
}

int ftbl_select_all(int session, C_STORAGE_FILE* table, int skip, int32_t* ids, int capacity, int* count,
                    int* total) {
  *count = 0;
  *total = 0;
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(session_message_buffer(session), "table not opened.");
  int r = ftbl_clob_hold_shared(session, s);
  if (r < 0) return r;
  int32_t live = 0;
  r = ftbl_get_record_count(session, table, &live);
  // With no capacity the walk is skipped, but the total is still reported.
  if (r >= 0 && capacity > 0) {
    // The records before the page are counted in one pass, not listed: the
    // walk of the live list is the whole cost of a page far from the start.
    int32_t position = 0, rows = 0;
    const int from = skip > 0 ? skip : 0;
    int passed = 0;
    if (from > 0) {
      r = ftbl_list_live_records(session, table, nullptr, from, &passed, &position, &rows);
      if (r >= 0 && passed == from) position++;  // the next starts after the last one passed
    }
    int n = 0;
    // If fewer live records exist than are to be skipped, no page is read: with 5 live and a skip
    // of 8, passed stays below 8, *count is 0 and *total is 5.
    if (r >= 0 && passed == from) r = ftbl_list_live_records(session, table, ids, capacity, &n, &position, &rows);
    if (r >= 0) *count = n;
  }
  lockset_release(&s->clob_lock, session);
  if (r < 0) return r;
  *total = live;
  return 0;
}

int ftbl_select_trash_box(int session, C_STORAGE_FILE* table, int start, int32_t* ids, int capacity, int* count,
                          int* total) {
  *count = 0;
  *total = 0;
  T_TRASH_HOLD hold;
  int r = ftbl_trash_hold(session, table, &hold);
  if (r < 0) return r;
  int32_t* trashed = hold.ids;
  int32_t n = hold.count;
  // The start is clamped to 0..n, so k cannot be negative. With 10 ids, start 8 and capacity 5, k
  // is 2; start 12 gives from 10 and k 0.
  int32_t from = start < 0 ? 0 : start < n ? start : n;
  int32_t k = n - from;
  if (capacity <= 0) k = 0;
  if (k > capacity) k = capacity;
  // The ids are copied while the box is still held, since the release below lets other sessions
  // change it.
  if (k > 0) memcpy(ids, trashed + from, (size_t)k * sizeof(int32_t));
  ftbl_trash_release(&hold);
  *count = (int)k;
  *total = (int)n;
  return 0;
}
