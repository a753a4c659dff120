// The connections of the stubs (see vrxc-rpc-call.h).
#include "client/rpc/vrxc-rpc-call.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

namespace {

// A null host becomes an empty string, so the messages built from it have a valid pointer to
// print.
const char* host_of(const T_VRXC_LINK* link) { return link->address.host != nullptr ? link->address.host : ""; }

// Whether the daemon closed the idle kept-open connection: a look that
// never waits.
bool closed_by_peer(int fd) {
  pollfd p = {fd, POLLIN, 0};
  // Nothing to read, or a poll error, counts as still open.
  if (poll(&p, 1, 0) <= 0) return false;
  char c;
  // MSG_PEEK leaves a waiting byte in the socket, and such a byte counts as open. A result of 0 is
  // the peer's end of stream.
  ssize_t k = recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return k == 0 || (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

int read_head(char* err, const std::string& buf, RpcReader* r) {
  int code = 0;
  if (rpc_reply_head(err, buf, r, &code) < 0) return -1;
  return code;
}

}  // namespace

int vrxc_rpc_link_exchange(char* err, const T_VRXC_LINK* link, std::string* buf, int timeout_ms, int32_t limit,
                           RpcReader* r) {
  // Cleared first, so that a failed call does not leave the value of an earlier one.
  rpc_set_last_answered(false);
  int rc = rpc_call(err, &link->address, timeout_ms, buf, limit);
  if (rc < 0) return rc;
  return read_head(err, *buf, r);
}

int vrxc_rpc_session_ready(char* err, T_VRXC_SESSION* s) {
  rpc_set_last_answered(false);
  if (s->broken) {
    return rpc_message(err, "connection to the engine daemon at %s:%d lost.", host_of(s->link), s->link->address.port);
  }
  // Tested before the look below, which therefore does not touch a connection that still owes a
  // reply.
  if (s->reply_pending) return rpc_message(err, "session has a reply pending.");
  if (s->kept && s->connection.fd >= 0 && closed_by_peer(s->connection.fd)) {
    sy_socket_close(&s->connection);
    s->kept = 0;
  }
  return 0;
}

int vrxc_rpc_session_exchange(char* err, T_VRXC_SESSION* s, std::string* buf, RpcReader* r) {
  int rc = vrxc_rpc_session_ready(err, s);
  if (rc < 0) return rc;
  if (!s->kept) return vrxc_rpc_link_exchange(err, s->link, buf, 0, RPC_PACKET_MAX, r);
  rc = rpc_send(err, &s->connection, *buf);
  if (rc == 0) rc = rpc_receive(err, &s->connection, buf, RPC_PACKET_MAX);
  // The stream may now stop in the middle of a message, so it is dropped. kept stays 1, but broken
  // makes vrxc_rpc_session_ready refuse before kept is looked at.
  if (rc < 0) {
    sy_socket_close(&s->connection);
    s->broken = 1;
    return rc;
  }
  return read_head(err, *buf, r);
}

int vrxc_rpc_send_half(char* err, T_VRXC_TABLE* t) {
  T_VRXC_SESSION* s = t->session;
  int rc = vrxc_rpc_session_ready(err, s);
  if (rc < 0) return rc;
  if (s->kept) {
    rc = rpc_send(err, &s->connection, *s->packet);
    if (rc < 0) {
      sy_socket_close(&s->connection);
      s->broken = 1;
      return rc;
    }
  } else {
    // kept is 0 here, so the connection slot is free for a one-shot connection. A failure closes
    // it but leaves the session usable.
    rc = rpc_open(err, &s->link->address, 0, &s->connection);
    if (rc == 0) rc = rpc_send(err, &s->connection, *s->packet);
    if (rc < 0) {
      sy_socket_close(&s->connection);
      return rc;
    }
  }
  // The marks are set only after the send succeeded, so a failed request half leaves nothing
  // pending. vrxc_rpc_recv_half decides by connection_choice whether to close the connection.
  t->connection_choice = s->kept;
  t->reply_pending = 1;
  s->reply_pending = 1;
  return 0;
}

int vrxc_rpc_recv_half(char* err, T_VRXC_TABLE* t, RpcReader* r) {
  T_VRXC_SESSION* s = t->session;
  rpc_set_last_answered(false);
  if (!t->reply_pending) return rpc_message(err, "no reply pending on this table.");
  int rc = rpc_receive(err, &s->connection, s->packet, RPC_PACKET_MAX);
  if (!t->connection_choice) {
    sy_socket_close(&s->connection);
  } else if (rc < 0) {
    sy_socket_close(&s->connection);
    s->broken = 1;
  }
  // Cleared before rc is looked at; otherwise a failed receive would leave the session refusing
  // calls as pending.
  t->reply_pending = 0;
  s->reply_pending = 0;
  if (rc < 0) return rc;
  return read_head(err, *s->packet, r);
}

// The line is built aside because err is both source and target. The whole line array is copied
// back, so err must have VRXC_ERROR_BUFFER_SIZE bytes.
void vrxc_rpc_prefix_daemon(char* err, const T_VRXC_LINK* link) {
  char line[VRXC_ERROR_BUFFER_SIZE];
  snprintf(line, sizeof line, "(%s:%d) %s", host_of(link), link->address.port, err);
  memcpy(err, line, sizeof line);
}

int vrxc_rpc_format_error(char* err) { return rpc_message(err, "RPC packet format error."); }

// A null text counts as an empty one, 1 byte. With size 64, 63 characters pass and 64 fail, since
// n is then 65.
int vrxc_rpc_check_text(char* err, const char* text, int size) {
  size_t n = text != nullptr ? strlen(text) + 1 : 1;
  if (n <= static_cast<size_t>(size)) return 0;
  return rpc_message(err, "text too long for the engine daemon (%lld bytes, at most %d).", static_cast<long long>(n),
                     size);
}

bool vrxc_rpc_get_value(RpcReader* r, const char** bytes, int32_t* length) {
  int32_t n = 0, sent = 0;
  if (!rpc_get_text(r, bytes, &n) || !rpc_get_int(r, &sent)) return false;
  // For "abc" the text's count n is 4, so the length sent must be 3.
  if (sent != n - 1) {
    r->bad = true;
    return false;
  }
  *length = sent;
  return true;
}

bool vrxc_rpc_get_bounded(RpcReader* r, int32_t capacity, int32_t min_size, int32_t* count) {
  int32_t n = 0;
  if (!rpc_get_count(r, min_size, &n)) return false;
  if (n > capacity) {
    r->bad = true;
    return false;
  }
  *count = n;
  return true;
}

bool vrxc_rpc_copy_text(RpcReader* r, char* out, int32_t size) {
  const char* text = nullptr;
  int32_t n = 0;
  if (!rpc_get_text(r, &text, &n)) return false;
  // n includes the NUL, so a text of n == size just fits.
  if (out == nullptr || n > size) {
    r->bad = true;
    return false;
  }
  memcpy(out, text, static_cast<size_t>(n));
  return true;
}
