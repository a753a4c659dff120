// The bulk units of the volume downloads (see rpc-wire.h): a tagged block
// is RPC_TAG and then exactly the agreed bytes; a tagged file is RPC_TAG
// and then one file exchange of sys/sy-sock-file.h. Sends poll with the
// given stall time-out (ms; 0 the socket layer's default rounds) and fail
// with -10 and the socket layer's message.
#ifndef CLIENT_RPC_RPC_TAGGED_H
#define CLIENT_RPC_RPC_TAGGED_H

#include <stdint.h>

#include "sys/sy-sock.h"

int rpc_send_tagged_block(char* err, C_SOCKET* socket, const void* data, int length, int timeout_ms);
// A block of one little-endian int.
int rpc_send_tagged_int(char* err, C_SOCKET* socket, int32_t value, int timeout_ms);
// A status pair: [int L = text length + 1], [L bytes, the NUL included].
int rpc_send_tagged_status(char* err, C_SOCKET* socket, const char* text, int timeout_ms);
int rpc_send_tagged_file(char* err, C_SOCKET* socket, const char* path, int64_t size, int bit_rate,
                         int timeout_ms);

#endif
