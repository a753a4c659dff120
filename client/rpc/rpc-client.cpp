// The client transport of the engine RPC protocol (see rpc-client.h).
#include "client/rpc/rpc-client.h"

#include <arpa/inet.h>
#include <netinet/tcp.h>
#include <errno.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include <atomic>
#include <new>

#include "client/hwzm.h"
#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "sys/sy-sock-peer.h"

namespace {

// Relaxed order is enough for this setting, since no other data is published through it.
std::atomic<int> peer_wait_polls{RPC_PEER_WAIT_POLLS};
// Kept per thread, so an exchange on one thread cannot change what another reads about its own
// last reply.
thread_local bool last_answered = false;

constexpr uint32_t kLoopbackNet = 127;

// Pushed-back bytes first; how many went into out.
int32_t take_pushed(C_SOCKET* s, uint8_t* out, int32_t n) {
  // With 6 bytes pushed and n = 4, four go out, the last two move to the front and n_pushed
  // becomes 2. The regions may overlap, hence memmove.
  int32_t k = s->n_pushed < n ? s->n_pushed : n;
  if (k <= 0) return 0;
  memcpy(out, s->pushed, static_cast<size_t>(k));
  memmove(s->pushed, s->pushed + k, static_cast<size_t>(s->n_pushed - k));
  s->n_pushed -= k;
  return k;
}

// Waits for events on fd until the deadline on the engine clock; 1 ready,
// 0 the deadline passed, -1 a poll failure.
int wait_for(int fd, short events, int64_t deadline) {
  for (;;) {
    int64_t left = deadline - sy_clock_ms();
    if (left <= 0) return 0;
    // Rounded up by one so that a remainder below a millisecond does not become a poll of 0 and a
    // busy loop.
    int64_t real_ms = sy_clock_real_us(left) / 1000 + 1;
    pollfd p = {fd, events, 0};
    int rc = poll(&p, 1, real_ms > INT32_MAX ? INT32_MAX : static_cast<int>(real_ms));
    // An error or hang-up on the socket also counts as ready; the caller's next send or recv then
    // reports it. An interrupted poll goes round with the time still left.
    if (rc > 0) return 1;
    if (rc < 0 && errno != EINTR) return -1;
  }
}

}  // namespace

void rpc_set_peer_wait(int microseconds) {
  // Negative values are ignored. The division drops any remainder, so a wait shorter than one unit
  // is stored as 0, which rpc_open turns into 1 ms.
  if (microseconds >= 0) peer_wait_polls.store(microseconds / RPC_PEER_WAIT_UNIT_US, std::memory_order_relaxed);
}

int rpc_peer_wait_polls(void) { return peer_wait_polls.load(std::memory_order_relaxed); }

// Returns -1 in every case, so a caller can report and fail in one statement. A null err is
// accepted, and longer text is cut to the buffer size.
int rpc_message(char* err, const char* format, ...) {
  if (err == nullptr) return -1;
  va_list ap;
  va_start(ap, format);
  vsnprintf(err, VRXC_ERROR_BUFFER_SIZE, format, ap);
  va_end(ap);
  return -1;
}

int rpc_resolve(char* err, const char* host, int port, C_SOCK_ADDR* address) {
  char m[SY_MSG_SIZE];
  if (sy_sock_addr_init(m, address, host, port) < 0) return rpc_message(err, "%s", m);
  if ((ntohl(address->addr.sin_addr.s_addr) >> 24) != kLoopbackNet) {
    char dotted[SY_SOCK_IPV4_TEXT_SIZE];
    inet_ntop(AF_INET, &address->addr.sin_addr, dotted, sizeof dotted);
    return rpc_message(err,
                       "remote host '%s' (%s) is not this machine; only engine daemons on this machine are reached.",
                       host != nullptr ? host : "", dotted);
  }
  return 0;
}

int rpc_open(char* err, const C_SOCK_ADDR* address, int timeout_ms, C_SOCKET* s) {
  const char* host = address->host != nullptr ? address->host : "";
  // The address was checked when it was made; it is checked again here,
  // the one place every socket passes.
  if ((ntohl(address->addr.sin_addr.s_addr) >> 24) != kLoopbackNet) {
    return rpc_message(err, "remote host '%s' is not this machine; only engine daemons on this machine are reached.",
                       host);
  }
  // A timeout of 0 or less selects the process-wide peer wait, converted from polls to
  // milliseconds.
  if (timeout_ms <= 0) {
    int polls = rpc_peer_wait_polls();
    timeout_ms = polls > 0 ? polls * (RPC_PEER_WAIT_UNIT_US / 1000) : 1;
  }
  char m[SY_MSG_SIZE];
  sy_socket_init(s);
  int rc = sy_socket_connect(m, s, address, timeout_ms);
  if (rc < 0) {
    sy_socket_close(s);
    rpc_message(err, "%s", m);
    // The connect's own code is returned, not the -1 of rpc_message, so callers can tell the kinds
    // of failure apart.
    return rc;
  }
  // Checked on the connected socket before any request byte is sent; any answer but 1 refuses the
  // peer.
  if (PeerIsSameUser(s->fd) != 1) {
    sy_socket_close(s);
    return rpc_message(err, "engine daemon at %s:%d belongs to another user.", host, address->port);
  }
  // A request leaves in one send; the downloads' handshakes are small
  // sends in turn, each of which would otherwise wait for the daemon's
  // delayed acknowledgement of the one before.
  int one = 1;
  setsockopt(s->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return 0;
}

// Starts a request: the caller puts its arguments through w, then calls rpc_request_end before
// sending. The magic goes in before the writer begins, and whatever buf held is lost.
void rpc_request_begin(RpcWriter* w, std::string* buf, int32_t opcode) {
  buf->clear();
  buf->append(RPC_MAGIC, RPC_MAGIC_SIZE);
  rpc_writer_begin(w, buf);
  rpc_put_int(w, opcode);
}

int rpc_request_end(char* err, RpcWriter* w) {
  if (rpc_writer_finish(w)) return 0;
  // The writer fails for two reasons; the size it wanted tells an oversized request from a lack of
  // memory.
  if (w->wanted > RPC_PACKET_MAX) {
    return rpc_message(err, "request of %lld bytes exceeds the RPC packet limit.", static_cast<long long>(w->wanted));
  }
  return rpc_message(err, "insufficient working memory (RPC packet).");
}

int rpc_send(char* err, C_SOCKET* s, const std::string& buf) {
  size_t sent = 0;
  int64_t deadline = sy_clock_ms() + RPC_REPLY_TIME_OUT_MS;
  while (sent < buf.size()) {
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
    // that could end the process.
    ssize_t k = send(s->fd, buf.data() + sent, buf.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (k > 0) {
      sent += static_cast<size_t>(k);
      // Progress restarts the deadline, so it limits the silence between two pieces and not the
      // whole transfer.
      deadline = sy_clock_ms() + RPC_REPLY_TIME_OUT_MS;
      continue;
    }
    int e = errno;
    if (k < 0 && (e == EAGAIN || e == EWOULDBLOCK || e == EINTR)) {
      int ready = wait_for(s->fd, POLLOUT, deadline);
      if (ready == 0) {
        rpc_message(err, "remote host not responded (C705).");
        return RPC_TRANSPORT_FAILURE;
      }
      // Ready means try the send again; a failed poll falls through with its own errno for the
      // message below.
      if (ready > 0) continue;
      e = errno;
    }
    rpc_message(err, "cannot send to socket %d (%d,%d,%d) (%s) (C3272).", s->fd, static_cast<int>(buf.size()),
                static_cast<int>(k), e, strerror(e));
    return RPC_TRANSPORT_FAILURE;
  }
  return 0;
}

// Fills out with exactly n bytes or fails. Pushed-back bytes are used first, and when they cover n
// the socket is not read at all.
int rpc_receive_exact(char* err, C_SOCKET* s, void* out, int32_t n) {
  uint8_t* p = static_cast<uint8_t*>(out);
  int32_t got = take_pushed(s, p, n);
  int64_t deadline = sy_clock_ms() + RPC_REPLY_TIME_OUT_MS;
  while (got < n) {
    ssize_t k = recv(s->fd, p + got, static_cast<size_t>(n - got), MSG_DONTWAIT);
    if (k > 0) {
      got += static_cast<int32_t>(k);
      deadline = sy_clock_ms() + RPC_REPLY_TIME_OUT_MS;
      continue;
    }
    if (k == 0) {
      rpc_message(err, "remote host not responded (C704).");
      return RPC_TRANSPORT_FAILURE;
    }
    int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK || e == EINTR) {
      int ready = wait_for(s->fd, POLLIN, deadline);
      if (ready == 0) {
        rpc_message(err, "remote host not responded (C702).");
        return RPC_TRANSPORT_FAILURE;
      }
      if (ready > 0) continue;
      e = errno;
    }
    rpc_message(err, "remote host not responded (%d, %d, %d) (%s) (C5719).", s->fd, n - got, e, strerror(e));
    return RPC_TRANSPORT_FAILURE;
  }
  return 0;
}

namespace {

// Reads one reply whose leading length counts its own bytes too. Buf is changed only after the
// length has passed both checks, so until then it still holds what the caller had there.
int receive_reply(char* err, C_SOCKET* s, std::string* buf, int32_t limit) {
  uint8_t head[RPC_INT_SIZE];
  int rc = rpc_receive_exact(err, s, head, RPC_INT_SIZE);
  if (rc < 0) return rc;
  int32_t length = static_cast<int32_t>(sy_get_be32(head));
  if (length < RPC_INT_SIZE) {
    rpc_message(err, "error on receiving from a remote host.");
    return RPC_TRANSPORT_FAILURE;
  }
  // Refused before any memory is taken; the code is -1, not the transport failure, and the rest of
  // the reply stays unread.
  if (length > limit) return rpc_message(err, "RPC packet too large (%d).", length);
  try {
    buf->resize(0);
    buf->append(reinterpret_cast<const char*>(head), RPC_INT_SIZE);
    int32_t have = RPC_INT_SIZE;
    while (have < length) {
      // Memory grows by at most RPC_GROW_AHEAD beyond what has arrived, so a large announced
      // length alone does not allocate the whole reply.
      int32_t step = length - have < RPC_GROW_AHEAD ? length - have : RPC_GROW_AHEAD;
      buf->resize(static_cast<size_t>(have + step));
      rc = rpc_receive_exact(err, s, &(*buf)[static_cast<size_t>(have)], step);
      if (rc < 0) {
        // Drops the unfinished step, leaving only the steps that were received in full.
        buf->resize(static_cast<size_t>(have));
        return rc;
      }
      have += step;
    }
  } catch (const std::bad_alloc&) {
    rpc_message(err, "insufficient working memory(%d).", length);
    return -8;
  }
  return 0;
}

}  // namespace

int rpc_receive(char* err, C_SOCKET* s, std::string* buf, int32_t limit) {
  int rc = receive_reply(err, s, buf, limit);
  // Answered means that a whole reply arrived, even one carrying a refusal. The fan-out writes
  // rely on this to tell a member that refused from one that was not reached.
  rpc_set_last_answered(rc == 0);
  return rc;
}

// The return value tells only whether the head is well formed; the daemon's own result goes to
// code and may be negative while this returns 0. Afterwards r stands behind the message, ready for
// the results.
int rpc_reply_head(char* err, const uint8_t* bytes, int32_t length, RpcReader* r, int* code) {
  rpc_reader_init(r, bytes, length);
  int32_t announced = 0, rc = 0, n = 0;
  const char* message = nullptr;
  // The announced length is the reply's own; a shorter buffer is a reply
  // cut short.
  if (!rpc_get_int(r, &announced) || announced != length || !rpc_get_int(r, &rc) || !rpc_get_text(r, &message, &n)) {
    return rpc_message(err, "RPC packet format error.");
  }
  // An empty message empties err as well. The copy is bounded to leave room for the terminator.
  if (err != nullptr && err != message) {
    size_t k = strnlen(message, VRXC_ERROR_BUFFER_SIZE - 1);
    memmove(err, message, k);
    err[k] = '\0';
  }
  *code = rc;
  return 0;
}

int rpc_reply_head(char* err, const std::string& buf, RpcReader* r, int* code) {
  return rpc_reply_head(err, reinterpret_cast<const uint8_t*>(buf.data()), static_cast<int32_t>(buf.size()), r, code);
}

// Buf carries the finished request in and the reply out. A failed rpc_open has already closed the
// socket, hence the early return.
int rpc_call(char* err, const C_SOCK_ADDR* address, int timeout_ms, std::string* buf, int32_t limit) {
  C_SOCKET s;
  int rc = rpc_open(err, address, timeout_ms, &s);
  if (rc < 0) return rc;
  rc = rpc_send(err, &s, *buf);
  if (rc == 0) rc = rpc_receive(err, &s, buf, limit);
  sy_socket_close(&s);
  return rc;
}

int rpc_call_host_streamed(char* err, const char* host, int port, int timeout_ms, std::string* buf, int32_t limit,
                           RpcStreamHook hook, void* data) {
  C_SOCK_ADDR address = {};
  int rc = rpc_resolve(err, host, port, &address);
  C_SOCKET s;
  // Initialised here because the single exit below closes the socket even when the host did not
  // resolve and rpc_open was never called.
  sy_socket_init(&s);
  if (rc == 0) rc = rpc_open(err, &address, timeout_ms, &s);
  if (rc == 0) rc = rpc_send(err, &s, *buf);
  // The hook has the socket between the request and the reply. A negative result skips the reply
  // and is returned; any other is replaced by the result of rpc_receive.
  if (rc == 0 && hook != nullptr) rc = hook(err, &s, data);
  if (rc >= 0) rc = rpc_receive(err, &s, buf, limit);
  sy_socket_close(&s);
  sy_sock_addr_free(&address);
  return rc;
}

bool rpc_last_answered(void) { return last_answered; }
void rpc_set_last_answered(bool answered) { last_answered = answered; }
