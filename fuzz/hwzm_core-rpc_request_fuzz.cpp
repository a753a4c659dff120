// One request packet as the daemon's frame takes it after the magic: the
// length word, the opcode and its fields, through daemon_serve_packet over
// operations that check every pointer they are handed lies inside the
// packet or in the request's pool and answer results of sizes the input
// chooses. Nothing may crash, leak, read outside the packet, or answer
// other than one well-formed reply (its length word its size, at least 13
// bytes, a status text after the code).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <string>

#include "client/daemon/daemon-dispatch.h"
#include "client/daemon/daemon-frame.h"
#include "client/daemon/daemon-ops.h"
#include "client/rpc/rpc-wire.h"
#include "client/statements/run/vrx-context.h"
#include "client/statements/run/vrx-interpreter.h"
#include "sys/sy-bytes.h"

namespace {

const uint8_t* g_lo = nullptr;
const uint8_t* g_hi = nullptr;
uint32_t g_size_seed = 0;

// A value the operation reads: in the packet, or a copy the frame made
// (then wholly readable; AddressSanitizer checks the bytes touched).
void touch(const char* p, int n) {
  if (n < 0) abort();
  if (n == 0) return;
  if (p == nullptr) abort();
  const uint8_t* b = reinterpret_cast<const uint8_t*>(p);
  if (b >= g_lo && b < g_hi && (b + n > g_hi)) abort();
  volatile uint8_t sink = 0;
  for (int i = 0; i < n; i++) sink = static_cast<uint8_t>(sink ^ b[i]);
  (void)sink;
}

void touch_text(const char* p) {
  if (p == nullptr) return;
  touch(p, static_cast<int>(strlen(p)));
}

int chosen(int cap) { return cap <= 0 ? 0 : static_cast<int>(g_size_seed % static_cast<uint32_t>(cap + 1)); }

int values_in(char** values, int* lengths, int n) {
  if (n < 0) abort();
  for (int i = 0; i < n; i++) touch(values[i], lengths[i]);
  return 0;
}

int st_insert(char*, int, char** v, int* l, int n, int, int) { return values_in(v, l, n); }
int st_bulk(char*, int, char** v, int* l, int n, int rows, int, int) {
  if (rows < 0 || (n > 0 && static_cast<int64_t>(n) * rows > RPC_ARRAY_MAX)) abort();
  return values_in(v, l, n * rows);
}
int st_bound(int) { return static_cast<int>(g_size_seed % 7); }
int st_read(char*, int, int, char** values, int* lengths, int* member_index, int* member_row_id) {
  static char big[4096];
  int n = static_cast<int>(g_size_seed % 7);
  for (int i = 0; i < n; i++) {
    values[i] = big;
    lengths[i] = chosen(static_cast<int>(sizeof big));
  }
  *member_index = 0;
  *member_row_id = 1;
  return 0;
}
int st_select(char*, int, const char* where, const char* clause, int, int, int, int* ids, int count, int* returned,
              int* total, char* keyword_text, int keyword_size) {
  touch_text(where);
  touch_text(clause);
  if (count < 0) abort();
  int n = std::min(count, chosen(count));
  for (int i = 0; i < n; i++) ids[i] = i + 1;
  *returned = n;
  *total = n;
  if (keyword_text != nullptr && keyword_size > 0) {
    int k = std::min(keyword_size - 1, chosen(keyword_size));
    memset(keyword_text, 'k', static_cast<size_t>(k));
    keyword_text[k] = '\0';
  }
  return n;
}
int st_sys_info(char*, const char* item, char* out) {
  touch_text(item);
  int n = chosen(RPC_SYS_INFO_SIZE - 1);
  memset(out, 'v', static_cast<size_t>(n));
  out[n] = '\0';
  return 0;
}

// The statement interpreter: reads the volume name and the text from the
// position on, and answers texts of chosen sizes in its buffers.
int st_evaluate(char*, const char* current_volume, const char* text, int64_t length, int* end, int* more,
                VrxPosition* position, int*, int*, char* returned, char* new_volume, VrxOutput* output) {
  touch_text(current_volume);
  if (length < 0 || position->offset < 0 || position->offset > length) abort();
  touch(text + position->offset, static_cast<int>(length - position->offset));
  int r = chosen(RPC_RETURNED_TEXT_SIZE - 1), v = chosen(RPC_VOLUME_NAME_SIZE - 1);
  memset(returned, 'r', static_cast<size_t>(r));
  returned[r] = '\0';
  memset(new_volume, 'v', static_cast<size_t>(v));
  new_volume[v] = '\0';
  std::string out(static_cast<size_t>(chosen(4096)), 'o');
  if (vrx_out_append_bytes(output, out.data(), out.size()) < 0) return -8;
  *end = static_cast<int>(g_size_seed & 1);
  *more = 0;
  position->offset = static_cast<int>(length);
  return 0;
}
// The downloads: nothing goes onto the connection (there is none).
int st_send_volume(char*, int, const char* volume) {
  touch_text(volume);
  return 0;
}
int st_send_patch(char*, int, const char* source, const char* target, unsigned int, unsigned int) {
  touch_text(source);
  touch_text(target);
  return 0;
}

DaemonOperations make_ops() {
  DaemonOperations ops = *daemon_local_operations();
  ops.insert = st_insert;
  ops.store_record = st_insert;
  ops.update = st_insert;
  ops.bulk_insert = st_bulk;
  ops.update_bulk = st_bulk;
  ops.bound_fields = st_bound;
  ops.read_record = st_read;
  ops.select = st_select;
  ops.get_sys_info = st_sys_info;
  ops.evaluate = st_evaluate;
  ops.send_entire_volume = st_send_volume;
  ops.send_volume_patch = st_send_patch;
  return ops;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  static DaemonOperations ops = make_ops();
  g_size_seed = sy_get_le32(data);
  data += 4;
  size -= 4;
  // The frame reads as many bytes as the length word says were received.
  std::string packet(reinterpret_cast<const char*>(data), size);
  if (packet.size() >= 4) {
    uint32_t len = static_cast<uint32_t>(packet.size());
    packet[0] = static_cast<char>(len >> 24);
    packet[1] = static_cast<char>(len >> 16);
    packet[2] = static_cast<char>(len >> 8);
    packet[3] = static_cast<char>(len);
  }
  char* copy = static_cast<char*>(malloc(packet.size() + 1));
  memcpy(copy, packet.data(), packet.size());
  g_lo = reinterpret_cast<const uint8_t*>(copy);
  g_hi = g_lo + packet.size();
  C_MBL pool = {};
  sy_mbl_init(&pool, RPC_POOL_BLOCKS, DAEMON_POOL_BUFFER, nullptr);
  std::string reply;
  DaemonRequest q;
  q.pool = &pool;
  q.reply = &reply;
  q.ops = &ops;
  daemon_serve_packet(&q, copy, static_cast<int32_t>(packet.size()));
  if (reply.size() < 13) abort();
  uint32_t said = (static_cast<uint32_t>(static_cast<uint8_t>(reply[0])) << 24) |
                  (static_cast<uint32_t>(static_cast<uint8_t>(reply[1])) << 16) |
                  (static_cast<uint32_t>(static_cast<uint8_t>(reply[2])) << 8) | static_cast<uint8_t>(reply[3]);
  if (said != reply.size() || reply.size() > RPC_PACKET_MAX) abort();
  sy_mbl_finalize(&pool);
  free(copy);
  return 0;
}
