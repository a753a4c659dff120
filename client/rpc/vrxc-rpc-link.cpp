// The stubs of links and sessions, and of a session's text modules
// (opcodes 1000, 1002, 2001 to 2005, 3000 to 3002, 5037, 6000 to 6002).
#include <string.h>

#include "client/api/vrxc-link-text.h"
#include "client/rpc/vrxc-rpc-call.h"
#include "client/rpc/vrxc-rpc-decode.h"
#include "client/rpc/vrxc-rpc-stub.h"
#include "client/rpc/vrxc-rpc.h"

namespace {

// The 1002 reply goes into an area of this many bytes.
constexpr int32_t kSessionCountArea = 256;

// A link-bound call: the request built by fields, sent one-shot, the reply
// read; results decoded by decode when the daemon's code is 0.
template <class Fields, class Decode>
int link_call(char* err, T_VRXC_LINK* link, std::string* buf, int32_t opcode, int timeout_ms, int32_t limit,
              Fields&& fields, Decode&& decode) {
  // Nothing is exchanged unless rpc_request_end accepts the finished request. The buffer holds the
  // request first and the reply afterwards, so what a decoder leaves pointing into it lasts until
  // the buffer is used again.
  RpcWriter w;
  rpc_request_begin(&w, buf, opcode);
  fields(&w);
  if (rpc_request_end(err, &w) < 0) return -1;
  RpcReader r;
  int code = vrxc_rpc_link_exchange(err, link, buf, timeout_ms, limit, &r);
  // A positive code stops here as well as a negative one, so the decoder does not run and the
  // caller's outputs stay as they were. A decoder's failure comes back as -1, whatever negative
  // value it gave.
  if (code != 0) return code;
  return decode(&r) < 0 ? -1 : 0;
}

// Stands in as the decoder for opcodes where the daemon's code is the whole answer; returning 0
// makes link_call succeed.
int no_results(RpcReader*) { return 0; }

}  // namespace

// The steps share rc: identity, address, then the exchange, each run only while rc is 0. The
// caller gets the link through out on success alone; on failure it is freed here and *out keeps
// its old value.
int vrxc_rpc_link_initialize(char* err, const char* client, const char* host, int port, T_VRXC_LINK** out) {
  T_VRXC_LINK* link = vrxc_make_link(err);
  if (link == nullptr) return -1;
  char identity[VRXC_IDENTITY_SIZE];
  // The identity is checked first: a name that cannot go needs no daemon.
  int rc = vrxc_client_identity(err, client, identity);
  // The address is resolved into the link because link_call passes the exchange nothing but the
  // link to find the daemon by.
  if (rc == 0) rc = rpc_resolve(err, host, port, &link->address);
  int32_t id = 0;
  if (rc == 0) {
    rc = link_call(
        err, link, link->packet, _OP_LINK_INITIALIZE, RPC_LINK_CONNECT_MS, RPC_PACKET_MAX,
        [&](RpcWriter* w) { rpc_put_text(w, identity); }, [&](RpcReader* r) { return vrxc_decode_int(err, r, &id); });
  }
  // A negative rc already has its text in err. A positive one is the daemon's refusal code, which
  // carries no text from here on, so it is put into a message: code 7 reads "link refused by the
  // engine daemon (7)."
  if (rc != 0) {
    vrxc_free_link(link);
    return rc < 0 ? rc : rpc_message(err, "link refused by the engine daemon (%d).", rc);
  }
  // snprintf cuts a long host name to the field and ends it with a NUL. A null host is kept as an
  // empty text, since %s must not be given a null pointer.
  snprintf(link->host, sizeof link->host, "%s", host != nullptr ? host : "");
  link->port = port;
  link->link_id = id;
  link->kind = VRXC_LINK_REMOTE;
  *out = link;
  return 0;
}

// The value is decoded into a local first, so *count changes only when the whole call succeeds.
// count itself must not be null.
int vrxc_rpc_link_get_active_session_count(char* err, T_VRXC_LINK* link, int* count) {
  int value = 0;
  int rc = link_call(
      err, link, link->packet, _OP_LINK_GET_ACTIVE_SESSION_COUNT, 0, kSessionCountArea, [](RpcWriter*) {},
      [&](RpcReader* r) { return vrxc_decode_int(err, r, &value); });
  if (rc == 0) *count = value;
  return rc;
}

// The request is built in a buffer of its own, not in link->packet, so a log line leaves whatever
// the link's packet holds untouched. The link is const to the caller; the cast is there because
// link_call takes a mutable one.
int vrxc_rpc_put_log(char* err, const T_VRXC_LINK* link, int type, const char* text) {
  std::string own;
  return link_call(
      err, const_cast<T_VRXC_LINK*>(link), &own, _OP_API_PUT_LOG, 0, RPC_PACKET_MAX,
      [&](RpcWriter* w) {
        rpc_put_int(w, link->link_id);
        rpc_put_int(w, type);
        rpc_put_text(w, text);
      },
      no_results);
}

// No size is passed for out: the caller must provide RPC_SYS_INFO_SIZE bytes, the length the
// decoder cuts the text to.
int vrxc_rpc_get_sys_info(char* err, T_VRXC_LINK* link, const char* item, char* out) {
  return link_call(
      err, link, link->packet, _OP_API_GET_SYS_INFO, 0, RPC_PACKET_MAX, [&](RpcWriter* w) { rpc_put_text(w, item); },
      [&](RpcReader* r) { return vrxc_decode_sys_info(err, r, out); });
}

int vrxc_rpc_configure_rlimit(char* err, T_VRXC_LINK* link, const char* item, int value) {
  return link_call(
      err, link, link->packet, _OP_API_CONFIGURE_RLIMIT, 0, RPC_PACKET_MAX,
      [&](RpcWriter* w) {
        rpc_put_text(w, item);
        rpc_put_int(w, value);
      },
      no_results);
}

// The task is named by the link's id and the request goes one-shot through the link, so no session
// handle or kept connection is involved.
int vrxc_rpc_abort_task(char* err, T_VRXC_LINK* link, int mode) {
  return link_call(
      err, link, link->packet, _OP_API_ABORT_TASK, 0, RPC_PACKET_MAX,
      [&](RpcWriter* w) {
        rpc_put_int(w, link->link_id);
        rpc_put_int(w, mode);
      },
      no_results);
}

// Works without a link: host and port go straight to the call and the buffer is local. The opcode
// comes from the caller and is sent with no fields. The result is 0, a negative failure, or the
// daemon's own nonzero code.
int vrxc_rpc_ping(char* err, const char* host, int port, int opcode, int timeout_ms) {
  if (err != nullptr) err[0] = '\0';
  std::string buf;
  RpcWriter w;
  rpc_request_begin(&w, &buf, opcode);
  int rc = rpc_request_end(err, &w);
  if (rc == 0) {
    // The flag is shared between calls, so it is cleared before sending; otherwise an answer to an
    // earlier call could be taken for an answer to this ping.
    rpc_set_last_answered(false);
    rc = rpc_call_host_streamed(err, host, port, timeout_ms, &buf, RPC_PING_AREA, nullptr, nullptr);
  }
  RpcReader r;
  int code = 0;
  // A malformed head gives -1; otherwise the daemon's code, positive or not, becomes the result.
  if (rc == 0) rc = rpc_reply_head(err, buf, &r, &code) < 0 ? -1 : code;
  return rc;
}

// st is both input and output. Its fields are copied into the request before the exchange, so the
// decoder may overwrite them afterwards. Unlike link_call, a positive code still goes through the
// decoder: with code 3 the outputs are filled and 3 is returned, or -1 if they cannot be read.
int vrxc_rpc_evaluate_vrx_statement(char* err, T_VRXC_LINK* link, VrxcRpcStatement* st) {
  if (vrxc_rpc_check_text(err, st->volume, RPC_VOLUME_NAME_SIZE) < 0) return -1;
  RpcWriter w;
  std::string* buf = link->packet;
  rpc_request_begin(&w, buf, _OP_API_EVALUATE_VRX_STATEMENT);
  rpc_put_int(&w, link->link_id);
  rpc_put_text(&w, st->volume);
  rpc_put_text(&w, st->text);
  rpc_put_int(&w, st->more_in);
  rpc_put_int(&w, static_cast<int32_t>(st->position.offset));
  rpc_put_int(&w, st->position.line);
  rpc_put_int(&w, st->position.column);
  rpc_put_int(&w, st->first);
  rpc_put_int(&w, st->second);
  if (rpc_request_end(err, &w) < 0) return -1;
  RpcReader r;
  int code = vrxc_rpc_link_exchange(err, link, buf, 0, RPC_PACKET_MAX, &r);
  if (code < 0) return code;
  // Positive results deliver their outputs too (the statement ran).
  return vrxc_decode_statement(err, &r, st) < 0 ? -1 : code;
}

// With keep, the session opens a connection of its own and connects over it with the second
// opcode; without it, the request goes one-shot through the link. Both build the request in the
// new session's packet and expect one int, the handle, in return.
int vrxc_rpc_session_connect(char* err, T_VRXC_LINK* link, int keep, T_VRXC_SESSION** out) {
  T_VRXC_SESSION* s = vrxc_make_session(err, link);
  if (s == nullptr) return -1;
  RpcWriter w;
  rpc_request_begin(&w, s->packet, keep ? _OP_API_SESSION_CONNECT2 : _OP_API_SESSION_CONNECT);
  rpc_put_int(&w, link->link_id);
  int rc = rpc_request_end(err, &w);
  RpcReader r;
  if (rc == 0 && keep) {
    rc = rpc_open(err, &link->address, 0, &s->connection);
    if (rc == 0) {
      // Set once the connection is open and before the first exchange over it.
      // vrxc_rpc_session_disconnect later chooses its route by this mark.
      s->kept = 1;
      rc = vrxc_rpc_session_exchange(err, s, s->packet, &r);
    }
  } else if (rc == 0) {
    rc = vrxc_rpc_link_exchange(err, link, s->packet, 0, RPC_PACKET_MAX, &r);
  }
  int32_t handle = 0;
  // The reader is filled only by a successful exchange, hence the test of rc before decoding.
  if (rc == 0 && vrxc_decode_int(err, &r, &handle) < 0) rc = -1;
  if (rc != 0) {
    vrxc_free_session(s);
    return rc < 0 ? rc : rpc_message(err, "session refused by the engine daemon (%d).", rc);
  }
  s->handle = handle;
  *out = s;
  return 0;
}

// The session is freed whatever the outcome, also when the request could not be built or the
// daemon refused, so s must not be used or disconnected again after a failure.
int vrxc_rpc_session_disconnect(char* err, T_VRXC_SESSION* s) {
  RpcWriter w;
  std::string* buf = s->packet;
  rpc_request_begin(&w, buf, _OP_API_SESSION_DISCONNECT);
  rpc_put_int(&w, s->handle);
  int rc = rpc_request_end(err, &w);
  if (rc == 0) {
    RpcReader r;
    // A broken session or one with a reply pending still ends on the
    // daemon: 3002 goes one-shot.
    if (s->kept && !s->broken && !s->reply_pending) {
      rc = vrxc_rpc_session_exchange(err, s, buf, &r);
    } else {
      rc = vrxc_rpc_link_exchange(err, s->link, buf, 0, RPC_PACKET_MAX, &r);
    }
  }
  vrxc_free_session(s);
  return rc;
}

// The text's length is sent twice, with the text and as an int after it, and both use the same
// rule so that they agree: a null text or a length of -1 gives 0 in both places. No session handle
// is among the fields.
int vrxc_rpc_mod_summarize_text(T_VRXC_SESSION* s, const char* keywords, const char* text, int text_length,
                                const char* mark_before, const char* mark_after, char* out, int out_size,
                                int* out_length) {
  return vrxc_rpc_session_call(
      s, s->packet, _OP_API_MOD_SUMMARIZE_TEXT,
      [&](RpcWriter* w) {
        rpc_put_text(w, keywords);
        rpc_put_text_n(w, text, text != nullptr && text_length > 0 ? text_length : 0);
        rpc_put_int(w, text != nullptr && text_length > 0 ? text_length : 0);
        rpc_put_text(w, mark_before);
        rpc_put_text(w, mark_after);
        rpc_put_int(w, out_size);
      },
      [&](RpcReader* r) { return vrxc_decode_text_and_int(s->error_buffer, r, out, out_size, out_length); });
}

// out_size is sent to the daemon and also given to the decoder, which holds the returned text to
// it before copying.
int vrxc_rpc_mod_query_suggestion(T_VRXC_SESSION* s, char* out, int out_size, int* out_count, const char* term,
                                  const char* text, int number, int language, int charset) {
  return vrxc_rpc_session_call(
      s, s->packet, _OP_API_MOD_QUERY_SUGGESTION,
      [&](RpcWriter* w) {
        rpc_put_int(w, s->handle);
        rpc_put_int(w, out_size);
        rpc_put_text(w, term);
        rpc_put_text(w, text);
        rpc_put_int(w, number);
        rpc_put_int(w, language);
        rpc_put_int(w, charset);
      },
      [&](RpcReader* r) { return vrxc_decode_text_and_int(s->error_buffer, r, out, out_size, out_count); });
}

// max and size travel in the request and bound the decoder too, so the arrays need max entries and
// buffer needs size bytes. A null term or a length of zero or less is sent as an empty value.
int vrxc_rpc_mod_get_term_aliases(T_VRXC_SESSION* s, int* count, char** aliases, int* lengths, char* buffer, int size,
                                  int max, const char* term, int term_length, int language, int charset) {
  int n = term != nullptr && term_length > 0 ? term_length : 0;
  return vrxc_rpc_session_call(
      s, s->packet, _OP_API_MOD_GET_TERM_ALIASES,
      [&](RpcWriter* w) {
        rpc_put_value(w, term, n);
        rpc_put_int(w, language);
        rpc_put_int(w, charset);
        rpc_put_int(w, max);
        rpc_put_int(w, size);
      },
      [&](RpcReader* r) {
        return vrxc_decode_term_aliases(s->error_buffer, r, count, aliases, lengths, buffer, size, max);
      });
}

// size covers the text with its last byte: the reply gives a length L and then L + 1 bytes, so a
// size of 100 admits an L of at most 99.
int vrxc_rpc_cook_user_query(T_VRXC_SESSION* s, char* out, int* out_length, const char* query, int size, int mode,
                             int language, int charset, int last) {
  return vrxc_rpc_session_call(
      s, s->packet, _OP_API_TABLE_COOK_USER_QUERY,
      [&](RpcWriter* w) {
        rpc_put_int(w, s->handle);
        rpc_put_text(w, query);
        rpc_put_int(w, size);
        rpc_put_int(w, mode);
        rpc_put_int(w, language);
        rpc_put_int(w, charset);
        rpc_put_int(w, last);
      },
      [&](RpcReader* r) { return vrxc_decode_cooked_query(s->error_buffer, r, out, size, out_length); });
}
