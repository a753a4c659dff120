// The transaction bracket of an in-process table operation.
//
// Invariants: the kernel call runs only inside a transaction begun on the
// kernel volume that the table was opened through (the one the kernel's
// table handle records); a failure of the call or of
// the end of the transaction rolls it back with a null buffer, so the
// caller keeps the first failure's text; a successful call's own
// non-negative result is returned (the kernel's 1 tells the end of a walk
// or an absent key, and callers loop on it).
#ifndef CLIENT_LOCAL_VRXC_LOCAL_BRACKET_H
#define CLIENT_LOCAL_VRXC_LOCAL_BRACKET_H

#include "client/local/vrxc-hm.h"
#include "client/local/vrxc-local-msg.h"
#include "src-ts/hwzl.h"

enum VrxcTransaction { VRXC_READ = 0, VRXC_WRITE = 1 };

// Runs call(kernel message buffer, kernel table) in the bracket on table
// handle `table`; logging is the undo logging option of ts_volume_bot.
template <class Call>
int vrxc_table_bracket(char* err, int table, VrxcTransaction write, int logging, Call&& call) {
  VrxcKernelMessage km(err);
  char* msg = km.text();
  T_VRXC_TABLE_ENTRY* t = vrxc_hm_find_table(vrxc_handle_manager(), msg, table);
  if (t == nullptr) return km.done(-1);
  int volume = t->kernel_volume;
  int rc = ts_volume_bot(msg, volume, (int)write, logging, 1);
  if (rc < 0) return km.done(rc);
  rc = call(msg, t->kernel_table);
  if (rc >= 0) {
    int end = ts_volume_eot(msg, volume);
    if (end < 0) rc = end;
  }
  if (rc < 0) ts_volume_rbt(nullptr, volume);
  return km.done(rc);
}

#endif
