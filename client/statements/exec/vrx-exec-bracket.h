// The executor bracket rule shared by the executors over the kernel: the
// refusal of aggregated volumes, the kernel's message cut into the
// statement's buffer, and open, work, close with an undo on any failure.
//
// Invariants: the work runs only between a successful open and the close;
// the bracket is undone (its transaction rolled back, if it holds one) on
// every failure, keeping the first message.
#ifndef CLIENT_STATEMENTS_EXEC_VRX_EXEC_BRACKET_H
#define CLIENT_STATEMENTS_EXEC_VRX_EXEC_BRACKET_H

#include "client/api/vrxc-errors.h"
#include "client/statements/run/vrx-context.h"
#include "src-ts/hwzl.h"

inline bool vrx_volume_aggregated(const char* name) {
  return name != nullptr && name[0] != 0 && ts_sys_conf_find_virtual_volume((char*)name) >= 0;
}

// The kernel writes up to 1,024 bytes; the statement's buffer holds
// VRXC_ERROR_BUFFER_SIZE. A failure's text reaches the statement cut.
struct VrxKernelText {
  char text[1024];
  char* out;
  explicit VrxKernelText(char* err) : out(err) { text[0] = 0; }
  int done(int rc) {
    if (rc < 0) vrxc_copy_message(out, text);
    return rc;
  }
};

// A kernel-level bracket around work(T_TBLSESS&) on the volume (and the
// table, when not null).
template <class Work>
int vrx_in_bracket(char* err, const char* volume, const char* table, int mode, int top, Work&& work) {
  if (vrx_volume_aggregated(volume)) return vrxc_set_message(err, "not applicable to aggregated tables.");
  T_TBLSESS b;
  tblsess_init(&b, err, volume, mode, top, table);
  int rc = tblsess_open(&b);
  if (rc >= 0) rc = work(b);
  if (rc >= 0) {
    int closed = tblsess_close(&b);
    if (closed < 0) rc = closed;
  }
  if (rc < 0) tblsess_abort(&b);
  return rc;
}

// The same with a client-level bracket (aggregated volumes allowed).
template <class Work>
int vrx_in_client_bracket(char* err, const char* volume, const char* table, int mode, Work&& work) {
  T_CLIENT_TBLSESS b;
  clitblsess_init(&b, err, volume, mode, table);
  int rc = clitblsess_open(&b);
  if (rc >= 0) rc = work(b);
  if (rc >= 0) {
    int closed = clitblsess_close(&b);
    if (closed < 0) rc = closed;
  }
  if (rc < 0) clitblsess_abort(&b);
  return rc;
}

#endif
