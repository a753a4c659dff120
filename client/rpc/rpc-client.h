// The client side of the engine RPC protocol (the frame is in
// rpc-wire.h): the one path by which this library connects to an engine
// daemon, the send of a request and the receive of its reply, and the
// reading of the reply's head.
//
// Invariants:
// - every socket to a daemon is made by rpc_open: the looked-up address
//   lies in 127.0.0.0/8, and the socket that answers there belongs to this
//   process's uid, before a single byte is sent (an owner that cannot be
//   found refuses, sys/sy-sock-peer.h). Nothing here reaches another
//   machine or another user's program;
// - a request is built right after RPC_MAGIC in one buffer and leaves in
//   one send;
// - a reply is read into the same buffer from its start. Its announced
//   length must lie in 4 .. the caller's limit (RPC_PACKET_MAX, or the
//   size of a fixed area); the buffer grows only as bytes arrive, at most
//   RPC_GROW_AHEAD beyond them, so an announced length costs no memory
//   the peer has not sent;
// - a receive waits RPC_REPLY_TIME_OUT_MS from the last byte that came (a
//   long statement on the daemon is waited for); a connection the peer
//   closed fails at once;
// - failures of the socket are RPC_TRANSPORT_FAILURE (-10); the caller
//   closes the socket after any failure.
//
// The decoding of a reply is a function over bytes (rpc_reply_head and
// the stubs' decoders), so that the fuzz program reaches it without a
// socket.
#ifndef CLIENT_RPC_RPC_CLIENT_H
#define CLIENT_RPC_RPC_CLIENT_H

#include <stdint.h>

#include <string>

#include "client/rpc/rpc-wire.h"
#include "sys/sy-sock.h"

// How long a reply may keep silent between two bytes.
constexpr int RPC_REPLY_TIME_OUT_MS = 3600 * 1000;
// The most a reply buffer grows beyond the bytes received.
constexpr int32_t RPC_GROW_AHEAD = 1024 * 1024;
// The connect time-out of the link exchange (opcode 1000).
constexpr int RPC_LINK_CONNECT_MS = 1000;
// The failure code of a send or receive.
constexpr int RPC_TRANSPORT_FAILURE = -10;
// The unit of the peer wait.
constexpr int RPC_PEER_WAIT_UNIT_US = 100000;
constexpr int RPC_PEER_WAIT_POLLS = 50;

// The peer wait: a connect time-out of 0 means polls x 100 ms. A negative
// value changes nothing; otherwise microseconds / 100000 polls.
void rpc_set_peer_wait(int microseconds);
int rpc_peer_wait_polls(void);

// Formats a message into a caller's error buffer (VRXC_ERROR_BUFFER_SIZE
// bytes), cut to its room; null is ignored. Returns -1.
int rpc_message(char* err, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Looks host up and fills address; -1 with "failed to look up a host name
// '%s'." or, for an address outside 127.0.0.0/8, "remote host '%s' (%s)
// is not this machine; only engine daemons on this machine are reached.".
// The caller frees the address with sy_sock_addr_free on every path.
int rpc_resolve(char* err, const char* host, int port, C_SOCK_ADDR* address);

// Connects s to the address (connect time-out in ms; 0 the peer wait)
// and checks the peer's owner: 0, or negative with the message and s
// closed ("engine daemon at %s:%d belongs to another user." -1, the
// connect's "cannot connect to %s:%d (%s) (C1903).").
int rpc_open(char* err, const C_SOCK_ADDR* address, int timeout_ms, C_SOCKET* s);

// Starts a request of opcode in buf: the magic, the length placeholder and
// the opcode; the fields follow through w.
void rpc_request_begin(RpcWriter* w, std::string* buf, int32_t opcode);
// Writes the length. -1 with "request of %lld bytes exceeds the RPC packet
// limit." or "insufficient working memory (RPC packet)."; 0.
int rpc_request_end(char* err, RpcWriter* w);

// Sends the whole buffer (magic and request) in one send; 0 or -10.
int rpc_send(char* err, C_SOCKET* s, const std::string& buf);

// Receives one reply into buf (from its start; pushed-back bytes first).
// limit bounds the announced length: "RPC packet too large (%d)." -1. 0,
// -8 ("insufficient working memory(%d).") or -10.
int rpc_receive(char* err, C_SOCKET* s, std::string* buf, int32_t limit);

// Receives exactly n bytes (pushed-back bytes first) with the reply's
// time-out; 0 or -10. For the bulk streams.
int rpc_receive_exact(char* err, C_SOCKET* s, void* out, int32_t n);

// Reads the head of a reply of length bytes: the length word, the return
// code and the message, which is copied into err (cut to its room). r is
// left after the message, over the reply's own length. 0 with *code set,
// or -1 with "RPC packet format error." (nothing copied).
int rpc_reply_head(char* err, const uint8_t* bytes, int32_t length, RpcReader* r, int* code);

// The reply head of buf after rpc_receive.
int rpc_reply_head(char* err, const std::string& buf, RpcReader* r, int* code);

// A one-shot call: open, send, receive, close on every path. Returns the
// transport's code (0 when a reply came; the caller reads its head).
int rpc_call(char* err, const C_SOCK_ADDR* address, int timeout_ms, std::string* buf, int32_t limit);

// What runs between a request's send and its reply's receive on a call's
// own connection (the bulk stream of a download): 0 to read the reply, or
// a negative result that ends the call (the socket is closed).
typedef int (*RpcStreamHook)(char* err, C_SOCKET* socket, void* data);

// A one-shot call to host:port (rpc_resolve's checks) with a stream hook:
// open, send, hook, receive into buf (at most limit), close on every path.
// The hook's failure or the transport's code; 0 when a reply came.
int rpc_call_host_streamed(char* err, const char* host, int port, int timeout_ms, std::string* buf, int32_t limit,
                           RpcStreamHook hook, void* data);

// Whether the calling thread's current call received a whole reply (set
// false when a call starts, true by rpc_receive): a failure line goes to
// the daemon's trace only then, never after a failure of the connection
// or a refusal that sent nothing.
bool rpc_last_answered(void);
void rpc_set_last_answered(bool answered);

#endif
