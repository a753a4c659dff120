// How the stubs of a remote link reach its daemon: the link-bound calls
// on one-shot connections, the calls of a session over its kept-open
// connection or one-shot ones, and the two halves of the split calls.
//
// Invariants:
// - a session whose kept-open connection failed with a request in flight
//   is broken: every later call fails at once and sends nothing (a
//   request is never sent twice, and a reply's rest never becomes the
//   next call's reply);
// - a kept-open connection the daemon closed while idle (its idle
//   time-out) is noticed before the next request, without waiting; from
//   then on the session's calls go one-shot, which the daemon serves on
//   the same session;
// - between a request half and its reply half the session is marked: any
//   other call on it fails with "session has a reply pending." and sends
//   nothing;
// - every request is built in full before anything is sent: a request
//   that cannot be built leaves no trace on the wire.
#ifndef CLIENT_RPC_VRXC_RPC_CALL_H
#define CLIENT_RPC_VRXC_RPC_CALL_H

#include <string>

#include "client/api/vrxc-records.h"
#include "client/rpc/rpc-client.h"
#include "client/rpc/rpc-wire.h"

// A one-shot call of a link-bound opcode: the request in buf (built with
// rpc_request_begin), the reply read into it, its head read into r.
// Returns the daemon's code, or a negative failure with its message.
int vrxc_rpc_link_exchange(char* err, const T_VRXC_LINK* link, std::string* buf, int timeout_ms, int32_t limit,
                           RpcReader* r);

// 0 when the session can take a call, else -1 with the reason (broken,
// a reply pending).
int vrxc_rpc_session_ready(char* err, T_VRXC_SESSION* s);

// A whole call of a session: the kept-open connection when there is one,
// else a one-shot connection; the reply read into buf. As
// vrxc_rpc_link_exchange.
int vrxc_rpc_session_exchange(char* err, T_VRXC_SESSION* s, std::string* buf, RpcReader* r);

// The request half of a split call of table t: the request in the
// session's buffer goes over the kept-open connection or a new one-shot
// one kept in the session's connection slot; the table records which and
// that its reply is pending. 0 or negative.
int vrxc_rpc_send_half(char* err, T_VRXC_TABLE* t);

// The reply half: the reply of the pending request into the session's
// buffer, the one-shot connection closed after it, the pending marks
// cleared on every path. As vrxc_rpc_link_exchange.
int vrxc_rpc_recv_half(char* err, T_VRXC_TABLE* t, RpcReader* r);

// "(host:port) text": the daemon's address in front of the text in err,
// cut to the error buffer.
void vrxc_rpc_prefix_daemon(char* err, const T_VRXC_LINK* link);

// -1 with "RPC packet format error.".
int vrxc_rpc_format_error(char* err);

// A text that must fit a fixed buffer of the daemon (size bytes, its NUL
// included): 0, or -1 with "text too long for the engine daemon (%d
// bytes, at most %d).".
int vrxc_rpc_check_text(char* err, const char* text, int size);

// A sized value of a reply: its text, and the length that follows, which
// must be the text's count less one. False (and r bad) otherwise.
bool vrxc_rpc_get_value(RpcReader* r, const char** bytes, int32_t* length);

// A count of a reply that the caller's capacity bounds: bad when above
// capacity or above what the reply's rest can hold in items of min_size
// bytes.
bool vrxc_rpc_get_bounded(RpcReader* r, int32_t capacity, int32_t min_size, int32_t* count);

// A text of a reply copied into a caller's buffer of size bytes: bad when
// the text (its NUL included) does not fit.
bool vrxc_rpc_copy_text(RpcReader* r, char* out, int32_t size);

#endif
