// Volume transactions: before-image (undo) and after-image (redo) logs.
//
// While a volume is logging, the first time a page that existed when the
// transaction began is written from the buffer cache to the disk, its old
// image is read from the disk and appended to the undo log (the disk's
// before-write hook). The append is not forced there: right before page
// images reach a segment file (the disk's before-file-write hook) the undo
// log is forced when it holds anything not yet forced, so one force covers
// every before-image of a write-back, and none is paid for images already
// forced. The begin header is forced the same way, by the first page write
// of the transaction or by its end. The disk's force-needed hook tells its
// write queue whether writing it would force, so that the queue grows
// (ts-disk.h) and one force covers many write-backs.
//
// Undo records are sealed by their stamp (ts-logset.h): the first record
// after each force carries its stamp inverted until the force has it and
// those after it on stable storage, so a force of new records is two
// syncs, and a power cut never leaves a record that reads as valid while
// part of it is what the file held before (recovery would write that
// mixture over a page the transaction never wrote). The redo log needs no
// seal: its records count only once the header forced after them says so.
//
// Commit saves the volume header page's before-image first (the age advance
// changes it), writes every dirty page (one undo force), advances the age and
// writes the header page (no further undo force), forces the segment files,
// records the new age of the touched pages and only then stamps the end
// into the undo header. A crash leaves a header whose begin and end stamps
// are equal (state 2): rollback writes the before-images back and marks the
// log undone.
//
// States on disk (undo header U, redo header R):
//   2  U.status 0 and U.begin == U.end: unfinished, can be undone
//   4  U.status 1, R.status 1 and U.begin == R.begin: undone, can be redone
//   1  otherwise: consistent
// A volume is consistent when its state is not 2.
//
// A page that was free when the transaction began (ts-vtx-fresh.h) enters
// the touched set without a before-image: nothing committed refers to it.
//
// Invariants: logging is 1 only between a successful start and a
// successful end, undo or rollback; every page in the touched set that was
// allocated at begin has its before-image appended to the undo log, and
// forced and sealed before any image of it reaches a segment file; an undo
// record reads as valid only when all of it and of the records before it
// was forced; no page image reaches a segment file while
// the begin header of the running transaction is not forced; a page is
// never written to the disk while logging unless it is in the touched set,
// new since begin, or the write was refused.
#ifndef SRC_TS_TS_VTX_H
#define SRC_TS_TS_VTX_H

#include <pthread.h>
#include <stdint.h>

#include <atomic>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-lock.h"
#include "src-ts/ts-logset.h"
#include "src-ts/ts-pvm.h"
#include "src-ts/ts-vtx-log.h"

#define VTX_STATE_CONSISTENT 1
#define VTX_STATE_UNFINISHED 2
#define VTX_STATE_UNDONE 4

struct C_VOLUME_TX {
  int logging;
  int begun;  // a begin happened since the volume was opened
  int undo_count;
  int redo_count;
  int batch;
  int volume_id;
  int last_page_id;
  int segments_at_begin;
  int extents_at_begin;
  int32_t age_at_begin;
  int reuse_undo_files;
  T_TIME_STAMP stamp;
  // Bitmap images at begin (ts-vtx-fresh.h), under the writer lock.
  struct C_VTX_BEGIN_MAPS* begin_maps;
  pthread_mutex_t writer_lock;  // one undo record append at a time
  C_DISK* disk;
  C_LOG_FILE_SET undo;
  C_LOG_FILE_SET redo;
  C_AGE_FILES ages;
  // Writers and readers of the volume through volume handles (vol_bot);
  // the wait limit is VOLUME_WAIT_TIME.
  C_VOLUME_LOCK vlock;
  // Transactions begun through volume handles and not yet ended; changed
  // under the spin lock, read without it.
  std::atomic<int> running;
  T_SPIN_LOCK running_lock;
  // The volume header page was written back since begin.
  std::atomic<int> header_page_written;
};

// Opens the logs and age files over the log devices and installs the
// before-write hook on the disk (which must stay open while tx is).
int voltx_init(char* msg, C_VOLUME_TX* tx, int volume_id, C_DISK* disk, const char* const* log_devices,
               int log_device_count, int max_segments, int reuse_undo_files);
void voltx_finalize(C_VOLUME_TX* tx);

int voltx_start_logging(C_VOLUME_TX* tx, int session, int last_page_id, int batch);
int voltx_end_logging(C_VOLUME_TX* tx, int session);
// The same, calling share(ctx) once every change of the transaction is in
// the buffer cache and before the first page is written back and forced,
// so that the caller can let readers in beside the rest of the commit.
int voltx_end_logging_sharing(C_VOLUME_TX* tx, int session, void (*share)(void*), void* ctx);

// Hooks of the layers above that hold changes of a transaction in memory:
// before_end runs first in the end of a logging transaction (a failure
// ends the end there, nothing written), at_rollback first in a rollback.
// Either may be null.
typedef int (*VOLTX_BEFORE_END)(int volume_id, int session);
typedef void (*VOLTX_AT_ROLLBACK)(int volume_id);
void voltx_set_hooks(VOLTX_BEFORE_END before_end, VOLTX_AT_ROLLBACK at_rollback);
// The disk's logged-work hook (disk_begin_logged_work, ts-vtx-work.cpp):
// step 0 begins a transaction of the work's own under the volume's write
// lock when none runs, step 1 ends it.
int voltx_logged_work(void* ctx, int session, int step, int32_t* ticket);
// The before-write hook: saves the page's before-image when it needs one
// (appended, forced later by voltx_force_undo).
int voltx_save_undo(C_VOLUME_TX* tx, int session, int page_id);
// The before-file-write hook: forces what the undo log holds unforced.
int voltx_force_undo(C_VOLUME_TX* tx, int session);
// Enters a page in the touched set without an undo record.
int voltx_mark_page(C_VOLUME_TX* tx, int session, int page_id);
int voltx_state(C_VOLUME_TX* tx, char* msg, int* state);
int voltx_is_consistent(C_VOLUME_TX* tx, char* msg, int* flag);
// 1 when there is nothing to undo / redo.
int voltx_undo(C_VOLUME_TX* tx, int session, int* count);
int voltx_redo(C_VOLUME_TX* tx, int session);
// Undo when unfinished, then clean logs; *count pages restored.
int voltx_rollback(C_VOLUME_TX* tx, int session, int* count);
int voltx_reset_logs(C_VOLUME_TX* tx, int session);
// The listing of undo (which 0) or redo (1) file n into out (size bytes, or
// null to count only); returns the text's length, or -1 with "%s file %d not
// exists." or "cannot open file '%s'.".
int voltx_format_log_file(C_VOLUME_TX* tx, char* msg, int which, int n, char* out, int size);
// Fresh age maps for every segment of the disk.
int voltx_rebuild_ages(C_VOLUME_TX* tx, int session);

#endif
