// The connection model: listener threads accept, check the peer and read
// requests without blocking (poll) into each connection's buffer; whole
// requests queue for idle handlers, which dispatch, send the reply (one
// send) and the streams, then hand a kept connection back to its
// listener or close a one-shot one. Idle, slow or non-reading clients
// hold no handler.
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "client/daemon/daemon-dispatch.h"
#include "client/daemon/daemon-limits.h"
#include "client/daemon/daemon-object.h"
#include "client/daemon/daemon-stream.h"
#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"
#include "sys/sy-sock-peer.h"

namespace {

// Bytes read at most in one step; the read buffer's first growth past the
// head, after which each growth is at most the bytes that have arrived, so
// that a buffer holds at most twice what its client sent (a client that
// announces a large request and sends little holds little).
constexpr size_t kReadStep = 65536;
constexpr size_t kReadFirst = 4096;
// Connections accepted at most before the held ones are read again.
constexpr int kAcceptBurst = 64;

void wake(int fd) {
  uint64_t one = 1;
  ssize_t r = write(fd, &one, sizeof one);
  (void)r;
}

// Closes without a reset: the peer reads whatever was sent before the end
// of file (a close with unread bytes would reset the connection and drop
// the reply still in the peer's buffers).
void close_orderly(int fd) {
  shutdown(fd, SHUT_WR);
  char sink[4096];
  for (int i = 0; i < 16 && recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0; i++) {
  }
  close(fd);
}

// The peer ended a connection that kept a session: the session goes with
// it (a client that drops its connection never sends its 3002).
void end_by_peer(T_DAEMON* d, DaemonConnection* c) {
  (void)d;
  if (c->kept && c->session != 0) {
    char scratch[SY_MSG_SIZE];
    daemon_local_operations()->disconnect(scratch, c->session);
    daemon_log("session %d of a closed connection disconnected.\n", c->session);
  }
  c->kept = false;
  c->session = 0;
}

// Changes the buffer with f, keeping the daemon's count of buffered bytes.
template <typename F>
void change_buffer(T_DAEMON* d, DaemonConnection* c, F f) {
  size_t before = c->buffer.capacity();
  f(c->buffer);
  d->buffered_bytes += static_cast<int64_t>(c->buffer.capacity()) - static_cast<int64_t>(before);
}

// Counted out before the peer can see the end, so that what a peer has
// seen closed is never still counted.
void close_connection(T_DAEMON* d, DaemonConnectionPtr c, bool by_peer) {
  if (by_peer) end_by_peer(d, c.get());
  d->held_total--;
  change_buffer(d, c.get(), [](std::vector<uint8_t>& b) { std::vector<uint8_t>().swap(b); });
  if (c->fd >= 0) close_orderly(c->fd);
  c->fd = -1;
}

void reset_for_next(T_DAEMON* d, DaemonConnection* c) {
  c->got = 0;
  c->length = 0;
  c->started_ms = 0;
  c->too_large = false;
  c->quiet_since_ms = sy_clock_ms();
  // A request that made the buffer grow past the keep gives it back.
  change_buffer(d, c, [](std::vector<uint8_t>& b) {
    if (b.capacity() > static_cast<size_t>(DAEMON_BUFFER_KEEP)) std::vector<uint8_t>().swap(b);
    b.clear();
  });
}

int64_t deadline_of(const DaemonConnection* c) {
  if (c->started_ms != 0) return c->started_ms + daemon_stream_timeout_ms();
  if (c->kept) return c->quiet_since_ms + daemon_idle_timeout_ms();
  return c->quiet_since_ms + daemon_stream_timeout_ms();
}

enum ReadResult { READ_MORE, READ_WHOLE, READ_PEER_ENDED, READ_BAD_MAGIC };

// Reads what has arrived; the buffer grows only as bytes come.
ReadResult read_some(T_DAEMON* d, DaemonConnection* c) {
  for (;;) {
    size_t want;
    if (c->got < RPC_MAGIC_SIZE + RPC_INT_SIZE) {
      want = RPC_MAGIC_SIZE + RPC_INT_SIZE - c->got;
    } else {
      want = RPC_MAGIC_SIZE + static_cast<size_t>(c->length) - c->got;
    }
    if (want == 0) return READ_WHOLE;
    size_t step = std::min({want, kReadStep, std::max(kReadFirst, c->got)});
    if (c->buffer.size() < c->got + step) {
      change_buffer(d, c, [&](std::vector<uint8_t>& b) {
        // Doubling, never past twice the bytes that came, so that a large
        // request costs few copies and a stalled one little memory.
        size_t need = c->got + step;
        if (b.capacity() < need) b.reserve(std::max(need, std::min(2 * b.capacity(), 2 * c->got)));
        b.resize(need);
      });
    }
    ssize_t n = recv(c->fd, c->buffer.data() + c->got, step, MSG_DONTWAIT);
    if (n == 0) return READ_PEER_ENDED;
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return READ_MORE;
      return READ_PEER_ENDED;
    }
    if (c->got == 0) c->started_ms = sy_clock_ms();
    size_t before = c->got;
    c->got += static_cast<size_t>(n);
    if (before < RPC_MAGIC_SIZE && c->got >= RPC_MAGIC_SIZE && memcmp(c->buffer.data(), RPC_MAGIC, 4) != 0) {
      return READ_BAD_MAGIC;
    }
    if (before < RPC_MAGIC_SIZE + RPC_INT_SIZE && c->got == RPC_MAGIC_SIZE + RPC_INT_SIZE) {
      c->length = static_cast<int32_t>(sy_get_be32(c->buffer.data() + RPC_MAGIC_SIZE));
      // A length below a request's head is answered as a format error with
      // nothing more read; one past the largest packet is refused whole.
      if (c->length < RPC_REQUEST_HEAD) return READ_WHOLE;
      if (c->length > RPC_PACKET_MAX) {
        c->too_large = true;
        return READ_WHOLE;
      }
    }
  }
}

// Takes back the kept-open connections the handlers returned.
void take_returned(T_DAEMON* d, DaemonListener* l) {
  std::lock_guard<std::mutex> g(d->lock);
  while (!l->returned.empty()) {
    l->held.push_back(std::move(l->returned.front()));
    l->returned.pop_front();
  }
}

// Closes the oldest connection that sent nothing of a request, when the
// daemon holds more than RPC_PENDING_MAX. A kept-open connection a handler
// has just given back is silent since its reply and counts among them.
void evict_if_full(T_DAEMON* d, DaemonListener* l) {
  if (d->held_total > RPC_PENDING_MAX) take_returned(d, l);
  while (d->held_total > RPC_PENDING_MAX) {
    auto oldest = l->held.end();
    for (auto it = l->held.begin(); it != l->held.end(); ++it) {
      if ((*it)->started_ms != 0) continue;
      if (oldest == l->held.end() || (*it)->quiet_since_ms < (*oldest)->quiet_since_ms) oldest = it;
    }
    if (oldest == l->held.end()) return;
    DaemonConnectionPtr c = std::move(*oldest);
    l->held.erase(oldest);
    close_connection(d, std::move(c), false);
  }
}

// Accepts what waits; 0, or the back-off in ms after a failure.
int accept_some(T_DAEMON* d, DaemonListener* l, int* backoff) {
  for (int i = 0; i < kAcceptBurst; i++) {
    int fd = accept4(l->fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      int e = errno;
      if (e == EAGAIN || e == EWOULDBLOCK) return 0;
      if (e == EINTR || e == ECONNABORTED) continue;
      // Never the end of the listener: a shortage (EMFILE, ENFILE,
      // ENOBUFS, ENOMEM) passes, and the stop must still find the thread.
      daemon_log("listener %d: accept failed (%s); retrying in %d ms.\n", l->head.index.load(), strerror(e),
                 *backoff);
      int wait = *backoff;
      *backoff = std::min(*backoff * 2, DAEMON_ACCEPT_BACKOFF_LAST_MS);
      return wait;
    }
    *backoff = DAEMON_ACCEPT_BACKOFF_FIRST_MS;
    // An owner that cannot be found (the check itself needs descriptors,
    // which a shortage takes) counts as another user's, and says why.
    errno = 0;
    long uid = PeerUid(fd);
    int why = errno;
    bool same = uid >= 0 && static_cast<uid_t>(uid) == geteuid();
    if (!same && !d->accept_others) {
      if (uid < 0)
        daemon_log("connection of an unknown user closed on port %d (%s).\n", l->port,
                   why != 0 ? strerror(why) : "owner not found");
      else
        daemon_log("connection of another user (uid %ld) closed on port %d.\n", uid, l->port);
      close(fd);
      continue;
    }
    // A reply leaves in one send; a download's stream is many small sends
    // in turn, each of which would otherwise wait for the client's delayed
    // acknowledgement of the one before.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<DaemonConnection>();
    c->fd = fd;
    c->listener = l->head.index;
    c->other_user = !same;
    c->quiet_since_ms = sy_clock_ms();
    l->held.push_back(std::move(c));
    d->held_total++;
    l->head.rounds++;
    evict_if_full(d, l);
  }
  return 0;
}

void queue_request(T_DAEMON* d, DaemonConnectionPtr c) {
  {
    std::lock_guard<std::mutex> g(d->lock);
    d->queue.push_back(std::move(c));
  }
  d->work.notify_one();
}

}  // namespace

void daemon_wake_listeners(T_DAEMON* d) {
  for (auto& l : d->listeners)
    if (l->wake_fd >= 0) wake(l->wake_fd);
}

void daemon_listener_loop(T_DAEMON* d, DaemonListener* l) {
  daemon_log("listener %d (%d) started.\n", l->head.index.load(), l->head.process_id.load());
  int backoff = DAEMON_ACCEPT_BACKOFF_FIRST_MS;
  int64_t paused_until = 0;
  std::vector<pollfd> fds;
  while (!d->stop) {
    take_returned(d, l);
    int64_t now = sy_clock_ms();
    int64_t next = now + DAEMON_POLL_MAX_MS;
    for (size_t i = 0; i < l->held.size();) {
      int64_t due = deadline_of(l->held[i].get());
      if (due <= now) {
        DaemonConnectionPtr c = std::move(l->held[i]);
        l->held.erase(l->held.begin() + static_cast<long>(i));
        close_connection(d, std::move(c), false);
        continue;
      }
      next = std::min(next, due);
      i++;
    }
    bool accepting = now >= paused_until;
    if (!accepting) next = std::min(next, paused_until);
    fds.clear();
    fds.push_back({l->wake_fd, POLLIN, 0});
    fds.push_back({accepting ? l->fd : -1, POLLIN, 0});
    for (auto& c : l->held) fds.push_back({c->fd, POLLIN, 0});
    int wait_ms = static_cast<int>(sy_clock_real_us(std::max<int64_t>(next - now, 0)) / 1000) + 1;
    int ready = poll(fds.data(), fds.size(), wait_ms);
    l->head.state = DAEMON_BUSY;
    if (ready > 0) {
      if (fds[0].revents & POLLIN) {
        uint64_t v;
        ssize_t r = read(l->wake_fd, &v, sizeof v);
        (void)r;
      }
      // Connections first: the held set changes below.
      std::vector<std::pair<DaemonConnection*, bool>> done;  // whole, or ended
      for (size_t i = 2, k = 0; i < fds.size(); i++, k++) {
        if (fds[i].revents == 0) continue;
        DaemonConnection* c = l->held[k].get();
        ReadResult r = read_some(d, c);
        if (r == READ_BAD_MAGIC) {
          daemon_log("failed to process an RPC request (%d, %s)\n", c->last_opcode, "invalid VRX RPC packet.");
        }
        if (r != READ_MORE) done.emplace_back(c, r == READ_WHOLE);
      }
      for (const auto& [c, whole] : done) {
        auto it = std::find_if(l->held.begin(), l->held.end(),
                               [c = c](const DaemonConnectionPtr& p) { return p.get() == c; });
        DaemonConnectionPtr owned = std::move(*it);
        l->held.erase(it);
        if (whole) {
          queue_request(d, std::move(owned));
        } else {
          close_connection(d, std::move(owned), true);
        }
      }
      if (accepting && (fds[1].revents & POLLIN)) {
        int pause = accept_some(d, l, &backoff);
        if (pause > 0) paused_until = sy_clock_ms() + pause;
      }
    }
    l->head.state = DAEMON_IDLE;
  }
  for (auto& c : l->held) close_connection(d, std::move(c), false);
  l->held.clear();
  daemon_log("listener %d (%d) stopped.\n", l->head.index.load(), l->head.process_id.load());
}

namespace {

// Sends all bytes within the stalled-send limit; false when the peer does
// not take them in time or the connection failed.
bool send_reply(int fd, const std::string& bytes) {
  int64_t deadline = sy_clock_ms() + daemon_stream_timeout_ms();
  size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
    int64_t left = deadline - sy_clock_ms();
    if (left <= 0) return false;
    pollfd p = {fd, POLLOUT, 0};
    int wait_ms = static_cast<int>(sy_clock_real_us(std::min<int64_t>(left, DAEMON_POLL_MAX_MS)) / 1000) + 1;
    if (poll(&p, 1, wait_ms) < 0 && errno != EINTR) return false;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  }
  return true;
}

// A reply of one failure, for the requests no handler runs.
void canned_failure(DaemonHandler* h, const char* text) {
  DaemonRequest q;
  q.reply = &h->reply;
  snprintf(q.msg, sizeof q.msg, "%s", text);
  daemon_reply_failure(&q, -1);
}

void serve_connection(T_DAEMON* d, DaemonHandler* h, DaemonConnectionPtr c) {
  bool close_after = false;
  int opcode = 0;
  int rc = 0;
  bool withhold = false;
  if (c->too_large) {
    char text[SY_MSG_SIZE];
    snprintf(text, sizeof text, "RPC packet too large (%d bytes, at most %d).", c->length, RPC_PACKET_MAX);
    canned_failure(h, text);
    close_after = true;
  } else if (d->refusing) {
    canned_failure(h, "daemon stopping.");
    close_after = true;
  } else {
    DaemonRequest q;
    q.pool = &h->pool;
    q.reply = &h->reply;
    q.ops = daemon_local_operations();
    q.socket = c->fd;
    q.other_user = c->other_user;
    int32_t packet = static_cast<int32_t>(c->got - RPC_MAGIC_SIZE);
    rc = daemon_serve_packet(&q, c->buffer.data() + RPC_MAGIC_SIZE, packet);
    opcode = q.opcode;
    c->last_opcode = opcode;
    withhold = q.stream_failed;
  }
  if (withhold) {
    daemon_log("failed to process an RPC request (%d, %s)\n", opcode, "the connection failed in a stream.");
    close_connection(d, std::move(c), true);
    return;
  }
  // The request's work is done: from here the handler only hands the reply
  // over (within its send bound) and gets ready for the next, so it counts
  // as free. A gateway run the client asks for on the reply's heels, served
  // by another handler, finds this one free for its program's requests.
  h->head.state = DAEMON_IDLE;
  if (!send_reply(c->fd, h->reply)) {
    daemon_log("failed to process an RPC request (%d, %s)\n", opcode, "the reply could not be sent.");
    close_connection(d, std::move(c), true);
    return;
  }
  if (rc >= 0 && opcode == _OP_API_SESSION_CONNECT2 && h->reply.size() >= 17) {
    c->kept = true;
    int32_t n = static_cast<int32_t>(sy_get_be32(h->reply.data() + 8));
    if (n >= 1 && 12 + static_cast<size_t>(n) + 4 <= h->reply.size()) {
      c->session = static_cast<int32_t>(sy_get_be32(h->reply.data() + 12 + n));
    }
  }
  if (opcode == _OP_API_SESSION_DISCONNECT) {
    c->kept = false;
    c->session = 0;
  }
  if (!close_after && c->kept) {
    reset_for_next(d, c.get());
    DaemonListener* l = d->listeners[static_cast<size_t>(c->listener)].get();
    {
      std::lock_guard<std::mutex> g(d->lock);
      l->returned.push_back(std::move(c));
    }
    wake(l->wake_fd);
    return;
  }
  bool stop = opcode == _OP_ADMIN_STOP && !c->other_user && rc >= 0;
  close_connection(d, std::move(c), false);
  if (stop) {
    daemon_log("transaction handler %d (%d) received STOP.\n", h->head.index.load(), h->head.process_id.load());
    std::lock_guard<std::mutex> g(d->lock);
    d->stop_served = true;
    if (d->stop_fd >= 0) wake(d->stop_fd);
  }
}

}  // namespace

void daemon_handler_loop(T_DAEMON* d, DaemonHandler* h) {
  daemon_log("transaction handler %d (%d) started.\n", h->head.index.load(), h->head.process_id.load());
  for (;;) {
    DaemonConnectionPtr c;
    {
      std::unique_lock<std::mutex> g(d->lock);
      h->head.state = DAEMON_IDLE;
      d->work.wait(g, [d] { return d->stop || !d->queue.empty(); });
      if (d->queue.empty()) break;
      c = std::move(d->queue.front());
      d->queue.pop_front();
      h->head.state = DAEMON_BUSY;
    }
    serve_connection(d, h, std::move(c));
    h->head.rounds++;
  }
  daemon_log("transaction handler %d (%d) stopped.\n", h->head.index.load(), h->head.process_id.load());
}
