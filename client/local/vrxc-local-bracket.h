// The transaction bracket of an in-process table operation, and the turn
// an aggregated table takes before it.
//
// Invariants: the kernel call runs only inside a transaction begun on the
// kernel volume that the table was opened through (the one the kernel's
// table handle records); a failure of the call or of
// the end of the transaction rolls it back with a scratch buffer, so the
// caller keeps the first failure's text; inside a span transaction of the
// table's volume handle (VRXC_BeginTransaction) the call runs in that one
// and nothing is begun, ended or rolled back here; a successful call's own
// non-negative result is returned (the kernel's 1 tells the end of a walk
// or an absent key, and callers loop on it). An aggregated table never
// reaches the kernel: its operation is either handed to its members
// (vrxc-vvol.h) or refused before any member call.
#ifndef CLIENT_LOCAL_VRXC_LOCAL_BRACKET_H
#define CLIENT_LOCAL_VRXC_LOCAL_BRACKET_H

#include "client/local/vrxc-hm.h"
#include "client/local/vrxc-local-msg.h"
#include "client/local/vrxc-vvol.h"
#include "src-ts/hwzl.h"

enum VrxcTransaction { VRXC_READ = 0, VRXC_WRITE = 1 };

// The two refusals of an aggregated table: the record writes and the
// table-wide reads that a merge cannot give, and the search-side
// operations whose state would live on one member.
inline constexpr const char VRXC_NOT_APPLICABLE_AGGREGATED[] = "not applicable to aggregated tables.";
inline constexpr const char VRXC_NOT_SUPPORTED_AGGREGATED[] = "not supported for aggregated volumes.";

// The kernel part of the bracket on a found plain entry.
template <class Call>
int vrxc_kernel_bracket(char* msg, T_VRXC_TABLE_ENTRY* t, VrxcTransaction write, int logging, Call&& call) {
  int volume = t->kernel_volume;
  // Inside a span transaction of the table's volume handle the call is
  // one step of it: its holder ends or rolls it back.
  T_VRXC_VOLUME_ENTRY* v = vrxc_hm_peek_volume(vrxc_handle_manager(), msg, t->volume);
  if (v != nullptr && v->spanning.load(std::memory_order_relaxed) != 0) return call(msg, t->kernel_table);
  msg[0] = '\0';
  int rc = ts_volume_bot(msg, volume, (int)write, logging, 1);
  if (rc < 0) return rc;
  rc = call(msg, t->kernel_table);
  if (rc >= 0) {
    int end = ts_volume_eot(msg, volume);
    if (end < 0) rc = end;
  }
  if (rc < 0) ts_volume_rbt(VrxcScratchMessage().text, volume);
  return rc;
}

// Runs call(kernel message buffer, kernel table) in the bracket on table
// handle `table`; logging is the undo logging option of ts_volume_bot. An
// aggregated table gets `refusal` and -1.
template <class Call>
int vrxc_table_bracket(char* err, int table, VrxcTransaction write, int logging, Call&& call,
                       const char* refusal = VRXC_NOT_SUPPORTED_AGGREGATED) {
  VrxcKernelMessage km(err);
  char* msg = km.text();
  T_VRXC_TABLE_ENTRY* t = vrxc_hm_find_table(vrxc_handle_manager(), msg, table);
  if (t == nullptr) return km.done(-1);
  if (t->member_count > 0) return km.done(vrxc_set_message(msg, "%s", refusal));
  return km.done(vrxc_kernel_bracket(msg, t, write, logging, call));
}

// The same for an operation an aggregated table hands to its members:
// members(message buffer, record) runs under the aggregated volume's
// mutex (vrxc_vvol_table_op), with no kernel transaction.
template <class Members, class Call>
int vrxc_table_bracket_or_members(char* err, int table, VrxcTransaction write, Members&& members, Call&& call) {
  VrxcKernelMessage km(err);
  char* msg = km.text();
  T_VRXC_TABLE_ENTRY* t = vrxc_hm_find_table(vrxc_handle_manager(), msg, table);
  if (t == nullptr) return km.done(-1);
  if (t->member_count > 0) return km.done(vrxc_vvol_table_op(msg, table, members));
  return km.done(vrxc_kernel_bracket(msg, t, write, 0, call));
}

#endif
