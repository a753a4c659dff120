/*
 * Encodes and decodes the words of RPC packets in memory and looks opcodes up in a fixed table; no
 * socket is touched here. A reader walks borrowed bytes, and its larger reads are built on
 * rpc_get_int and the bounds check in fits, with bad carrying the first failure forward. A writer
 * appends through rpc_put_raw, the one place that enforces the packet limit and catches a failed
 * allocation. Writing must run from rpc_writer_begin, which reserves the length word, through the
 * puts to rpc_writer_finish, which fills it in.
 */
#include "client/rpc/rpc-wire.h"

#include <string.h>

#include <new>

#include "client/hwzm.h"
#include "sys/sy-bytes.h"

// The public header tells the link's callers the same limit.
static_assert(RPC_PACKET_MAX == VRXC_MAX_REQUEST_SIZE);

namespace {

// One row of the table. An opcode with served false still has a name for messages, but
// rpc_opcode_served refuses it.
struct OpcodeName {
  int32_t opcode;
  const char* name;
  bool served;
};

// In rising order, for the search.
constexpr OpcodeName kNames[] = {
    {0, "_OP_ADMIN_START", false},
    {1, "_OP_ADMIN_STOP", true},
    {2, "_OP_ADMIN_LINK", true},
    {3, "_OP_ADMIN_PING", true},
    {1000, "_OP_LINK_INITIALIZE", true},
    {1001, "_OP_LINK_FINALIZE", false},
    {1002, "_OP_LINK_GET_ACTIVE_SESSION_COUNT", true},
    {2000, "_OP_API_EVALUATE_VRX_CHUNK", false},
    {2001, "_OP_API_PUT_LOG", true},
    {2002, "_OP_API_GET_SYS_INFO", true},
    {2003, "_OP_API_EVALUATE_VRX_STATEMENT", true},
    {2004, "_OP_API_CONFIGURE_RLIMIT", true},
    {2005, "_OP_API_ABORT_TASK", true},
    {3000, "_OP_API_SESSION_CONNECT", true},
    {3001, "_OP_API_SESSION_CONNECT2", true},
    {3002, "_OP_API_SESSION_DISCONNECT", true},
    {4000, "_OP_API_VOLUME_CREATE_HANDLE", false},
    {4001, "_OP_API_VOLUME_DESTROY_HANDLE", false},
    {4002, "_OP_API_VOLUME_OPEN", true},
    {4003, "_OP_API_VOLUME_CLOSE", true},
    {4004, "_OP_API_VOLUME_LIST_TABLES", true},
    {5000, "_OP_API_TABLE_CREATE_HANDLE", false},
    {5001, "_OP_API_TABLE_DESTROY_HANDLE", false},
    {5002, "_OP_API_TABLE_OPEN", true},
    {5003, "_OP_API_TABLE_CLOSE", true},
    {5004, "_OP_API_TABLE_DESCRIBE", true},
    {5005, "_OP_API_TABLE_BIND_FIELD", true},
    {5006, "_OP_API_TABLE_STORE_RECORD", true},
    {5007, "_OP_API_TABLE_INSERT_RECORD", true},
    {5008, "_OP_API_TABLE_INSERT_RECORD_BULK", true},
    {5009, "_OP_API_TABLE_UPDATE_RECORD", true},
    {5010, "_OP_API_TABLE_UPDATE_RECORD_BULK", true},
    {5011, "_OP_API_TABLE_UPDATE_RECORD_BY_KEY", true},
    {5012, "_OP_API_TABLE_UPDATE_RECORD_BY_ID", true},
    {5013, "_OP_API_TABLE_UPDATE_RECORD_SELECTION", true},
    {5015, "_OP_API_TABLE_DELETE_RECORD_BY_KEY", true},
    {5016, "_OP_API_TABLE_DELETE_RECORD_BY_ID", true},
    {5018, "_OP_API_TABLE_DELETE_RECORD_SELECTION", true},
    {5019, "_OP_API_TABLE_READ_RECORD", true},
    {5020, "_OP_API_TABLE_GET_DOCUMENT_FREQUENCY", true},
    {5021, "_OP_API_TABLE_AGE", true},
    {5022, "_OP_API_TABLE_RETRIEVE", true},
    {5023, "_OP_API_TABLE_QX_RETRIEVE", true},
    {5024, "_OP_API_TABLE_QX_SEARCH", true},
    {5025, "_OP_API_TABLE_SEARCH", true},
    {5026, "_OP_API_TABLE_SELECT", true},
    {5027, "_OP_API_TABLE_SELECT_ENTRY", true},
    {5028, "_OP_API_TABLE_ADD_SEARCH_QUERY", true},
    {5029, "_OP_API_TABLE_ADD_SELECT_QUERY", true},
    {5030, "_OP_API_TABLE_ADD_SEARCH_QUERY_BY_RECORD_NO", true},
    {5031, "_OP_API_TABLE_ADD_SEARCH_QUERY_BY_RECORD_VALUE", true},
    {5032, "_OP_API_TABLE_GET_RECORD_NO", true},
    {5033, "_OP_API_TABLE_READ_RECORD_BY_PRIMARY_KEY", true},
    {5034, "_OP_API_TABLE_LOAD_PAGE_RANK_FIELD", true},
    {5035, "_OP_API_TABLE_LOAD_META_FIELD", true},
    {5036, "_OP_API_TABLE_SET_SEARCH_CONDITION", true},
    {5037, "_OP_API_TABLE_COOK_USER_QUERY", true},
    {5038, "_OP_API_TABLE_CLUSTER_RECORD", true},
    {5039, "_OP_API_TABLE_BOT", false},
    {5040, "_OP_API_TABLE_EOT", false},
    {5041, "_OP_API_TABLE_RBT", false},
    {5042, "_OP_API_TABLE_BUILD_INDEX", true},
    {5043, "_OP_API_TABLE_CONTROL_RELEVANT_KEYWORD_COUNT", true},
    {5044, "_OP_API_TABLE_GET_INFO_INT32", true},
    {6000, "_OP_API_MOD_SUMMARIZE_TEXT", true},
    {6001, "_OP_API_MOD_QUERY_SUGGESTION", true},
    {6002, "_OP_API_MOD_GET_TERM_ALIASES", true},
    {6003, "_OP_API_MOD_DECODE_DOCUMENT", false},
    {7000, "_OP_QUERY_USE_VOLUME", false},
    {7001, "_OP_QUERY_CLOSE_VOLUME", false},
    {7002, "_OP_QUERY_RECOVER_VOLUME", false},
    {7003, "_OP_QUERY_UNRECOVER_VOLUME", false},
    {7004, "_OP_QUERY_CREATE_VOLUME", false},
    {7005, "_OP_QUERY_CREATE_TABLE", false},
    {7006, "_OP_QUERY_CREATE_INDEX", false},
    {7007, "_OP_QUERY_DROP_TABLE", false},
    {7008, "_OP_QUERY_SHOW_CONF", false},
    {7009, "_OP_QUERY_SHOW_TABLES", false},
    {7010, "_OP_QUERY_SHOW_VOLUMES", false},
    {7011, "_OP_QUERY_SHOW_REPLICAS", false},
    {7012, "_OP_QUERY_EXPLAIN", false},
    {7013, "_OP_QUERY_BUILD_INDEX", false},
    {7014, "_OP_QUERY_BUILD_DATA", false},
    {7015, "_OP_QUERY_OPTIMIZE_TABLE", false},
    {7016, "_OP_QUERY_IMPORT_FROM_LOCAL", false},
    {7017, "_OP_QUERY_IMPORT_FROM_MYSQL", false},
    {7018, "_OP_QUERY_IMPORT_FROM_ORACLE", false},
    {7019, "_OP_QUERY_INSERT_INTO", false},
    {7020, "_OP_QUERY_UPDATE", false},
    {7021, "_OP_QUERY_DELETE_FROM", false},
    {7022, "_OP_QUERY_SELECT", false},
    {7023, "_OP_QUERY_RETRIEVE", false},
    {7024, "_OP_QUERY_SELECT_FORMAT", false},
    {7025, "_OP_QUERY_REPLICATE_TO", false},
    {7026, "_OP_QUERY_CONTROL_SYNONYM", false},
    {7027, "_OP_PSEUDO_QUERY_REPLICA_SEND_PATCH", false},
    {7028, "_OP_PSEUDO_QUERY_REPLICA_RECV_RESULT", false},
    {7029, "_OP_PSEUDO_QUERY_GET_VOLUME_VERSION", false},
    {7030, "_OP_REPLICATION_REQUEST_PATCH", false},
    {7031, "_OP_REPLICATION_RECEIVE_PATCH", false},
    {7032, "_OP_DOWNLOAD_ENTIRE_VOLUME_PATCH", true},
    {7034, "_OP_DOWNLOAD_INCREMENTAL_VOLUME_PATCH", true},
    {7035, "_OP_API_PING", true},
    {7036, "_OP_DOWNLOAD_INCREMENTAL_VOLUME_PATCH_WITH_OPTIONS", true},
};

// Binary search for the first row whose opcode is not below the wanted one, so a row added out of
// order can make others unfindable. A gap in the numbers ends on the next row: 5014 stops at 5015,
// the comparison fails and the result is null. A number above the last row leaves lo at the
// table's size, which is tested before the row is read.
const OpcodeName* find(int32_t opcode) {
  size_t lo = 0, hi = sizeof kNames / sizeof kNames[0];
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (kNames[mid].opcode < opcode) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo < sizeof kNames / sizeof kNames[0] && kNames[lo].opcode == opcode ? &kNames[lo] : nullptr;
}

// The sum is made in 64 bits, so a count near the int32 maximum taken from the packet cannot wrap
// round and appear to fit.
bool fits(const RpcReader* r, int64_t n) { return !r->bad && n >= 0 && r->pos + n <= r->length; }

}  // namespace

bool rpc_owner_only_opcode(int32_t opcode) {
  return opcode == _OP_ADMIN_STOP || opcode == _OP_API_EVALUATE_VRX_STATEMENT ||
         opcode == _OP_API_CONFIGURE_RLIMIT || opcode == _OP_API_ABORT_TASK;
}

const char* rpc_opcode_name(int32_t opcode) {
  const OpcodeName* n = find(opcode);
  return n ? n->name : "unregistered rpc opcode";
}

bool rpc_opcode_served(int32_t opcode) {
  const OpcodeName* n = find(opcode);
  return n && n->served;
}

// The bytes are borrowed, not copied: they must outlive the reader and each text pointer taken
// from it. A negative length becomes 0, so the first read fails without touching data.
void rpc_reader_init(RpcReader* r, const void* data, int32_t length) {
  r->data = static_cast<const uint8_t*>(data);
  r->length = length < 0 ? 0 : length;
  r->pos = 0;
  r->bad = false;
}

int32_t rpc_reader_left(const RpcReader* r) { return r->bad ? 0 : r->length - r->pos; }

bool rpc_get_int(RpcReader* r, int32_t* value) {
  if (!fits(r, RPC_INT_SIZE)) {
    r->bad = true;
    return false;
  }
  *value = static_cast<int32_t>(sy_get_be32(r->data + r->pos));
  r->pos += RPC_INT_SIZE;
  return true;
}

bool rpc_get_text(RpcReader* r, const char** text, int32_t* count) {
  int32_t n;
  if (!rpc_get_int(r, &n)) return false;
  // The order matters: n >= 1 and the bounds check must both hold before the last byte is looked
  // at. With the bytes 00 00 00 03 6F 6B 00, n is 3, the byte at offset 6 is the NUL, and the
  // position ends at 7. NULs inside the text are accepted.
  if (n < 1 || !fits(r, n) || r->data[r->pos + n - 1] != 0) {
    r->bad = true;
    return false;
  }
  *text = reinterpret_cast<const char*>(r->data + r->pos);
  *count = n;
  r->pos += n;
  return true;
}

// The trailing int is read only to step past it; its content is never compared with n - 1. When
// that int is missing the call fails with *bytes already set, so the outputs count only after a
// true result.
bool rpc_get_value(RpcReader* r, const char** bytes, int32_t* length) {
  int32_t n, sent;
  if (!rpc_get_text(r, bytes, &n) || !rpc_get_int(r, &sent)) return false;
  *length = n - 1;
  return true;
}

bool rpc_get_count(RpcReader* r, int32_t min_size, int32_t* count) {
  int32_t n;
  if (!rpc_get_int(r, &n)) return false;
  // Dividing the bytes left avoids a product that could overflow: with 20 bytes left and a
  // min_size of 9, at most 2 items pass. This keeps a caller from sizing an array by a count the
  // packet cannot hold. min_size must be above 0.
  if (n < 0 || n > rpc_reader_left(r) / min_size) {
    r->bad = true;
    return false;
  }
  *count = n;
  return true;
}

// The packet may start behind bytes already in out: after a 4-byte magic, start is 4. The fields
// must be set before rpc_put_int, which already goes through the limit check and the wanted count.
void rpc_writer_begin(RpcWriter* w, std::string* out) {
  w->out = out;
  w->start = out->size();
  w->failed = false;
  w->wanted = 0;
  rpc_put_int(w, 0);
}

void rpc_put_raw(RpcWriter* w, const void* bytes, size_t n) {
  // Counted before the failure test, so wanted goes on growing after a failure and ends as the
  // full size the packet would have had.
  w->wanted += static_cast<int64_t>(n);
  if (w->failed) return;
  // Bytes before start do not count towards the limit, and a packet of exactly RPC_PACKET_MAX
  // still passes.
  if (w->out->size() - w->start + n > static_cast<size_t>(RPC_PACKET_MAX)) {
    w->failed = true;
    return;
  }
  try {
    w->out->append(static_cast<const char*>(bytes), n);
  } catch (const std::bad_alloc&) {
    // A failed append leaves the string as it was, but earlier pieces of the same field may
    // already be in it, so a failed packet must be dropped, not sent.
    w->failed = true;
  }
}

void rpc_put_int(RpcWriter* w, int32_t value) {
  uint8_t b[RPC_INT_SIZE];
  sy_put_be32(b, static_cast<uint32_t>(value));
  rpc_put_raw(w, b, sizeof b);
}

void rpc_put_text_n(RpcWriter* w, const char* bytes, int32_t n) {
  if (bytes == nullptr || n < 0) n = 0;
  // The announced count includes the NUL: "ok" with n 2 gives 00 00 00 03 6F 6B 00.
  rpc_put_int(w, n + 1);
  if (n > 0) rpc_put_raw(w, bytes, static_cast<size_t>(n));
  rpc_put_raw(w, "", 1);
}

void rpc_put_text(RpcWriter* w, const char* text) {
  rpc_put_text_n(w, text, text ? static_cast<int32_t>(strlen(text)) : 0);
}

void rpc_put_value(RpcWriter* w, const char* bytes, int32_t n) {
  // Normalized here as well as in rpc_put_text_n because n is written again as the closing int. A
  // null value thus takes 5 + 4 = 9 bytes, the RPC_MIN_VALUE that count checks divide by.
  if (bytes == nullptr || n < 0) n = 0;
  rpc_put_text_n(w, bytes, n);
  rpc_put_int(w, n);
}

bool rpc_writer_finish(RpcWriter* w) {
  // This must come first: if even the placeholder could not be appended, there is no word at start
  // to overwrite.
  if (w->failed) return false;
  // The length runs from start and includes its own word: a 16-byte buffer with start 4 gets the
  // length 12. The place is found by index because appends may have moved the string's storage.
  sy_put_be32(&(*w->out)[w->start], static_cast<uint32_t>(w->out->size() - w->start));
  return true;
}
