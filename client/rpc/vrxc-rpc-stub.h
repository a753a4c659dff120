// The frame every stub of a session or table follows: clear the session's
// error buffer, build the request in one buffer (the session's, or the
// table's for VRXC_Get), exchange it over the session's connection, and
// decode the results when the daemon's code is 0.
#ifndef CLIENT_RPC_VRXC_RPC_STUB_H
#define CLIENT_RPC_VRXC_RPC_STUB_H

#include <initializer_list>

#include "client/rpc/vrxc-rpc-call.h"

template <class Fields, class Decode>
int vrxc_rpc_session_call(T_VRXC_SESSION* s, std::string* buf, int32_t opcode, Fields&& fields, Decode&& decode) {
  char* err = s->error_buffer;
  err[0] = '\0';
  RpcWriter w;
  rpc_request_begin(&w, buf, opcode);
  fields(&w);
  if (rpc_request_end(err, &w) < 0) return -1;
  RpcReader r;
  int code = vrxc_rpc_session_exchange(err, s, buf, &r);
  if (code != 0) return code;
  return decode(&r) < 0 ? -1 : 0;
}

// A table's call: the table handle first, then the fields.
template <class Fields, class Decode>
int vrxc_rpc_table_call(T_VRXC_TABLE* t, int32_t opcode, Fields&& fields, Decode&& decode, std::string* buf = nullptr) {
  return vrxc_rpc_session_call(
      t->session, buf != nullptr ? buf : t->session->packet, opcode,
      [&](RpcWriter* w) {
        rpc_put_int(w, t->handle);
        fields(w);
      },
      decode);
}

// The request half of a split call of t: the fields after the table
// handle, built in the session's buffer and sent (vrxc_rpc_send_half).
template <class Fields>
int vrxc_rpc_table_send(T_VRXC_TABLE* t, int32_t opcode, Fields&& fields) {
  char* err = t->session->error_buffer;
  err[0] = '\0';
  if (vrxc_rpc_session_ready(err, t->session) < 0) return -1;
  RpcWriter w;
  rpc_request_begin(&w, t->session->packet, opcode);
  rpc_put_int(&w, t->handle);
  fields(&w);
  if (rpc_request_end(err, &w) < 0) return -1;
  return vrxc_rpc_send_half(err, t);
}

// Texts of a request that must each fit a fixed buffer of the daemon of
// size bytes: 0, or -1 with the first one's refusal.
inline int vrxc_rpc_check_texts(char* err, int size, std::initializer_list<const char*> texts) {
  for (const char* text : texts) {
    if (vrxc_rpc_check_text(err, text, size) < 0) return -1;
  }
  return 0;
}

inline int vrxc_rpc_no_results(RpcReader*) { return 0; }
inline void vrxc_rpc_no_fields(RpcWriter*) {}

#endif
