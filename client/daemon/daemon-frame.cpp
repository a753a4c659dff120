/*
 * Turns a raw packet into a request that a handler can read, hands out its working arrays and
 * writes its reply. daemon_request_start has to come first, because it clears what an earlier
 * request left in the DaemonRequest. Handlers then read through q->in, take arrays from the pool
 * and end in one of the reply functions. Error text travels in q->msg, which failure and success
 * replies both carry.
 */
#include "client/daemon/daemon-frame.h"

#include <string.h>

const char* const DAEMON_ALLOC_FORM = "cannot allocate %d byte (%s).";

namespace {

// What an array of no entries points at: valid, never written.
alignas(8) char empty_array[8];

}  // namespace

void daemon_request_start(DaemonRequest* q, const void* packet, int32_t length) {
  q->packet = static_cast<const uint8_t*>(packet);
  q->length = length;
  rpc_reader_init(&q->in, packet, length);
  int32_t word = 0;
  rpc_get_int(&q->in, &word);
  // Zeroed first, since the result of the read that follows is not checked.
  q->opcode = 0;
  rpc_get_int(&q->in, &q->opcode);
  q->msg[0] = '\0';
  q->stream_failed = false;
  if (q->pool) sy_mbl_reset(q->pool);
  q->reply->clear();
}

int daemon_reply_failure(DaemonRequest* q, int code) {
  q->reply->clear();
  RpcWriter w;
  rpc_writer_begin(&w, q->reply);
  rpc_put_int(&w, code);
  // Ends the text even if an operation filled the whole buffer.
  q->msg[SY_MSG_SIZE - 1] = '\0';
  rpc_put_text(&w, q->msg);
  rpc_writer_finish(&w);
  return code;
}

int daemon_format_error(DaemonRequest* q) {
  sy_msg(q->msg, "RPC packet format error.");
  return daemon_reply_failure(q, -1);
}

void daemon_reply_begin(DaemonRequest* q, RpcWriter* w, int code) {
  q->reply->clear();
  rpc_writer_begin(w, q->reply);
  rpc_put_int(w, code);
  q->msg[SY_MSG_SIZE - 1] = '\0';
  rpc_put_text(w, q->msg);
}

int daemon_reply_end(DaemonRequest* q, RpcWriter* w, int code) {
  if (rpc_writer_finish(w)) return code;
  sy_msg(q->msg, "insufficient working memory (RPC packet).");
  return daemon_reply_failure(q, -1);
}

int daemon_reply_result(DaemonRequest* q, int code) {
  if (code < 0) return daemon_reply_failure(q, code);
  RpcWriter w;
  daemon_reply_begin(q, &w, code);
  return daemon_reply_end(q, &w, code);
}

void* daemon_alloc(DaemonRequest* q, int64_t bytes, const char* format, const char* site) {
  if (bytes == 0) return empty_array;
  void* p = nullptr;
  if (bytes > 0 && bytes <= RPC_POOL_BLOCK_SIZE) {
    // The list aligns to 4 bytes: 4 more cover the step to 8.
    p = sy_mbl_alloc(q->pool, static_cast<int32_t>(bytes + 4));
  }
  if (p == nullptr) {
    int shown = bytes > INT32_MAX ? INT32_MAX : static_cast<int>(bytes);
    sy_msg(q->msg, format, shown, site);
    return nullptr;
  }
  // Rounds up to a multiple of 8: 0x1004 becomes 0x1008, while 0x1008 stays.
  uintptr_t a = (reinterpret_cast<uintptr_t>(p) + 7) & ~static_cast<uintptr_t>(7);
  return reinterpret_cast<void*>(a);
}

void* daemon_alloc_array(DaemonRequest* q, int64_t n, int64_t size, const char* format, const char* site) {
  // A negative count is treated as an empty array, not as an error.
  if (n < 0) n = 0;
  return daemon_alloc(q, n * size, format, site);
}

int daemon_check_text_size(DaemonRequest* q, int32_t count, int32_t size) {
  if (count <= size) return 0;
  return sy_msg(q->msg, "text too long (%d bytes, at most %d).", count, size);
}

int daemon_check_bound(DaemonRequest* q, int table, int32_t count) {
  // Without a bound_fields call, or with a negative answer from it, any count passes.
  int bound = q->ops->bound_fields ? q->ops->bound_fields(table) : -1;
  if (bound < 0 || count >= bound) return 0;
  return sy_msg(q->msg, "value count %d below the %d bound fields.", count, bound);
}
