// Record delete: into the trash box and back, for good, and the trash box
// emptied.
#include <string.h>

#include "src-ts/ts-aclb.h"
#include "src-ts/ts-ftbl2-inspect.h"
#include "src-ts/ts-ftbl2-query.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-parr.h"
#include "src-ts/ts-tdel.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-msg.h"

namespace {

const char kTdelTag[] = "src-ts/ts-tdel";

// Only the message is set here; the callers log the failure through fail() and stop before they
// touch a record.
C_TRASH_BOX* trash_box(int session, C_STORAGE_FILE* table) {
  C_TRASH_BOX* box = sfile_get_trash_box(table);
  if (box == nullptr)
    sy_msg(session_message_buffer(session), "record store of file %d not open.", table->entry.file_no);
  return box;
}

// Logs the session's message with the caller's line, and turns a result that is not negative into
// -1, so callers can return its value directly and still report a failure.
int fail(int session, int r, int line) {
  log_error_site(session_message_buffer(session), kTdelTag, line);
  return r < 0 ? r : -1;
}

// A trashed record wiped leaves the trash box and the stored count at once,
// so that the live count (stored less trashed) stays where it was.
int wipe(int session, C_STORAGE_FILE* table, C_TRASH_BOX* box, int32_t rowid) {
  T_RECORD_ADDR addr;
  int state = ACLB_BEYOND;
  // The state is read before the wipe because the steps further down depend on whether the record
  // was in the trash box at that moment.
  int r = aclb_get_state(table, session, rowid, &addr, &state);
  if (r < 0) return r;
  if ((r = WipeOutACLOB(table, session, rowid)) < 0) return r;
  if ((r = trio_clear_meta_texts(session, table, nullptr, rowid)) < 0) return r;
  // A record that was not trashed ends here, with no box entry to take out. For a trashed one both
  // counts drop by one: with 100 stored and 10 trashed, 90 are live, and after the wipe 99 less 9
  // is still 90.
  if (state != ACLB_TRASHED) return 0;
  r = parr_add_stored(session, table->volume_id, table->entry.file_no, table->entry.addr_array_header, -1);
  if (r < 0) return r;
  return tbox_remove(box, session, rowid) < 0 ? -1 : 0;
}

}  // namespace

// The ids are handled one by one and the first failure ends the call. Ids moved before it stay in
// the box, and *done already counts them, so a caller must look at the result before it trusts the
// count.
int tdel_delete_records(int session, C_STORAGE_FILE* table, const int32_t* rowids, int count, int to_trash,
                        int* done) {
  *done = 0;
  if (!to_trash) return tdel_purge_records(session, table, rowids, count, done);
  C_TRASH_BOX* box = trash_box(session, table);
  if (box == nullptr) return fail(session, -1, __LINE__);
  for (int i = 0; i < count; i++) {
    T_RECORD_ADDR addr;
    int state = ACLB_BEYOND;
    // The state is looked up afresh for each id, just before it is used, so an id in the box or
    // wiped for good is skipped without being counted.
    int r = aclb_get_state(table, session, rowids[i], &addr, &state);
    if (r < 0) return fail(session, r, __LINE__);
    // A record deleted for good has nothing left to restore: the box would
    // only hide its id and lower the live count for nothing.
    if (state == ACLB_WIPED || state == ACLB_TRASHED) continue;
    if (state != ACLB_LIVE) {
      sy_msg(session_message_buffer(session), "record %d out-of-range (C8197).", rowids[i]);
      return fail(session, -1, __LINE__);
    }
    // The put's result stays in r until the count below: only a 0 adds to *done. The clearing of
    // the meta texts is therefore tested without being stored in r.
    if ((r = tbox_put(box, session, rowids[i])) < 0) return fail(session, r, __LINE__);
    if (trio_clear_meta_texts(session, table, nullptr, rowids[i]) < 0) return fail(session, -1, __LINE__);
    if (r == 0) ++*done;
  }
  return 0;
}

// The stored lengths of the records about to go, per field: the largest,
// the smallest and the total.
struct T_GONE_LENGTHS {
  int32_t largest[MAX_N_FIELD];
  int32_t smallest[MAX_N_FIELD];
  // Wider than the lengths it sums, because many 32-bit lengths together can pass the 32-bit
  // range.
  int64_t total[MAX_N_FIELD];
  // Records that went into the figures. At 0 the other members hold only their start values and
  // must not be taken out of the statistics.
  int records;
};

// Has to run before the wipe, while the records can still be loaded. Stored lengths of 5, 12 and 3
// in one field give largest 12, smallest 3 and total 20. The image is freed on the failure path
// too, since errors inside the loop only break out of it.
static int measure(int session, C_STORAGE_FILE* table, C_TABLE_SCHEMA* s, const int32_t* rowids, int count,
                   T_GONE_LENGTHS* gone) {
  char* msg = session_message_buffer(session);
  for (int f = 0; f < s->field_count; f++) {
    gone->largest[f] = 0;
    // Starts at the largest 32-bit value so that the first record's length replaces it.
    gone->smallest[f] = 0x7FFFFFFF;
    gone->total[f] = 0;
  }
  gone->records = 0;
  C_RECORD_IMAGE img;
  int r = trec_init_record_image(&img, msg, s, wsp_heap());
  if (r < 0) return r;
  for (int i = 0; i < count && r >= 0; i++) {
    T_RECORD_ADDR addr;
    int state = ACLB_BEYOND;
    if ((r = aclb_get_state(table, session, rowids[i], &addr, &state)) < 0) break;
    // Wiped and out-of-range ids add nothing to the figures; they are not reported here.
    if (state != ACLB_LIVE && state != ACLB_TRASHED) continue;
    if ((r = trec_load_record(&img, session, table, rowids[i])) < 0) break;
    for (int f = 0; f < s->field_count; f++) {
      int32_t n = trec_stored_length(&img, f);
      if (n > gone->largest[f]) gone->largest[f] = n;
      if (n < gone->smallest[f]) gone->smallest[f] = n;
      gone->total[f] += n;
    }
    gone->records++;
  }
  trec_free_record_image(&img);
  return r;
}

int tdel_purge_records(int session, C_STORAGE_FILE* table, const int32_t* rowids, int count, int* deleted) {
  *deleted = 0;
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(session_message_buffer(session), "table not opened.");
  // Looked up before any term is removed, although only the wipe uses the box: a table without one
  // then fails with its inverted files untouched.
  C_TRASH_BOX* box = trash_box(session, table);
  if (box == nullptr) return fail(session, -1, __LINE__);
  for (int f = 0; f < s->field_count; f++) {
    int gathered = 0;
    // No hook and no id list: the terms of all live or trashed records in the list go. Each field
    // must succeed before the wipe starts, because gathering the terms reads the stored values
    // that the wipe destroys.
    int r = tdel_remove_field_terms(session, table, rowids, count, f, nullptr, nullptr, nullptr, &gathered);
    if (r < 0) return r;
  }
  return tdel_wipe_records(session, table, rowids, count, deleted);
}

// Runs in a fixed order: measure the values, read the live count, wipe, read the counts again,
// then correct the statistics. Every step is guarded by r, so the first failure skips the rest and
// falls through to the single free.
int tdel_wipe_records(int session, C_STORAGE_FILE* table, const int32_t* rowids, int count, int* deleted) {
  *deleted = 0;
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (s == nullptr) return sy_msg(session_message_buffer(session), "table not opened.");
  C_TRASH_BOX* box = trash_box(session, table);
  if (box == nullptr) return fail(session, -1, __LINE__);
  T_GONE_LENGTHS* gone = (T_GONE_LENGTHS*)sfile_mem_alloc(wsp_heap(), kTdelTag, __LINE__, sizeof *gone);
  if (gone == nullptr) return sy_msg(session_message_buffer(session), "insufficient working memory (C9286).");
  int32_t before = 0, after = 0, stored = 0;
  int r = measure(session, table, s, rowids, count, gone);
  // The result is the difference of two live counts, so wiping trashed records reports 0: with 90
  // live before and after, *deleted is 0 even though records went.
  if (r >= 0) r = ftbl_get_record_count(session, table, &before);
  for (int i = 0; i < count && r >= 0; i++) r = wipe(session, table, box, rowids[i]);
  if (r >= 0) r = ftbl_get_record_count(session, table, &after);
  if (r >= 0) r = ftbl_get_stored_count(session, table, &stored);
  // With no record stored any more this resets the statistics; while
  // trashed ones are left they keep bounding them, for a restore.
  for (int f = 0; f < s->field_count && r >= 0 && (gone->records > 0 || stored == 0); f++)
    r = gone->records > 0 ? fstat_remove_value(session, table, f, gone->largest[f], gone->smallest[f], gone->total[f])
                          : fstat_remove_value(session, table, f, 0, 0, 0);
  sfile_mem_free(wsp_heap(), gone);
  if (r < 0) return fail(session, r, __LINE__);
  *deleted = before - after;
  return 0;
}

int tdel_undelete_records(int session, C_STORAGE_FILE* table, const int32_t* rowids, int count, int all,
                          int* restored) {
  *restored = 0;
  C_TRASH_BOX* box = trash_box(session, table);
  if (box == nullptr) return fail(session, -1, __LINE__);
  int r = 0;
  // An empty list is treated apart, so that a caller with no ids cannot empty the box by accident;
  // it has to ask for that with all.
  if (count == 0) {
    if (!all) return 0;
    int32_t n = 0;
    if ((r = tbox_take_count(box, session, &n)) < 0) return fail(session, r, __LINE__);
    *restored = n;
    return 0;
  }
  for (int i = 0; i < count; i++) {
    // A result of 0 means the id was in the box and is counted; a positive one is passed over
    // without an error.
    if ((r = tbox_remove(box, session, rowids[i])) < 0) return fail(session, r, __LINE__);
    if (r == 0) ++*restored;
  }
  return 0;
}

// The size of the box is read once to fix how many records may go, then batches are purged until
// that number is reached or the box is empty. On a failure *deleted stays 0, even if earlier
// batches went through.
int tdel_empty_trash_box(int session, C_STORAGE_FILE* table, int limit, int* deleted) {
  *deleted = 0;
  C_TRASH_BOX* box = trash_box(session, table);
  if (box == nullptr) return fail(session, -1, __LINE__);
  int r = tbox_open_shared(box, session);
  if (r < 0) return fail(session, r, __LINE__);
  int32_t* ids = nullptr;
  int32_t held = 0;
  r = tbox_load(box, session, &ids, &held);
  tbox_unlock(box, session);
  if (r < 0) return fail(session, r, __LINE__);
  // A limit of 200 with 500 held gives 200, taken as batches of 128 and 72; a limit of 0, or one
  // above the number held, gives all that are held.
  int64_t left = limit > 0 && limit < held ? limit : held;
  int64_t wanted = left;
  int done = 0;
  int32_t batch[TDEL_BATCH];
  while (done < wanted && left > 0) {
    // The box is read again for every batch, because the purge of the one before has changed its
    // ids.
    if ((r = tbox_open_shared(box, session)) < 0) return fail(session, r, __LINE__);
    tbox_get_rowids(box, &ids, &held);
    int n = held < TDEL_BATCH ? held : TDEL_BATCH;
    if (n > left) n = (int)left;
    // Copied while the lock is held: the list belongs to the box, and the purge below runs
    // unlocked and removes ids from that same box.
    if (n > 0) memcpy(batch, ids, sizeof(int32_t) * (size_t)n);
    tbox_unlock(box, session);
    if (n == 0) break;
    int gone = 0;
    // gone is not used for the result: it is the drop of the live count, which does not move for
    // trashed records. The batch size is counted instead.
    if ((r = tdel_delete_records(session, table, batch, n, 0, &gone)) < 0) return r;
    // The wipe took the ids out already; an id wiped before that stayed in
    // the box goes now, so the next batch cannot meet it again.
    for (int i = 0; i < n; i++)
      if ((r = tbox_remove(box, session, batch[i])) < 0) return fail(session, r, __LINE__);
    done += n;
    left -= n;
  }
  *deleted = done;
  return 0;
}
