// Volume exports of logging and log listings; every one runs the full
// volume frame.
#include "src-ts/ts-frame.h"
#include "src-ts/hwzl.h"
#include "src-ts/ts-volmgr.h"
#include "src-ts/ts-vtx-vol.h"
#include "sys/sy-msg.h"

namespace {

// Runs logging operations on the volume behind a handle. Each export gives on_volume an operation,
// which is called with the volume and session of the entered frame, and its result goes through
// finish. Commit, rollback and the starting and ending of logging pass through clamped, which
// makes a positive result -1.
template <typename Fn>
int on_volume(char* err, int handle, int finish_flags, Fn fn) {
  TsFrame f;
  int r = f.enter_volume(err, handle, 0);
  if (r < 0) return r;
  return f.finish(fn(f.volume()->volume, f.session()), finish_flags);
}

// Takes a plain function pointer, so an operation with another signature needs an adapter such as
// rollback_op.
int clamped(char* err, int handle, int (*op)(C_VOLUME*, int)) {
  return on_volume(err, handle, FRAME_CLAMP, op);
}

int rollback_op(C_VOLUME* v, int session) {
  // Filled by vol_rollback and dropped, since the export has no output for it.
  int n = 0;
  return vol_rollback(v, session, &n);
}

}  // namespace

int ts_volume_commit(char* err, int handle) { return clamped(err, handle, vol_commit); }
int ts_volume_start_logging(char* err, int handle) { return clamped(err, handle, vol_start_logging); }
int ts_volume_start_batch_logging(char* err, int handle) { return clamped(err, handle, vol_start_batch_logging); }
int ts_volume_end_logging(char* err, int handle) { return clamped(err, handle, vol_end_logging); }
int ts_volume_rollback(char* err, int handle) { return clamped(err, handle, rollback_op); }
int ts_volume_undo(char* err, int handle) { return on_volume(err, handle, 0, vol_undo); }
int ts_volume_undo_by_force(char* err, int handle) { return on_volume(err, handle, 0, vol_undo); }
int ts_volume_redo(char* err, int handle) { return on_volume(err, handle, 0, vol_redo); }
int ts_volume_redo_by_force(char* err, int handle) { return on_volume(err, handle, 0, vol_redo); }

int ts_volume_notify_volume_change(char* err, int handle) {
  // The operation uses neither volume nor session; the handle still has to pass the frame's
  // checks.
  return on_volume(err, handle, 0, [](C_VOLUME*, int) { return vol_notify_volume_change(); });
}

int ts_volume_create_change_log_files(char* err, int handle) {
  return on_volume(err, handle, 0, [](C_VOLUME*, int) { return vol_create_change_log_files(); });
}

int ts_volume_format_log_file(char* err, int handle, int redo, int index, char* text, int* length) {
  return on_volume(err, handle, 0, [&](C_VOLUME* v, int s) {
    if (!v->open) return -13;
    // Any nonzero redo counts as 1. A null text is passed with size 0, so that only the length is
    // counted.
    return vol_format_log_file(v, s, redo ? 1 : 0, index, text, text ? TS_VOLUME_DUMP_TEXT_MAX : 0, length);
  });
}
