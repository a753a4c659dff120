// The engine RPC protocol's frame, shared by the engine daemon (the server,
// client/daemon/) and the remote links of the client library (the client):
// the magic and the bulk tag, the opcodes and their names, the wire words,
// and every fixed size and limit that both sides must agree on.
//
// Request and reply words are big-endian (sys/sy-bytes.h, sy_put_be32);
// integers inside a bulk stream are little-endian (sy_put_le32).
//
// Wire words
//
//   int     4 bytes   two's complement, most significant byte first
//   text    4 + n     int n (bytes that follow, the NUL included, n >= 1),
//                     then n bytes, the last one NUL; an empty or missing
//                     text is n = 1 and one NUL (00 00 00 01 00)
//   value   4 + n + 4 a text of the value's bytes and a NUL, then an int:
//                     the value length; a null value is 00 00 00 01 00
//                     00 00 00 00. The length is the text's n - 1: the
//                     server takes it from the text, never beside it
//
// Request, as it crosses the connection
//
//   offset width   field
//   0      4       magic "MOKO" (RPC_MAGIC), not counted in length
//   4      4       length: bytes from this word to the end, this word
//                  included; RPC_REQUEST_HEAD .. RPC_PACKET_MAX
//   8      4       opcode
//   12     rest    the opcode's request fields (table below)
//
// Reply (no magic)
//
//   offset width   field
//   0      4       length, as above; at least RPC_REPLY_MIN
//   4      4       return code: 0 or above success (the operation's own
//                  non-negative result: 1 is "not found" or "end"), below
//                  0 failure
//   8      4+m     message: a text, the operation's message ("" when none)
//   12+m   rest    the opcode's results, only when the return code is 0 or
//                  above
//
// The smallest reply: 00 00 00 0D  00 00 00 00  00 00 00 01  00.
//
// Connections. A connection carries one request and its reply, then the
// server closes it; a 3001 keeps it open for every following request
// until the reply to 3002, after which the server closes it. Every
// request, on a kept connection too, starts with the magic. The server
// never sends a reply whose return code is -10 (its own send or receive
// failed in a bulk stream); it then closes the connection.
//
// Server limits the client can rely on: a request must be whole within
// RPC_REQUEST_TIME_OUT of its first byte, and a kept connection may stay
// silent between requests for RPC_IDLE_TIME_OUT (both configurable on the
// server) before the server closes it without a word; a request above
// RPC_PACKET_MAX is answered -1 "RPC packet too large (%d bytes, at most
// %d)." and the connection closed; a request that breaks a bound of its
// fields is answered -1 "RPC packet format error." with no operation run
// and, on a kept connection, the next request is read. A wrong magic gets
// no reply: the connection is closed. The opcodes of rpc_owner_only_opcode
// (1, 2003, 2004, 2005) answer
// -1 "operation not permitted for another user." to another user's peer
// (only reachable when the server accepts other users at all).
//
// Request and reply fields by opcode (after the opcode word; after the
// message in a reply). "value" is the value word; [n x W] is n words W.
//
//   op    request                                    reply results
//   1     -                                          -   (stops tqv-engined)
//   2     client id text                             link id int (as 1000)
//   3     -                                          -
//   1000  client id text                             link id int
//   1002  -                                          session count int
//   2001  link id, log type, text                    -
//   2002  item text                                  value text (<256 bytes)
//   2003  link id, volume text (<64 bytes), statement text, more flag,
//         offset, line, column, display position, continuation
//                                                    returned text, volume
//         text, output text, output length, end flag, more flag, offset,
//         line, column, display position, continuation. Offset 0 .. the
//         statement text's length; line >= 1; column >= 0. EXEC refused.
//   2004  item text, value                           -
//   2005  link id, task                              -
//   3000  link id                                    session handle
//   3001  link id                                    session handle (keeps)
//   3002  session handle                             -   (closes)
//   4002  session, volume name text, open mode       volume handle
//   4003  volume handle                              -
//   4004  volume handle                              n, [n x (int, int)]
//                                                    reserved, [n x text]
//   5002  volume, table name text                    field count, table
//   5003  table                                      -
//   5004  table                                      record count, hwm, nf,
//         nc, ni, ng, [nf x (name, type, attributes)], [nc x (name,
//         text)], [ni x (name, fields)], [ng x (name, text)], all texts
//   5005  table, field list text                     bound field count
//   5042  table                                      -
//   5006, 5007, 5009  table, n, language, charset, [n x value]        -
//   5008, 5010  table, f, r, language, charset, [f*r x value]         -
//   5011  table, k, n, language, charset, [k x text], [n x value]     -
//   5012  table, row id, n, language, charset, [n x value]            -
//   5013  table, selection text, n, language, charset, [n x value]
//                                                    updated count
//   5015  table, n, mode, [n x text]                 -
//   5016  table, n, mode, [n x int]                  -
//   5018  table, language, charset, mode, selection text
//                                                    deleted count
//   5019  table, row id, slots n                     m, [m x value]
//   5021  table                                      -
//   5044  table, item text                           value
//   5026  table, start, capacity, term size, condition text, sorting text,
//         language, charset                          c, [c x row id],
//                                                    total, term text
//   5022  table, start, capacity, term size, query length, sorting length,
//         query text, sorting text, language, charset
//                                                    c, [c x (row id,
//                                                    score)], total, term
//   5023  table, start, capacity, slot count, slot size, query length,
//         sorting length, query text, sorting text, language, charset
//                                                    total, c, k, [c x (row
//         id, score, aux)], [k x (length int, text)]
//   5024  table, start, capacity, slot count, slot size
//                                                    total, c, [c x (row id,
//         score, aux)], k, [k x (length int, text)]
//   5025  table, start, capacity, term size          c, [c x (row id,
//                                                    score)], total, term
//                                                    length, term text
//   5027  table, E, F, S, key order                  n, [n x (key text, m,
//                                                    [m x row id], count)]
//   5028  table, index text, include text, exclude text, method, rank,
//         include tag, exclude tag, language, charset  -
//   5029  table, include text, exclude text          -
//   5030  table, index text, field text, row id, reserved, language,
//         charset                                    -
//   5031  table, index text, field text, value length, value text,
//         language, charset  (length 0 .. text n-1) -
//   5020  table, index text, term text               first, second count
//   5032  table, n, [n x text]                       row id
//   5033  table, n, slots m, [n x text]              row id, c, [c x value]
//   5034, 5035  table, field text                    -
//   5036  table, kind, value                         -
//   5037  session, query text, size s, first option, language, charset,
//         last option                                L, text of L + 1 bytes
//   5043  table, control, n, [n x int]               -
//   5038  table, label size, k, members, option, language, charset, r,
//         [r x int], a, [a x text], b, [b x text], parameter text
//                                                    q, [q x (label text,
//                                                    p, [p x int])]
//   6000  keywords, text, text length (0 .. n-1), start mark, end mark,
//         summary size                               summary text, length
//   6001  session, size s, query text, second text, option, language,
//         charset                                    suggestions text, count
//   6002  term text, term length (0 .. n-1), language, charset, n, work
//         size w                                     c, [c x (length, text)]
//   7032  volume name text                           -   (stream first)
//   7034  source name, target name, target ID, target age  - (stream first)
//   7035  -                                          -
//   7036  as 7034                                    -1 "not supported in
//                                                    this version.", no
//                                                    stream
//
// Bulk units, between a request and its reply (7032, 7034)
//
//   tagged block   "FINEMOKO" (RPC_TAG), then exactly the bytes both sides
//                  agreed on; no length travels with it
//   tagged file    "FINEMOKO", then one file exchange of
//                  sys/sy-sock-file.h
//   status pair    block [int L = text length + 1], block [L bytes, NUL]
//
//   7032: status pair (empty text: opened; otherwise the open failure and
//         nothing more), block of RPC_ENTIRE_HEADER_SIZE bytes (bit rate,
//         n volume files, g age files, size of file 0, size of file n-1),
//         n tagged volume files, g tagged age files
//   7034: status pair (as 7032), block [check result int]; not 0:
//         block [int message length without NUL], block [message bytes],
//         end. 0: five blocks of one int each (the last segment's number
//         and bytes and the last page id, as ts_volume_get_last_segment
//         gives them, RPC_PATCH_BUFFER_SIZE, the bit rate), then per patch
//         block: block [int L], block [L bytes]; last block [int 0]
//
// A failure in the middle of a stream ends the stream where it is; the
// reply follows at once with the failure, so a client that expected a tag
// meets the reply's first 8 bytes instead.
#ifndef CLIENT_RPC_RPC_WIRE_H
#define CLIENT_RPC_RPC_WIRE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#define RPC_MAGIC "MOKO"
#define RPC_MAGIC_SIZE 4
#define RPC_TAG "FINEMOKO"
#define RPC_TAG_SIZE 8

constexpr int32_t RPC_INT_SIZE = 4;
// Length and opcode; length and return code.
constexpr int32_t RPC_REQUEST_HEAD = 8;
constexpr int32_t RPC_REPLY_HEAD = 8;
constexpr int32_t RPC_REPLY_MIN = 13;
// The largest request or reply, length word included.
constexpr int32_t RPC_PACKET_MAX = 256 * 1024 * 1024;
// The smallest forms of array items, for the count checks: a count is at
// most the bytes left divided by its item's smallest form.
constexpr int32_t RPC_MIN_TEXT = 5;
constexpr int32_t RPC_MIN_VALUE = 9;
constexpr int32_t RPC_MIN_INT = 4;

// The default daemon address of an empty link text.
#define RPC_DEFAULT_HOST "127.0.0.1"
constexpr int RPC_DEFAULT_PORT = 6176;

// Fixed buffers the server copies request texts into; a longer text (its
// NUL included) is refused with -1 "text too long (%d bytes, at most %d).".
constexpr int32_t RPC_CONDITION_SIZE = 1024;  // 5026 condition, sorting; 5028, 5029 texts
constexpr int32_t RPC_NAME_SIZE = 128;        // index and field names of 5028, 5030, 5031
constexpr int32_t RPC_TEXT_SLACK = 16;        // 5022, 5023, 5031: declared length + this
constexpr int32_t RPC_CLUSTER_NAME_SIZE = 256;  // 5038 second list
constexpr int32_t RPC_CLUSTER_PARAMETER_SIZE = 1024;
// 2003: the volume name (NUL included), the returned text.
constexpr int32_t RPC_VOLUME_NAME_SIZE = 64;
constexpr int32_t RPC_RETURNED_TEXT_SIZE = 2048;
// 2002: the value's buffer.
constexpr int32_t RPC_SYS_INFO_SIZE = 256;
// The most entries of one array the server makes for a request (pointer
// arrays of 8 bytes an entry fill one request pool block), and that block.
constexpr int32_t RPC_ARRAY_MAX = 131072;
constexpr int32_t RPC_POOL_BLOCK_SIZE = 1024 * 1024;
constexpr int32_t RPC_POOL_BLOCKS = 16;
// The most queries a table handle's list holds.
constexpr int32_t RPC_QUERY_LIST_MAX = 49;
// Bulk streams.
constexpr int32_t RPC_ENTIRE_HEADER_SIZE = 20;
constexpr int32_t RPC_PATCH_BUFFER_SIZE = 4194304;

enum RpcOpcode : int32_t {
  _OP_ADMIN_START = 0,
  _OP_ADMIN_STOP = 1,
  _OP_ADMIN_LINK = 2,
  _OP_ADMIN_PING = 3,
  _OP_LINK_INITIALIZE = 1000,
  _OP_LINK_FINALIZE = 1001,
  _OP_LINK_GET_ACTIVE_SESSION_COUNT = 1002,
  _OP_API_EVALUATE_VRX_CHUNK = 2000,
  _OP_API_PUT_LOG = 2001,
  _OP_API_GET_SYS_INFO = 2002,
  _OP_API_EVALUATE_VRX_STATEMENT = 2003,
  _OP_API_CONFIGURE_RLIMIT = 2004,
  _OP_API_ABORT_TASK = 2005,
  _OP_API_SESSION_CONNECT = 3000,
  _OP_API_SESSION_CONNECT2 = 3001,
  _OP_API_SESSION_DISCONNECT = 3002,
  _OP_API_VOLUME_CREATE_HANDLE = 4000,
  _OP_API_VOLUME_DESTROY_HANDLE = 4001,
  _OP_API_VOLUME_OPEN = 4002,
  _OP_API_VOLUME_CLOSE = 4003,
  _OP_API_VOLUME_LIST_TABLES = 4004,
  _OP_API_TABLE_CREATE_HANDLE = 5000,
  _OP_API_TABLE_DESTROY_HANDLE = 5001,
  _OP_API_TABLE_OPEN = 5002,
  _OP_API_TABLE_CLOSE = 5003,
  _OP_API_TABLE_DESCRIBE = 5004,
  _OP_API_TABLE_BIND_FIELD = 5005,
  _OP_API_TABLE_STORE_RECORD = 5006,
  _OP_API_TABLE_INSERT_RECORD = 5007,
  _OP_API_TABLE_INSERT_RECORD_BULK = 5008,
  _OP_API_TABLE_UPDATE_RECORD = 5009,
  _OP_API_TABLE_UPDATE_RECORD_BULK = 5010,
  _OP_API_TABLE_UPDATE_RECORD_BY_KEY = 5011,
  _OP_API_TABLE_UPDATE_RECORD_BY_ID = 5012,
  _OP_API_TABLE_UPDATE_RECORD_SELECTION = 5013,
  _OP_API_TABLE_DELETE_RECORD_BY_KEY = 5015,
  _OP_API_TABLE_DELETE_RECORD_BY_ID = 5016,
  _OP_API_TABLE_DELETE_RECORD_SELECTION = 5018,
  _OP_API_TABLE_READ_RECORD = 5019,
  _OP_API_TABLE_GET_DOCUMENT_FREQUENCY = 5020,
  _OP_API_TABLE_AGE = 5021,
  _OP_API_TABLE_RETRIEVE = 5022,
  _OP_API_TABLE_QX_RETRIEVE = 5023,
  _OP_API_TABLE_QX_SEARCH = 5024,
  _OP_API_TABLE_SEARCH = 5025,
  _OP_API_TABLE_SELECT = 5026,
  _OP_API_TABLE_SELECT_ENTRY = 5027,
  _OP_API_TABLE_ADD_SEARCH_QUERY = 5028,
  _OP_API_TABLE_ADD_SELECT_QUERY = 5029,
  _OP_API_TABLE_ADD_SEARCH_QUERY_BY_RECORD_NO = 5030,
  _OP_API_TABLE_ADD_SEARCH_QUERY_BY_RECORD_VALUE = 5031,
  _OP_API_TABLE_GET_RECORD_NO = 5032,
  _OP_API_TABLE_READ_RECORD_BY_PRIMARY_KEY = 5033,
  _OP_API_TABLE_LOAD_PAGE_RANK_FIELD = 5034,
  _OP_API_TABLE_LOAD_META_FIELD = 5035,
  _OP_API_TABLE_SET_SEARCH_CONDITION = 5036,
  _OP_API_TABLE_COOK_USER_QUERY = 5037,
  _OP_API_TABLE_CLUSTER_RECORD = 5038,
  _OP_API_TABLE_BOT = 5039,
  _OP_API_TABLE_EOT = 5040,
  _OP_API_TABLE_RBT = 5041,
  _OP_API_TABLE_BUILD_INDEX = 5042,
  _OP_API_TABLE_CONTROL_RELEVANT_KEYWORD_COUNT = 5043,
  _OP_API_TABLE_GET_INFO_INT32 = 5044,
  _OP_API_MOD_SUMMARIZE_TEXT = 6000,
  _OP_API_MOD_QUERY_SUGGESTION = 6001,
  _OP_API_MOD_GET_TERM_ALIASES = 6002,
  _OP_API_MOD_DECODE_DOCUMENT = 6003,
  _OP_QUERY_USE_VOLUME = 7000,  // 7000 .. 7031: named, never served
  _OP_REPLICATION_RECEIVE_PATCH = 7031,
  _OP_DOWNLOAD_ENTIRE_VOLUME_PATCH = 7032,
  _OP_DOWNLOAD_INCREMENTAL_VOLUME_PATCH = 7034,
  _OP_API_PING = 7035,
  _OP_DOWNLOAD_INCREMENTAL_VOLUME_PATCH_WITH_OPTIONS = 7036,
};

// The opcodes only the server's own user may send (stop, statements,
// resource limits, task aborts).
bool rpc_owner_only_opcode(int32_t opcode);

// The constant name of an opcode ("_OP_API_TABLE_OPEN"), for every served
// opcode and the named unserved ones; "unregistered rpc opcode" for any
// other number. Constant texts; any thread.
const char* rpc_opcode_name(int32_t opcode);
// Whether the daemon serves the opcode (61 of them).
bool rpc_opcode_served(int32_t opcode);

// ---- Reading a packet ----
// A read position over length bytes. Every read checks its bounds first;
// the first failure sets bad and every later read fails too, so a decoder
// reads all its fields and checks once.
struct RpcReader {
  const uint8_t* data = nullptr;
  int32_t length = 0;
  int32_t pos = 0;
  bool bad = false;
};
void rpc_reader_init(RpcReader* r, const void* data, int32_t length);
int32_t rpc_reader_left(const RpcReader* r);
bool rpc_get_int(RpcReader* r, int32_t* value);
// A text used in place: *text points at its bytes (NUL-ended), *count is
// its n (>= 1). Bad when n < 1, n past the packet, or the last byte not NUL.
bool rpc_get_text(RpcReader* r, const char** text, int32_t* count);
// A value: the text's bytes, and the length n - 1; the length int that
// follows must be there and is read past.
bool rpc_get_value(RpcReader* r, const char** bytes, int32_t* length);
// A count of items of smallest form min_size each: 0 .. bytes left / that.
bool rpc_get_count(RpcReader* r, int32_t min_size, int32_t* count);

// ---- Writing a packet ----
// Appends to a byte string; a failed growth sets failed, after which
// nothing more is written. begin writes the length placeholder, finish the
// final length at the start.
struct RpcWriter {
  std::string* out = nullptr;
  size_t start = 0;
  bool failed = false;
  // The packet's size had nothing failed (a request refused for its size
  // names it).
  int64_t wanted = 0;
};
void rpc_writer_begin(RpcWriter* w, std::string* out);
void rpc_put_int(RpcWriter* w, int32_t value);
// A text of the bytes up to the first NUL (null: the empty text).
void rpc_put_text(RpcWriter* w, const char* text);
// A text of exactly n bytes and a NUL.
void rpc_put_text_n(RpcWriter* w, const char* bytes, int32_t n);
// A value: the text of n bytes, then the int n (null or n 0: a null value).
void rpc_put_value(RpcWriter* w, const char* bytes, int32_t n);
void rpc_put_raw(RpcWriter* w, const void* bytes, size_t n);
// Writes the length word; false when a growth failed or the packet passed
// RPC_PACKET_MAX.
bool rpc_writer_finish(RpcWriter* w);

#endif
