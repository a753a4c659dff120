// The dispatch of an export: the handle chain is checked, the call branches
// on the link's kind, and a failure writes the failure line.
//
// Invariants: no field of a handle is read before the registry has
// accepted it (vrxc-records.h); a failed check below the link level writes
// nothing, since the error buffer lives in the session that was not
// trusted; a local link runs the in-process operation, a remote one the
// operation's stub (client/rpc/vrxc-rpc.h), each with the same arguments.
#ifndef CLIENT_API_VRXC_DISPATCH_H
#define CLIENT_API_VRXC_DISPATCH_H

#include "client/api/vrxc-errors.h"
#include "client/api/vrxc-records.h"
#include "client/rpc/rpc-client.h"

// Runs local(error buffer, handle) on a local link, remote(error buffer)
// on a remote one, and writes the failure line; api null: no failure
// line. The caller has checked the chain. The buffer is emptied first on
// both kinds, so that after a success it holds only what that call said
// (a daemon's reply carries the empty text then).
template <class Local, class Remote>
int vrxc_dispatch(const T_VRXC_LINK* link, char* err, int handle, const char* api, Local&& local, Remote&& remote) {
  err[0] = '\0';
  if (link->kind != VRXC_LINK_LOCAL) rpc_set_last_answered(false);
  int rc = link->kind == VRXC_LINK_LOCAL ? local(err, handle) : remote(err);
  if (rc < 0 && api) vrxc_log_error(link, err, api);
  return rc;
}

// The exports of a session, a volume and a table.
template <class Local, class Remote>
int vrxc_session_call(T_VRXC_SESSION* s, const char* api, Local&& local, Remote&& remote) {
  if (!vrxc_session_chain_ok(s)) return VRXC_INVALID_HANDLE;
  return vrxc_dispatch(s->link, s->error_buffer, s->handle, api, local, remote);
}
template <class Local, class Remote>
int vrxc_volume_call(T_VRXC_VOLUME* v, const char* api, Local&& local, Remote&& remote) {
  if (!vrxc_volume_chain_ok(v)) return VRXC_INVALID_HANDLE;
  return vrxc_dispatch(v->link, v->session->error_buffer, v->handle, api, local, remote);
}
template <class Local, class Remote>
int vrxc_table_call(T_VRXC_TABLE* t, const char* api, Local&& local, Remote&& remote) {
  if (!vrxc_table_chain_ok(t)) return VRXC_INVALID_HANDLE;
  return vrxc_dispatch(t->volume->link, t->session->error_buffer, t->handle, api, local, remote);
}

// The value check of the record writes: for every record and field, a null
// value must have length 0, and a length must lie in 0 ..
// VRXC_MAX_VALUE_LENGTH. -1 with the message at the first bad field (its
// index within the record).
int vrxc_check_values(char* err, char* const* values, const int* lengths, int field_count, int record_count);

#endif
