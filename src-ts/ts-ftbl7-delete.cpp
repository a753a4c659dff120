// The delete, undelete and trash-box entries: record ids found by key, by
// list or by selection, handed to the delete writers in batches.
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl7-int.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-tdel.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"

namespace {

void warn_stuck(int matched, int total, const char* text, int rounds) {
  write_log_line_tagged(LOG_WARNING, "Warning: %d of total %d records deleted by '%s' (trial %d).\n", matched, total,
                        text, rounds);
}

int batch_of(int to_trash) { return to_trash ? TDEL_TRASH_BATCH : TDEL_BATCH; }

// The listed ids in batches; *done the records the writer counted.
int delete_batches(const T_RECORD_OP* op, const int32_t* rowids, int count, int to_trash, int* done) {
  *done = 0;
  int room = batch_of(to_trash);
  for (int at = 0; at < count; at += room) {
    int n = 0;
    int r = tdel_delete_records(op->session, op->table, rowids + at, count - at < room ? count - at : room,
                                to_trash ? 1 : 0, &n);
    if (r < 0) return r;
    *done += n;
  }
  return 0;
}

}  // namespace

int ftbl_delete_record_by_key(const T_RECORD_OP* op, const char* const* key_values, int key_count, int to_trash) {
  char* msg = session_message_buffer(op->session);
  ftbl7_log_start(op, "DELETE_PKEY(%s)", key_count > 0 && key_values[0] ? key_values[0] : "");
  int32_t id = -1;
  int r = trio_find_rowid_by_key_values(op->session, op->table, op->img, key_values, key_count, &id);
  if (r < 0) return r;
  if (r == 1) {
    char joined[64];
    return sy_msg(msg, "primary key '%s' not found.", sy_join_names(joined, sizeof joined, key_values, key_count));
  }
  int n = 0;
  if ((r = tdel_delete_records(op->session, op->table, &id, 1, to_trash ? 1 : 0, &n)) < 0) return r;
  ftbl7_log_rowid(op, id, "deleted");
  ftbl7_count(FTBL7_DELETED);
  return 0;
}

int ftbl_delete_records_by_id(const T_RECORD_OP* op, const int32_t* rowids, int count, int to_trash, int* deleted) {
  *deleted = 0;
  ftbl7_log_start(op, "DELETE(%d)", count);
  int n = 0;
  int r = delete_batches(op, rowids, count, to_trash, &n);
  if (r < 0) return r;
  *deleted = n;
  ftbl7_log_count(op, n, "deleted");
  ftbl7_count(FTBL7_DELETED);
  return 0;
}

int ftbl_undelete_records_by_id(const T_RECORD_OP* op, const int32_t* rowids, int count, int* undeleted) {
  *undeleted = 0;
  ftbl7_log_start(op, "UNDELETE(%d)", count);
  // A count of 0 restores nothing: emptying the whole trash box back is
  // never the default of a call that names no record.
  int n = 0;
  int r = count > 0 ? tdel_undelete_records(op->session, op->table, rowids, count, 0, &n) : 0;
  if (r < 0) return r;
  *undeleted = n;
  ftbl7_log_count(op, n, "undeleted");
  return 0;
}

int ftbl_empty_trash_box(const T_RECORD_OP* op, int max_records, int* deleted) {
  *deleted = 0;
  ftbl7_log_start(op, "EMPTY_TRASH_BOX(%d)", max_records);
  int n = 0;
  int r = tdel_empty_trash_box(op->session, op->table, max_records > 0 ? max_records : 0, &n);
  if (r < 0) return r;
  *deleted = n;
  ftbl7_log_count(op, n, "deleted permanently");
  return 0;
}

namespace {

// The records a selection text matches, round by round until nothing
// matches. A round that finds as many matches as the one before (fewer
// than a full batch), or that deletes nothing, makes no progress: the rest
// cannot be deleted, and going on would never end.
int delete_matches(const T_RECORD_OP* op, const char* text, int language, int charset, int to_trash, int* sum) {
  int room = batch_of(to_trash);
  int32_t* ids = ftbl7_alloc_ids(room);
  if (ids == nullptr) return sy_msg(session_message_buffer(op->session), "insufficient working memory (C511).");
  int r = 0, total = -1, previous = -1, rounds = 0;
  for (;;) {
    int n = 0, matched = 0;
    if ((r = ftbl7_collect(op, text, language, charset, ids, room, &n, &matched)) < 0) break;
    if (total < 0) total = matched;
    if (n == 0) break;
    if (n < room && n == previous) {
      warn_stuck(n, total, text, rounds);
      break;
    }
    int done = 0;
    if ((r = delete_batches(op, ids, n, to_trash, &done)) < 0) break;
    *sum += done;
    rounds++;
    if (done == 0) {
      warn_stuck(n, total, text, rounds);
      break;
    }
    previous = n;
  }
  ftbl7_free_ids(ids);
  return r;
}

}  // namespace

int ftbl_delete_record_selection(const T_RECORD_OP* op, const char* selection, int language, int charset,
                                 int to_trash, int* deleted) {
  *deleted = 0;
  const char* text = selection ? selection : "";
  ftbl7_log_start(op, "DELETE(%s)", text);
  // No selection means every record, deleted under one hold of the CLOB
  // lock rather than found by rounds of a search.
  int sum = 0;
  int r = text[0] == 0 ? ftbl_delete_all_records(op->session, op->table, to_trash, &sum)
                       : delete_matches(op, text, language, charset, to_trash, &sum);
  if (r < 0) return r;
  *deleted = sum;
  ftbl7_log_count(op, sum, "deleted");
  ftbl7_count(FTBL7_DELETED);
  return 0;
}
