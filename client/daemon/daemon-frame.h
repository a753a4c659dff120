// The frame every opcode handler follows: the request as a read position
// over the packet, the message buffer, the request pool, and the reply,
// written into a buffer of its own (never over the request, whose texts
// the operations use in place).
//
// Invariants:
// - no operation is called and nothing is allocated before every bound
//   the handler reads has been checked: a count against the bytes left
//   divided by its item's smallest form, a product in 64 bits, a text's
//   length against its copy buffer;
// - a reply is complete when the handler returns: a failure reply holds
//   the code and the message alone, a success the results after them;
// - arrays come from the request pool (RPC_POOL_BLOCKS blocks of
//   RPC_POOL_BLOCK_SIZE and the alignment's slack, DAEMON_POOL_BUFFER),
//   8-aligned, reset at the start of every request; one array is at most
//   RPC_POOL_BLOCK_SIZE bytes.
#ifndef CLIENT_DAEMON_DAEMON_FRAME_H
#define CLIENT_DAEMON_DAEMON_FRAME_H

#include <stdint.h>

#include <string>

#include "client/daemon/daemon-ops.h"
#include "client/rpc/rpc-wire.h"
#include "sys/sy-buf-mbl.h"
#include "sys/sy-msg.h"

constexpr int32_t DAEMON_POOL_BUFFER = RPC_POOL_BLOCK_SIZE + 16;

struct DaemonRequest {
  const uint8_t* packet = nullptr;  // length word at byte 0
  int32_t length = 0;
  int32_t opcode = 0;
  RpcReader in;  // after the opcode
  std::string* reply = nullptr;
  C_MBL* pool = nullptr;
  const DaemonOperations* ops = nullptr;
  int socket = -1;          // the connection, for the bulk streams
  bool other_user = false;  // the peer is not this process's user
  // Set by a bulk stream whose own connection failed: the reply (-10) is
  // then withheld and the connection closed.
  bool stream_failed = false;
  char msg[SY_MSG_SIZE];
};

// Makes the request ready for its handler: the reader past the length
// and opcode words, the message empty, the pool reset, the reply empty.
void daemon_request_start(DaemonRequest* q, const void* packet, int32_t length);

// Failure reply: the code and the message. Returns code.
int daemon_reply_failure(DaemonRequest* q, int code);
// -1 "RPC packet format error.".
int daemon_format_error(DaemonRequest* q);
// Success head (code, message); the results follow through w, and
// daemon_reply_end closes it (a failed growth turns it into -1
// "insufficient working memory (RPC packet).").
void daemon_reply_begin(DaemonRequest* q, RpcWriter* w, int code);
int daemon_reply_end(DaemonRequest* q, RpcWriter* w, int code);
// A reply of the head alone for an operation's result.
int daemon_reply_result(DaemonRequest* q, int code);

// bytes from the request pool, 8-aligned (an empty array is a valid
// pointer); null with "cannot allocate %d byte (<site>)." (form: the
// design's wording of that site, %d the bytes, %s the site) when it cannot
// be had or passes one pool block.
void* daemon_alloc(DaemonRequest* q, int64_t bytes, const char* format, const char* site);
// The same for n entries of size each.
void* daemon_alloc_array(DaemonRequest* q, int64_t n, int64_t size, const char* format, const char* site);
// The usual form, "cannot allocate %d byte (%s).".
extern const char* const DAEMON_ALLOC_FORM;

// A text of count bytes (NUL included) into a copy buffer of size bytes:
// -1 "text too long (%d bytes, at most %d)." when it does not fit.
int daemon_check_text_size(DaemonRequest* q, int32_t count, int32_t size);
// The value count check of the writes and reads: -1 "value count %d below
// the %d bound fields." when count is below the table's bound fields.
int daemon_check_bound(DaemonRequest* q, int table, int32_t count);

#endif
