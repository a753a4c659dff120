/*
 * Moves the tagged units of a bulk stream over a connected socket. Each send puts the tag out
 * before its payload, and the int and status sends are built on the block send. Each receive takes
 * the tag through recv_tag before it touches the payload, so a stream that broke off is noticed at
 * a unit's start and its bytes stay readable as a reply.
 */
#include "client/rpc/rpc-tagged.h"

#include <string.h>

#include "client/rpc/rpc-client.h"
#include "client/rpc/rpc-wire.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"
#include "sys/sy-sock-file.h"

int rpc_send_tagged_block(char* err, C_SOCKET* socket, const void* data, int length, int timeout_ms) {
  int rc = sy_socket_send(err, socket, RPC_TAG, RPC_TAG_SIZE, timeout_ms);
  if (rc < 0) return rc;
  // A length of 0 or less sends the tag alone, which the receiver must expect by passing the same
  // length.
  return length > 0 ? sy_socket_send(err, socket, data, length, timeout_ms) : 0;
}

int rpc_send_tagged_int(char* err, C_SOCKET* socket, int32_t value, int timeout_ms) {
  uint8_t b[RPC_INT_SIZE];
  sy_put_le32(b, static_cast<uint32_t>(value));
  return rpc_send_tagged_block(err, socket, b, sizeof b, timeout_ms);
}

// Two blocks: "ok" goes out as the int 3, then the bytes o, k, NUL. A null text goes as the empty
// one, the int 1 and a single NUL.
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

namespace {

// The 8 bytes where a tag must stand; pushed back when they are not one.
int recv_tag(char* err, C_SOCKET* socket, bool* mismatch) {
  uint8_t tag[RPC_TAG_SIZE];
  int rc = rpc_receive_exact(err, socket, tag, RPC_TAG_SIZE);
  if (rc < 0) return rc;
  if (memcmp(tag, RPC_TAG, RPC_TAG_SIZE) == 0) return 0;
  char m[SY_MSG_SIZE];
  // The push-back gets its own message buffer, so err ends up with the mismatch text.
  sy_socket_unreceive(m, socket, tag, RPC_TAG_SIZE);
  if (mismatch != nullptr) *mismatch = true;
  return rpc_message(err, "RPC tag mismatch.");
}

}  // namespace

int rpc_recv_tagged_block(char* err, C_SOCKET* socket, void* out, int32_t n, bool* mismatch) {
  int rc = recv_tag(err, socket, mismatch);
  if (rc < 0 || n <= 0) return rc;
  return rpc_receive_exact(err, socket, out, n);
}

int rpc_recv_tagged_int(char* err, C_SOCKET* socket, int32_t* value, bool* mismatch) {
  uint8_t b[RPC_INT_SIZE];
  int rc = rpc_recv_tagged_block(err, socket, b, RPC_INT_SIZE, mismatch);
  // On failure *value keeps what the caller had there.
  if (rc == 0) *value = static_cast<int32_t>(sy_get_le32(b));
  return rc;
}

int rpc_recv_tagged_file(char* err, C_SOCKET* socket, const char* const* directories, int count, const char* name,
                         int buffer_size, int bit_rate, int* directory_index, int64_t* bytes, int* polls,
                         double* network_seconds, double* disk_seconds, bool* mismatch) {
  int rc = recv_tag(err, socket, mismatch);
  if (rc < 0) return rc;
  char m[SY_MSG_SIZE] = "";
  rc = sy_socket_recv_file(m, socket, directories, count, name, buffer_size, bit_rate, RPC_BULK_STALL_MS,
                           directory_index, bytes, polls, network_seconds, disk_seconds);
  if (rc < 0) rpc_message(err, "%s", m);
  return rc;
}
