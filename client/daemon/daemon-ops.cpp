/*
 * Fills the table of operations the daemon serves with, once, at static initialisation, and hands
 * out a pointer to that constant copy. Most entries come from the struct's own initialisers;
 * make_local sets the ones that are null there, using small adapters where the underlying call has
 * another shape.
 */
#include "client/daemon/daemon-ops.h"

#include "client/daemon/daemon-download.h"
#include "client/local/vrxc-hm.h"
#include "client/statements/run/vrx-interpreter.h"
#include "src-ts/hwzl.h"
#include "sys/sy-msg.h"

namespace {

int evaluate_remote(char* err, const char* current_volume, const char* text, int64_t length, int* end, int* more,
                    VrxPosition* position, int* first, int* second, char* returned, char* new_volume,
                    VrxOutput* output) {
  return vrx_evaluate_statement(err, current_volume, text, length, end, more, position, first, second, returned,
                                new_volume, output, 1);
}

// The -1 keeps a handle without a table entry apart from a live table with 0 bound fields.
int bound_fields_of(int table) {
  char scratch[SY_MSG_SIZE];
  T_VRXC_TABLE_ENTRY* t = vrxc_hm_peek_table(vrxc_handle_manager(), scratch, table);
  return t != nullptr ? t->bound_fields.load() : -1;
}

DaemonOperations make_local() {
  DaemonOperations ops;
  ops.active_sessions = ts_sys_get_active_session_count;
  ops.evaluate = evaluate_remote;
  ops.send_entire_volume = daemon_send_entire_volume;
  ops.send_volume_patch = daemon_send_volume_patch;
  ops.bound_fields = bound_fields_of;
  return ops;
}

const DaemonOperations local_ops = make_local();

}  // namespace

const DaemonOperations* daemon_local_operations(void) { return &local_ops; }
