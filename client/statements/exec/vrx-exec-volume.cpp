// The statements on whole volumes (see vrx-exec-volume.h).
#include "client/statements/exec/vrx-exec-volume.h"

#include <stdio.h>

#include "client/api/vrxc-errors.h"
#include "client/statements/exec/vrx-exec-bracket.h"
#include "src-ts/hwzl.h"

namespace {

// Carries out the whole-volume statements in three ways: change log and compare work inside volume
// brackets, undo and redo use a plain session and handle through replay, and swap and attach call
// the kernel directly. SYNC takes a session only for the flush. Results have three meanings
// throughout: negative is a failure, 0 is done, and positive means there was nothing to do or a
// difference was found. This helper reads an argument word back as the string pointer it carries.
const char* text(intptr_t v) { return (const char*)v; }

int refuse_aggregated(char* err) { return vrxc_set_message(err, "not applicable to aggregated volumes."); }

// The undo or redo of the current volume on a handle of its own, without a
// transaction.
int replay(char* err, const char* volume, int (*operation)(char*, int)) {
  if (vrx_volume_aggregated(volume)) return refuse_aggregated(err);
  VrxKernelText k(err);
  char scratch[1024];
  int session = 0, handle = 0;
  int rc = ts_session_connect(k.text, &session);
  if (rc < 0) return k.done(rc);
  rc = ts_volume_open(k.text, session, (char*)volume, 2, &handle);
  if (rc >= 0) {
    rc = operation(k.text, handle);
    // After a failure the close reports into scratch, so the first message survives; after a
    // success its own failure becomes the result.
    int closed = ts_volume_close(rc < 0 ? scratch : k.text, handle);
    if (rc >= 0 && closed < 0) rc = closed;
  }
  // Runs even when the volume did not open, since the session exists by then.
  int gone = ts_session_disconnect(rc < 0 ? scratch : k.text, session);
  if (rc >= 0 && gone < 0) rc = gone;
  return k.done(rc);
}

}  // namespace

int vrx_exec_create_change_log(char* err, const intptr_t* args) {
  T_VOLSESS b;
  volsess_init(&b, err, text(args[0]), VOLSESS_READ, 1);
  int rc = volsess_open(&b);
  if (rc >= 0) {
    VrxKernelText k(err);
    rc = k.done(ts_volume_create_change_log_files(k.text, b.volume));
  }
  // Only an exact 0 closes the bracket normally. A positive answer takes the abort below but is
  // still returned as it is.
  if (rc == 0) return volsess_close(&b);
  volsess_abort(&b);
  return rc;
}

int vrx_exec_swap_volume(char* err, const intptr_t* args) {
  if (vrx_volume_aggregated(text(args[0])) || vrx_volume_aggregated(text(args[1]))) return refuse_aggregated(err);
  err[0] = 0;
  VrxKernelText k(err);
  int rc = ts_sys_swap_volume(k.text, text(args[0]), text(args[1]), (int)args[2]);
  // Tests for any nonzero result, so the text of a positive answer reaches the user as well.
  if (rc != 0) vrxc_copy_message(err, k.text);
  return rc;
}

int vrx_exec_compare_volume(char* err, const intptr_t* args) {
  if (vrx_volume_aggregated(text(args[0])) || vrx_volume_aggregated(text(args[1]))) return refuse_aggregated(err);
  err[0] = 0;
  T_VOLSESS first, second;
  // Both brackets are set up before either is opened, because the abort path below touches both
  // even when the first open fails.
  volsess_init(&first, err, text(args[0]), VOLSESS_READ, 1);
  volsess_init(&second, err, text(args[1]), VOLSESS_READ, 1);
  int rc = volsess_open(&first);
  if (rc >= 0) rc = volsess_open(&second);
  if (rc >= 0) {
    VrxKernelText k(err);
    rc = ts_volume_compare(k.text, first.volume, second.volume, (int)args[2], (char*)text(args[3]), (int)args[4]);
    // Volumes that differ answer positive, and the kernel's text about it must be copied before k
    // goes away.
    if (rc != 0) vrxc_copy_message(err, k.text);
  }
  if (rc == 0) {
    // Closed in the reverse order of opening. If closing the second fails, control falls through
    // to the aborts with that failure in rc.
    rc = volsess_close(&second);
    if (rc >= 0) return volsess_close(&first);
  }
  volsess_abort(&second);
  volsess_abort(&first);
  return rc;
}

int vrx_exec_attach_volume(char* err, const intptr_t* args) {
  if (vrx_volume_aggregated(text(args[0]))) return refuse_aggregated(err);
  VrxKernelText k(err);
  return k.done(ts_sys_attach_volume(k.text, text(args[0]), text(args[1])));
}

int vrx_exec_recover_volume(char* err, const char* volume, int force) {
  int rc = replay(err, volume, force ? ts_volume_undo_by_force : ts_volume_undo);
  // The positive result is passed on to the caller, unlike in vrx_exec_unrecover_volume, which
  // turns it into 0.
  if (rc > 0) vrxc_set_message(err, "Nothing to recover.");
  return rc;
}

int vrx_exec_unrecover_volume(char* err, const char* volume, int force) {
  int rc = replay(err, volume, force ? ts_volume_redo_by_force : ts_volume_redo);
  if (rc > 0) {
    vrxc_set_message(err, "Nothing to unrecover.");
    return 0;
  }
  return rc;
}

int vrx_exec_sync(char* err, int drop, VrxOutput* out) {
  err[0] = 0;
  out->length = 0;
  if (vrx_out_append(out, "") < 0) return vrxc_set_message(err, "insufficient working memory."), -8;
  VrxKernelText k(err);
  int session = 0, count = 0;
  int rc = ts_session_connect(k.text, &session);
  if (rc < 0) return k.done(rc);
  rc = ts_sys_sync(k.text, session, &count);
  if (rc < 0) {
    char scratch[1024];
    ts_session_disconnect(scratch, session);
    return k.done(rc);
  }
  // The session is given up before the total is written, so a failed disconnect leaves no
  // "flushed" line in the output.
  if ((rc = ts_session_disconnect(k.text, session)) < 0) return k.done(rc);
  char n[16], line[64];
  snprintf(line, sizeof line, "Total %s page%s flushed.\n", vrx_format_count(n, count), count > 1 ? "s" : "");
  if (vrx_out_append(out, line) < 0) return vrxc_set_message(err, "insufficient working memory."), -8;
  // Comes last, after the dirty pages were written; each failure above returns before the cache is
  // dropped.
  if (drop) ts_sys_invalidate_buffer_cache();
  return 0;
}
