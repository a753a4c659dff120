// The bulk units of the volume downloads (see rpc-wire.h): a tagged block
// is RPC_TAG and then exactly the agreed bytes; a tagged file is RPC_TAG
// and then one file exchange of sys/sy-sock-file.h. Sends poll with the
// given stall time-out (ms; 0 the socket layer's default rounds) and fail
// with -10 and the socket layer's message.
//
// The receivers (the client's side of a download) read the 8 bytes where
// a tag must stand first. When they are not RPC_TAG they are pushed back
// into the socket, *mismatch is set and -1 "RPC tag mismatch." returned:
// the server ends a stream it cannot finish with its reply, so the caller
// reads that reply from the same socket (rpc_receive delivers the pushed
// bytes first) and reports the server's code and message.
#ifndef CLIENT_RPC_RPC_TAGGED_H
#define CLIENT_RPC_RPC_TAGGED_H

#include <stdint.h>

#include "sys/sy-sock-throttle.h"
#include "sys/sy-sock.h"

int rpc_send_tagged_block(char* err, C_SOCKET* socket, const void* data, int length, int timeout_ms);
// A block of one little-endian int.
int rpc_send_tagged_int(char* err, C_SOCKET* socket, int32_t value, int timeout_ms);
// A status pair: [int L = text length + 1], [L bytes, the NUL included].
int rpc_send_tagged_status(char* err, C_SOCKET* socket, const char* text, int timeout_ms);
int rpc_send_tagged_file(char* err, C_SOCKET* socket, const char* path, int64_t size, int bit_rate,
                         int timeout_ms);

// The longest silence inside a received file: above the longest pause a
// throttled sender makes (sys/sy-sock-throttle.h), so that only a stalled
// or vanished sender is given up.
constexpr int RPC_BULK_STALL_MS = SY_THROTTLE_MAX_PAUSE_MS + 20000;

// Receives a tagged block of exactly n bytes into out (a block's silence
// is a reply's, rpc-client.h). 0, -1 on a tag mismatch, -10 on the socket.
int rpc_recv_tagged_block(char* err, C_SOCKET* socket, void* out, int32_t n, bool* mismatch);
// A tagged block of one little-endian int.
int rpc_recv_tagged_int(char* err, C_SOCKET* socket, int32_t* value, bool* mismatch);

// Receives a tagged file into the first of the count directories with
// room for it under name (sy_socket_recv_file, never written over: the
// caller removes what stands there first). The outs as that function
// gives them. 0, -1 on a tag mismatch or the exchange's failure, -10.
int rpc_recv_tagged_file(char* err, C_SOCKET* socket, const char* const* directories, int count, const char* name,
                         int buffer_size, int bit_rate, int* directory_index, int64_t* bytes, int* polls,
                         double* network_seconds, double* disk_seconds, bool* mismatch);

#endif
