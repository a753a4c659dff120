// Link, administration and statement opcodes: stop, pings, link
// initialisation, the session count, the log, system information, one
// statement of a text, resource limits and task aborts.
#include <string.h>

#include <atomic>

#include "client/daemon/daemon-handlers.h"
#include "client/statements/run/vrx-context.h"
#include "client/statements/run/vrx-interpreter.h"
#include "src-ts/hwzl.h"

namespace {

// Holds the id handed out last, so the first link gets 2; 1 comes up again after a wrap.
std::atomic<uint32_t> link_counter{1};

// The serving thread's log tag carries the client's link while it lives.
class LinkTag {
 public:
  explicit LinkTag(int link) { ts_set_thread_context2(link); }
  ~LinkTag() { ts_reset_thread_context2(); }
  LinkTag(const LinkTag&) = delete;
  LinkTag& operator=(const LinkTag&) = delete;
};

}  // namespace

// Takes ids without a lock: a failed exchange reloads seen, and next is worked out afresh from it,
// so two threads can't leave with the same number. Zero is skipped on wrap: after 4294967295 comes
// 1. Past 2147483647 the id turns negative as an int.
int daemon_next_link_id(void) {
  uint32_t seen = link_counter.load(std::memory_order_relaxed);
  uint32_t next;
  do {
    next = seen + 1;
    if (next == 0) next = 1;
  } while (!link_counter.compare_exchange_weak(seen, next, std::memory_order_relaxed));
  return static_cast<int>(next);
}

// Just answers with result 0; the daemon's stop state is not touched here.
int daemon_op_admin_stop(DaemonRequest* q) { return daemon_reply_result(q, 0); }

int daemon_op_ping(DaemonRequest* q) {
  // A ping reads no arguments, so the reader's own bad flag is the one thing left to test.
  if (q->in.bad) return daemon_format_error(q);
  return daemon_reply_result(q, 0);
}

int daemon_op_link_initialize(DaemonRequest* q) {
  const char* client;
  int32_t n;
  if (!rpc_get_text(&q->in, &client, &n)) return daemon_format_error(q);
  int link = daemon_next_link_id();
  {
    // The tag covers the trace line alone; the inner block drops it before the reply is built.
    LinkTag tag(link);
    ts_time_trace("Link %d from %s.\n", link, client);
  }
  RpcWriter w;
  daemon_reply_begin(q, &w, 0);
  rpc_put_int(&w, link);
  return daemon_reply_end(q, &w, 0);
}

int daemon_op_session_count(DaemonRequest* q) {
  // This operation may be left unset in the table; the count is then 0 and the reply still a
  // success.
  int count = q->ops->active_sessions ? q->ops->active_sessions() : 0;
  RpcWriter w;
  daemon_reply_begin(q, &w, 0);
  rpc_put_int(&w, count);
  return daemon_reply_end(q, &w, 0);
}

int daemon_op_put_log(DaemonRequest* q) {
  int32_t link, type, n;
  const char* text;
  // The reads follow the order of the fields in the packet, so they can't be swapped; the first
  // one that fails skips the rest.
  if (!rpc_get_int(&q->in, &link) || !rpc_get_int(&q->in, &type) || !rpc_get_text(&q->in, &text, &n)) {
    return daemon_format_error(q);
  }
  LinkTag tag(link);
  return daemon_reply_result(q, q->ops->put_log(q->msg, type, text));
}

int daemon_op_get_sys_info(DaemonRequest* q) {
  const char* item;
  int32_t n;
  if (!rpc_get_text(&q->in, &item, &n)) return daemon_format_error(q);
  char value[RPC_SYS_INFO_SIZE];
  value[0] = '\0';
  int rc = q->ops->get_sys_info(q->msg, item, value);
  if (rc < 0) return daemon_reply_failure(q, rc);
  // The value starts empty and its last byte is forced to zero, so rpc_put_text finds an end
  // whatever the operation wrote.
  value[sizeof value - 1] = '\0';
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_text(&w, value);
  return daemon_reply_end(q, &w, rc);
}

int daemon_op_evaluate_statement(DaemonRequest* q) {
  int32_t link, more, offset, line, column, first, second, volume_n, text_n;
  const char *volume, *text;
  if (!rpc_get_int(&q->in, &link) || !rpc_get_text(&q->in, &volume, &volume_n) ||
      !rpc_get_text(&q->in, &text, &text_n) || !rpc_get_int(&q->in, &more) || !rpc_get_int(&q->in, &offset) ||
      !rpc_get_int(&q->in, &line) || !rpc_get_int(&q->in, &column) || !rpc_get_int(&q->in, &first) ||
      !rpc_get_int(&q->in, &second)) {
    return daemon_format_error(q);
  }
  // The name must fit the statement state's buffer, and the position must
  // lie in the text: the interpreter reads from it.
  if (volume_n > RPC_VOLUME_NAME_SIZE || offset < 0 || offset > text_n - 1 || line < 0 || column < 0) {
    // text_n counts the closing zero. For "ab" it is 3, so offsets 0 to 2 pass, 2 being the end of
    // the text.
    return daemon_format_error(q);
  }
  char returned[RPC_RETURNED_TEXT_SIZE];
  char new_volume[RPC_VOLUME_NAME_SIZE];
  returned[0] = '\0';
  // Preset with the request's volume, which goes back in the reply if the evaluation leaves the
  // buffer alone.
  snprintf(new_volume, sizeof new_volume, "%s", volume);
  VrxPosition position;
  position.offset = offset;
  position.line = line;
  position.column = column;
  VrxOutput output = {};
  int end = 0;
  // The request's value is read to get past it and then dropped; what the reply carries comes from
  // the evaluation.
  more = 0;
  int rc;
  {
    LinkTag tag(link);
    // first and second go in with the request's values and are sent back as they stand after the
    // call, also when end is set.
    rc = q->ops->evaluate(q->msg, volume, text, text_n - 1, &end, &more, &position, &first, &second, returned,
                          new_volume, &output);
  }
  if (rc < 0) {
    // Output may exist even when the call fails, so both ways out release it.
    vrx_out_free(&output);
    return daemon_reply_failure(q, rc);
  }
  if (end) {
    // Nothing ran: the request's volume and position stand.
    snprintf(new_volume, sizeof new_volume, "%s", volume);
    position.offset = offset;
    position.line = line;
    position.column = column;
    // Zeroing the length sends an empty text, while the pointer stays for vrx_out_free below.
    output.length = 0;
    more = 0;
  }
  returned[sizeof returned - 1] = '\0';
  new_volume[sizeof new_volume - 1] = '\0';
  RpcWriter w;
  daemon_reply_begin(q, &w, rc);
  rpc_put_text(&w, returned);
  rpc_put_text(&w, new_volume);
  // The length is sent twice, with the text and as a field after it; a null text makes both 0.
  int32_t out_length = output.text != nullptr ? output.length : 0;
  rpc_put_text_n(&w, output.text, out_length);
  rpc_put_int(&w, out_length);
  rpc_put_int(&w, end);
  rpc_put_int(&w, more);
  rpc_put_int(&w, static_cast<int32_t>(position.offset));
  rpc_put_int(&w, position.line);
  rpc_put_int(&w, position.column);
  rpc_put_int(&w, first);
  rpc_put_int(&w, second);
  // Must follow the rpc_put_text_n above, which reads output.text.
  vrx_out_free(&output);
  return daemon_reply_end(q, &w, rc);
}

int daemon_op_configure_rlimit(DaemonRequest* q) {
  const char* item;
  int32_t n, value;
  if (!rpc_get_text(&q->in, &item, &n) || !rpc_get_int(&q->in, &value)) return daemon_format_error(q);
  return daemon_reply_result(q, q->ops->configure_rlimit(q->msg, item, value));
}

int daemon_op_abort_task(DaemonRequest* q) {
  int32_t link, task;
  if (!rpc_get_int(&q->in, &link) || !rpc_get_int(&q->in, &task)) return daemon_format_error(q);
  // Tags this thread with the link of the request while the abort runs, so its log lines can be
  // matched to the client.
  LinkTag tag(link);
  return daemon_reply_result(q, q->ops->abort_task(q->msg, link, task));
}
