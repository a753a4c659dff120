#include "client/rpc/rpc-tagged.h"

#include <string.h>

#include "client/rpc/rpc-wire.h"
#include "sys/sy-bytes.h"
#include "sys/sy-sock-file.h"

int rpc_send_tagged_block(char* err, C_SOCKET* socket, const void* data, int length, int timeout_ms) {
  int rc = sy_socket_send(err, socket, RPC_TAG, RPC_TAG_SIZE, timeout_ms);
  if (rc < 0) return rc;
  return length > 0 ? sy_socket_send(err, socket, data, length, timeout_ms) : 0;
}

int rpc_send_tagged_int(char* err, C_SOCKET* socket, int32_t value, int timeout_ms) {
  uint8_t b[RPC_INT_SIZE];
  sy_put_le32(b, static_cast<uint32_t>(value));
  return rpc_send_tagged_block(err, socket, b, sizeof b, timeout_ms);
}

int rpc_send_tagged_status(char* err, C_SOCKET* socket, const char* text, int timeout_ms) {
  if (text == nullptr) text = "";
  int32_t n = static_cast<int32_t>(strlen(text)) + 1;
  int rc = rpc_send_tagged_int(err, socket, n, timeout_ms);
  return rc < 0 ? rc : rpc_send_tagged_block(err, socket, text, n, timeout_ms);
}

int rpc_send_tagged_file(char* err, C_SOCKET* socket, const char* path, int64_t size, int bit_rate,
                         int timeout_ms) {
  int rc = sy_socket_send(err, socket, RPC_TAG, RPC_TAG_SIZE, timeout_ms);
  if (rc < 0) return rc;
  return sy_socket_send_file(err, socket, path, size, bit_rate, timeout_ms);
}
