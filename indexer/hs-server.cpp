#include "indexer/hs-server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "indexer/hs-handlers.h"
#include "indexer/hs-wire.h"
#include "indexer/iz-log.h"
#include "indexer/iz-packet.h"
#include "sys/sy-clock.h"
#include "sys/sy-sock-peer.h"

namespace {

enum Phase { kHead, kBody, kKeptIdle };

// The most bytes one read takes ahead of what the request being read
// needs: a page writes its calls together, and one read of them all is
// cheaper than two reads a request (its head, its body) and a look at the
// socket for the next. A body's rest at least this long is read straight
// into its place, so a large request is never copied through it.
constexpr size_t kReadAheadBytes = 4096;

struct Conn {
  int fd = -1;
  Phase phase = kHead;
  bool kept = false;
  char head[HS_HEADER_SIZE];
  int headGot = 0;
  int32_t length = 0;
  int32_t code = 0;
  std::vector<char> body;  // the length bytes after the length word
  int64_t deadline = 0;
  int64_t since = 0;  // when it was accepted, for eviction
  std::string reply;
  // Replies of the run being served that are not sent yet, in their order
  // (at most HS_HELD_REPLY_BYTES), and the deadline of the last of them.
  // Only a worker holds any: whatever the connection's next send is, they
  // go first, and a connection leaves its worker with none.
  std::string held;
  int64_t heldDeadline = 0;
  // Bytes read from the socket that no request has taken yet: the start
  // of the requests written behind the one being read. Whoever holds the
  // connection holds them; a connection waits in a poll only with none
  // left, so no request can sit here unseen.
  char ahead[kReadAheadBytes];
  size_t aheadAt = 0;
  size_t aheadEnd = 0;
  size_t aheadLeft() const { return aheadEnd - aheadAt; }
};

using ConnPtr = std::unique_ptr<Conn>;

struct Server {
  std::mutex lock;
  std::condition_variable work;
  std::condition_variable idle;
  std::deque<ConnPtr> queue;     // whole requests for the workers
  std::deque<ConnPtr> returned;  // kept connections back from the workers
  std::vector<int> serving;      // sockets of requests in workers
  std::vector<std::thread> workers;
  int workersAlive = 0;
  int workersIdle = 0;
  std::atomic<bool> stop{false};
  std::atomic<int> pending{0};
  std::atomic<int64_t> buffered{0};
  std::atomic<int64_t> accepted{0};
  std::atomic<int64_t> refused{0};
  std::atomic<int64_t> acceptFailures{0};
  std::atomic<int64_t> idleClosed{0};
  std::thread io;
  int listenFd = -1;
  int wakeFd = -1;
  int port = 0;
  bool running = false;
  char pass[HS_PASS_LENGTH + 1];
};

Server server;

void logError(const std::string& text) { writeLog("\tError: " + text, true, true); }

void wake() {
  uint64_t one = 1;
  ssize_t r = write(server.wakeFd, &one, sizeof one);
  (void)r;
}

// Sends all bytes, waiting for room until the deadline; 0 or -1. The I/O
// thread passes deadline 0: its few small answers go out at once or not at
// all, so a client that does not read can never hold it.
int sendUntil(int fd, const char* data, size_t n, int64_t deadline) {
  size_t sent = 0;
  while (sent < n) {
    ssize_t r = send(fd, data + sent, n - sent, MSG_NOSIGNAL);
    if (r > 0) {
      sent += static_cast<size_t>(r);
      continue;
    }
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    int64_t left = deadline - sy_clock_ms();
    if (left <= 0) return -1;
    struct pollfd p = {fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(sy_clock_real_us(left) / 1000 + 1)) < 0 && errno != EINTR) return -1;
    if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return -1;
  }
  return 0;
}

// Sends the replies the connection holds, then n bytes of data, in one
// send (the held ones under their own deadline when that is later); 0 or
// -1. Whatever log entries the worker's run gathered are written first, so
// no byte of a reply reaches a client before its request's entries reach
// the log.
int sendOut(Conn& c, const char* data, size_t n, int64_t deadline) {
  flushLogBlock();
  if (c.held.empty()) return sendUntil(c.fd, data, n, deadline);
  if (n > 0) c.held.append(data, n);
  const int r = sendUntil(c.fd, c.held.data(), c.held.size(), std::max(deadline, c.heldDeadline));
  c.held.clear();
  return r;
}

void logSendFailure() { logError(std::string("cannot send(server)\n\t\terror code is ") + std::to_string(errno)); }

std::string failureReply(const std::string& text) {
  std::string out(text.size() + 13, '\0');
  PacketBuffer pb;
  pb.Attach(out.data(), static_cast<int>(out.size()));
  pb.PutInt32(static_cast<int32_t>(text.size() + 9));
  pb.PutInt32(1);
  pb.PutInt32(static_cast<int32_t>(text.size()));
  pb.PutRaw(text.data(), static_cast<unsigned>(text.size()));
  return out;
}

void closeConn(Conn& c) {
  if (c.fd >= 0 && !c.held.empty()) (void)sendOut(c, nullptr, 0, 0);
  std::string().swap(c.held);
  if (c.fd >= 0) close(c.fd);
  c.fd = -1;
  c.aheadAt = c.aheadEnd = 0;
  server.buffered -= static_cast<int64_t>(c.body.capacity());
  c.body = std::vector<char>();
}

// A framing failure: logged, answered, "BYE", closed.
void refuse(Conn& c, const std::string& text) {
  logError(text);
  std::string reply = failureReply(text) + "BYE";
  (void)sendOut(c, reply.data(), reply.size(), 0);
  closeConn(c);
}

void resetForRequest(Conn& c, int64_t now) {
  c.phase = c.kept ? kKeptIdle : kHead;
  c.headGot = 0;
  c.length = 0;
  c.code = 0;
  server.buffered -= static_cast<int64_t>(c.body.capacity());
  c.body = std::vector<char>();
  c.deadline = now + (c.kept ? HS_KEEP_IDLE_SECONDS : HS_REQUEST_SECONDS) * 1000LL;
}

void worker();

void enqueue(ConnPtr c) {
  std::lock_guard<std::mutex> g(server.lock);
  server.queue.push_back(std::move(c));
  // Idle workers that were woken but have not yet taken their request
  // still count as idle, so compare with the queue, not with zero.
  if (server.queue.size() > static_cast<size_t>(server.workersIdle) && server.workersAlive < HS_MAX_WORKERS) {
    server.workersAlive++;
    server.workers.emplace_back(worker);
  }
  server.work.notify_one();
}

// The request code of a head: after its length word, the pass phrase and
// the phrase's zero byte.
int32_t headCode(const char* head) {
  uint32_t v;
  memcpy(&v, head + HS_HEADER_SIZE - 4, 4);
  return static_cast<int32_t>(ntohl(v));
}

// Checks a whole 21-byte head (or the shorter one of a short request).
// Returns false when the connection was closed.
bool checkHead(Conn& c) {
  int prefix = std::min<int32_t>(c.length, HS_CHECKED_PREFIX);
  if (prefix < HS_PASS_LENGTH + 1 || !hsSamePassPhrase(c.head + 4, server.pass)) {
    refuse(c, "wrong password(server)");
    return false;
  }
  if (prefix < HS_CHECKED_PREFIX) {
    refuse(c, "wrong request(server)");
    return false;
  }
  c.code = headCode(c.head);
  if (c.code != HS_KEEP_OPEN && !hsServedCode(c.code)) {
    refuse(c, "wrong request(server)");
    return false;
  }
  return true;
}

enum ReadResult { kMore, kGone, kWhole };

// Up to want bytes of the connection into `into`, without waiting: what a
// read brought ahead first; else one recv, into the read-ahead when want
// is shorter than it (so the requests behind come with it). Returns as
// recv does.
ssize_t takeBytes(Conn& c, char* into, size_t want) {
  if (c.aheadLeft() == 0) {
    if (want >= kReadAheadBytes) return recv(c.fd, into, want, 0);
    const ssize_t n = recv(c.fd, c.ahead, sizeof c.ahead, 0);
    if (n <= 0) return n;
    c.aheadAt = 0;
    c.aheadEnd = static_cast<size_t>(n);
  }
  const size_t n = std::min(want, c.aheadLeft());
  memcpy(into, c.ahead + c.aheadAt, n);
  c.aheadAt += n;
  return static_cast<ssize_t>(n);
}

// Reads what the socket has, without waiting: kWhole when a request is
// complete, kGone when the connection was answered and closed.
ReadResult readRequest(Conn& c) {
  char chunk[65536];
  for (;;) {
    size_t want;
    char* into;
    if (c.phase != kBody) {
      // The length word and the checked prefix together: a request
      // shorter than the prefix is refused and its connection closed, so
      // bytes taken past its end are never anybody's request.
      int target = c.headGot < 4 ? HS_HEADER_SIZE : 4 + std::min<int32_t>(c.length, HS_CHECKED_PREFIX);
      want = static_cast<size_t>(std::max(0, target - c.headGot));
      into = c.head + c.headGot;
    } else {
      into = chunk;
      want = std::min(sizeof chunk, static_cast<size_t>(c.length) - c.body.size());
    }
    if (want == 0) break;
    ssize_t n = takeBytes(c, into, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return kMore;
    if (n <= 0) {
      char text[64];
      snprintf(text, sizeof text, "error code is %ld", n < 0 ? static_cast<long>(errno) : 0L);
      if (c.phase == kKeptIdle && c.headGot == 0) {
        closeConn(c);
      } else if (c.headGot < 4) {
        refuse(c, std::string(n < 0 ? "cannot receive packet first part(server)\n\t"
                                    : "cannot receive packet first part correctly(server)\n\t") +
                      text);
      } else {
        refuse(c, std::string(n < 0 ? "cannot receive packet rest part(server)\n\t"
                                    : "wrong packet length(server)\n\t") +
                      text);
      }
      return kGone;
    }
    if (c.phase == kBody) {
      size_t before = c.body.capacity();
      c.body.insert(c.body.end(), chunk, chunk + n);
      server.buffered += static_cast<int64_t>(c.body.capacity() - before);
    } else {
      if (c.headGot == 0 && c.phase == kKeptIdle) {
        c.phase = kHead;
        c.deadline = sy_clock_ms() + HS_REQUEST_SECONDS * 1000LL;
      }
      const int before = c.headGot;
      c.headGot += static_cast<int>(n);
      if (before < 4 && c.headGot >= 4) {
        uint32_t v;
        memcpy(&v, c.head, 4);
        c.length = static_cast<int32_t>(ntohl(v));
        if (c.length < 0) {
          refuse(c, std::string("packet length is negative(server)\n\t") + socketErrorText());
          return kGone;
        }
        if (c.length > HS_MAX_PACKET) {
          refuse(c, std::string("packet is too long(server)\n\t") + socketErrorText());
          return kGone;
        }
      }
      if (c.headGot < 4 || c.headGot < 4 + std::min<int32_t>(c.length, HS_CHECKED_PREFIX)) continue;
      if (!checkHead(c)) return kGone;
      if (c.code == HS_KEEP_OPEN) {
        static const char ok[8] = {0, 0, 0, 4, 0, 0, 0, 0};
        c.kept = true;
        if (sendOut(c, ok, sizeof ok, 0) != 0) {
          closeConn(c);
          return kGone;
        }
        resetForRequest(c, sy_clock_ms());
        continue;
      }
      c.phase = kBody;
      c.body.assign(c.head + 4, c.head + 4 + HS_CHECKED_PREFIX);
      server.buffered += static_cast<int64_t>(c.body.capacity());
    }
    if (c.phase == kBody && c.body.size() == static_cast<size_t>(c.length)) return kWhole;
  }
  return kMore;
}

// The I/O thread's reading: a whole request goes to a worker. False when
// the connection left the I/O thread's hands.
bool readSome(ConnPtr& owned) {
  ReadResult r = readRequest(*owned);
  if (r == kWhole) {
    server.pending--;
    enqueue(std::move(owned));
  }
  return r == kMore;
}

// The code of the next request when the whole of it already came, so that
// the worker serves it at once after this reply (a request too short to
// hold a code waits with code 0, which no request has); kHsNoNextRequest
// when none waits whole. Only a read-ahead that holds no whole request
// asks the socket: one read without waiting tops it up (a failure or the
// end stays for the request's own read to meet), and a request longer
// than the read-ahead is measured against what the socket holds.
int32_t waitingRequestCode(Conn& c) {
  // The length word at the read-ahead's start, or -1 before it came.
  auto length = [&c]() -> int32_t {
    if (c.aheadLeft() < 4) return -1;
    uint32_t v;
    memcpy(&v, c.ahead + c.aheadAt, 4);
    return static_cast<int32_t>(ntohl(v));
  };
  const int32_t first = length();
  if (first < 0 || c.aheadLeft() < 4 + static_cast<size_t>(first)) {
    memmove(c.ahead, c.ahead + c.aheadAt, c.aheadLeft());
    c.aheadEnd = c.aheadLeft();
    c.aheadAt = 0;
    const ssize_t n =
        c.aheadEnd < sizeof c.ahead ? recv(c.fd, c.ahead + c.aheadEnd, sizeof c.ahead - c.aheadEnd, MSG_DONTWAIT) : 0;
    if (n > 0) c.aheadEnd += static_cast<size_t>(n);
  }
  const int32_t next = length();
  if (next < 0 || next > HS_MAX_PACKET) return kHsNoNextRequest;
  const int64_t held = static_cast<int64_t>(c.aheadLeft());
  const int64_t whole = 4 + static_cast<int64_t>(next);
  if (held < whole) {
    int queued = 0;
    if (held < static_cast<int64_t>(sizeof c.ahead) || ioctl(c.fd, FIONREAD, &queued) != 0 || held + queued < whole)
      return kHsNoNextRequest;
  }
  if (next < HS_CHECKED_PREFIX) return 0;
  return headCode(c.ahead + c.aheadAt);
}

// Requests whose handlers change nothing that outlives the process: their
// log entries may wait for their run's one write, since a kill that loses
// them loses their unsent replies with them and nothing else.
bool onlyReads(int32_t code) {
  switch (code) {
    case HS_GET_STATUS:
    case HS_GET_BY_KEY:
    case HS_GET_BY_ID:
    case HS_SUBMIT_QUERY:
    case HS_SUBMIT_QUERY2:
    case HS_GET_OFFICE_OUTLOOK_MAIL_FOLDER:
    case HS_GET_OUTLOOK_EXPRESS_MAIL_FOLDER:
    case HS_SET_HIGHLIGHT_SCHEME_KEYWORD:
    case HS_SET_HIGHLIGHT_SCHEME_FIELD:
    case HS_UNSET_HIGHLIGHT_SCHEME:
    case HS_PING:
    case HS_GET_FIELD_COLUMN_BY_IDS:
    case HS_GET_ITEM_COUNT:
    case HS_GET_LABEL_LIST:
    case HS_GET_LABEL_BY_LABEL_NO:
    case HS_COUNT_FIELD_VALUES:
    case HS_COUNT_FIELD_GROUPS:
    case HS_GET_BY_IDS:
      return true;
    default:
      return false;
  }
}

// Serves a whole request; on a kept connection the worker then waits a
// moment for the next one (a page sends its calls back to back) and serves
// it too, and hands the connection back to the I/O thread once it pauses.
//
// Replies to requests that came together leave together: while the whole
// of the next request is already in the socket, a reply is held (each
// reply its own send would cost a system call and its own segment, and the
// client reads them all before it goes on anyway). The run's last reply
// takes the held ones with it in one send, and so does any other send on
// the connection (a refusal, "BYE"); once the held bytes would pass
// HS_HELD_REPLY_BYTES they go at once, so a long request in a run holds no
// more than that of the replies before it, and no connection leaves its
// worker holding any.
//
// The run's log entries go the same way: they are written in one write
// just before the send of their replies, and at once after a request that
// changed anything, so that a kill never loses the entries of a change.
void serveOne(ConnPtr c) {
  // What one request keeps for the next of its run never reaches another
  // run: the run's end is marked however the worker leaves it.
  struct RunMarks {
    RunMarks() { hsRunEnds(); }
    ~RunMarks() { hsRunEnds(); }
  } marks;
  // The log stays readable with several connections at work: a run's
  // entries are never split by another thread's.
  LogBlock runLog;
  for (;;) {
    char err[HS_ERROR_SIZE];
    PacketBuffer pb;
    pb.Attach(c->body.data(), c->length);
    int32_t code;
    pb.GetRaw(HS_PASS_LENGTH, nullptr);
    pb.GetInt32(&code);
    const int32_t waiting = c->kept ? waitingRequestCode(*c) : kHsNoNextRequest;
    hsRequestStarts(waiting);
    if (hsDispatch(code, pb, c->length, err, c->reply) != 0) {
      logError(err);
      c->reply = failureReply(err);
    }
    if (!onlyReads(code)) flushLogBlock();
    int64_t deadline = sy_clock_ms() + HS_REQUEST_SECONDS * 1000LL;
    // A request that waited whole before this one was served waits still
    // (the worker alone reads the connection). When none did, the socket
    // was asked just before the request was served, and a request that came
    // while it was served waits only for this reply's own segment.
    const bool hold = c->kept && !server.stop.load() && waiting != kHsNoNextRequest &&
                      c->held.size() + c->reply.size() <= static_cast<size_t>(HS_HELD_REPLY_BYTES);
    bool sent = true;
    if (hold) {
      c->held += c->reply;
      c->heldDeadline = deadline;
    } else {
      sent = sendOut(*c, c->reply.data(), c->reply.size(), deadline) == 0;
      if (!sent) logSendFailure();
    }
    c->reply = std::string();
    if (!sent || !c->kept || server.stop.load()) {
      if (sent) (void)sendOut(*c, "BYE", 3, deadline);
      closeConn(*c);
      return;
    }
    resetForRequest(*c, sy_clock_ms());
    // What came ahead is read before any wait: the socket may hold nothing
    // more of it. readRequest returns kMore only once the read-ahead is
    // empty, so a connection handed back has none left.
    ReadResult next = kMore;
    for (;;) {
      struct pollfd p = {c->fd, POLLIN, 0};
      if (c->aheadLeft() == 0 && (poll(&p, 1, HS_LINGER_MS) <= 0 || server.stop.load())) break;
      next = readRequest(*c);
      if (next != kMore) break;
    }
    if (next == kGone) return;
    if (next == kWhole) continue;
    if (!c->held.empty() && sendOut(*c, nullptr, 0, c->heldDeadline) != 0) {
      logSendFailure();
      closeConn(*c);
      return;
    }
    std::string().swap(c->held);
    std::lock_guard<std::mutex> g(server.lock);
    server.returned.push_back(std::move(c));
    wake();
    return;
  }
}

void worker() {
  std::unique_lock<std::mutex> g(server.lock);
  for (;;) {
    while (server.queue.empty() && !server.stop.load()) {
      server.workersIdle++;
      server.work.wait(g);
      server.workersIdle--;
    }
    if (server.stop.load()) break;
    ConnPtr c = std::move(server.queue.front());
    server.queue.pop_front();
    int fd = c->fd;
    server.serving.push_back(fd);
    g.unlock();
    serveOne(std::move(c));
    g.lock();
    server.serving.erase(std::find(server.serving.begin(), server.serving.end(), fd));
  }
  server.workersAlive--;
  server.idle.notify_all();
}

bool isShortage(int e) { return e == EMFILE || e == ENFILE || e == ENOBUFS || e == ENOMEM || e == EPERM; }

// Accepts what the listen queue holds; returns the clock time before which
// accepting pauses after a failure (0 for none). failures counts the
// failures in a row that are no shortage.
int64_t acceptSome(std::vector<ConnPtr>& conns, int64_t& backoff, int& failures) {
  for (int i = 0; i < 64; i++) {
    int fd = accept4(server.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
      if (server.stop.load()) return 0;
      int e = errno;
      server.acceptFailures++;
      logError(std::string("cannot accept(server)\n\terror code is ") + std::to_string(e));
      failures = isShortage(e) ? 0 : failures + 1;
      backoff = backoff ? std::min<int64_t>(backoff * 2, 1000) : 100;
      return sy_clock_ms() + backoff;
    }
    backoff = 0;
    failures = 0;
    server.accepted++;
    if (!PeerIsSameUser(fd)) {
      server.refused++;
      close(fd);
      continue;
    }
    if (conns.size() >= HS_MAX_PENDING) {
      auto oldest = std::min_element(conns.begin(), conns.end(),
                                     [](const ConnPtr& a, const ConnPtr& b) { return a->since < b->since; });
      closeConn(**oldest);
      conns.erase(oldest);
      server.pending--;
    }
    // Each reply goes out in one send as soon as it is whole; a client
    // that writes several requests together reads their replies one after
    // the other, and Nagle's wait for the first reply's acknowledgement
    // would hold the second for the client's delayed acknowledgement.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    auto c = std::make_unique<Conn>();
    c->fd = fd;
    c->since = sy_clock_ms();
    resetForRequest(*c, c->since);
    server.pending++;
    if (readSome(c)) conns.push_back(std::move(c));
    else if (c) server.pending--;
  }
  return 0;
}

void ioThread() {
  std::vector<ConnPtr> conns;
  int64_t pausedUntil = 0, backoff = 0, nextSweep = sy_clock_ms() + 60000;
  int failures = 0;
  bool accepting = true;
  std::vector<struct pollfd> fds;
  while (!server.stop.load()) {
    int64_t now = sy_clock_ms();
    // Deadlines first.
    for (auto it = conns.begin(); it != conns.end();) {
      Conn& c = **it;
      if (now < c.deadline) {
        ++it;
        continue;
      }
      if (c.phase == kKeptIdle) {
        (void)sendUntil(c.fd, "BYE", 3, 0);
        closeConn(c);
        server.idleClosed++;
      } else {
        refuse(c, std::string(c.headGot < 4 ? "cannot receive packet first part(server)\n\t"
                                            : "cannot receive packet rest part(server)\n\t") +
                      "time out(" + std::to_string(HS_REQUEST_SECONDS) + " secs)");
      }
      it = conns.erase(it);
      server.pending--;
    }
    if (now >= nextSweep) {
      hsDestroyIdleHandles(now);
      nextSweep = now + 60000;
    }
    int64_t until = nextSweep;
    for (auto& c : conns) until = std::min(until, c->deadline);
    if (pausedUntil) until = std::min(until, pausedUntil);
    fds.clear();
    fds.push_back({server.wakeFd, POLLIN, 0});
    bool listening = accepting && (!pausedUntil || now >= pausedUntil);
    if (listening) pausedUntil = 0;
    fds.push_back({listening ? server.listenFd : -1, POLLIN, 0});
    for (auto& c : conns) fds.push_back({c->fd, POLLIN, 0});
    int64_t left = std::max<int64_t>(until - now, 0);
    int r = poll(fds.data(), fds.size(), static_cast<int>(sy_clock_real_us(left) / 1000 + 1));
    if (r < 0 && errno != EINTR) break;
    if (fds[0].revents) {
      uint64_t v;
      ssize_t n = read(server.wakeFd, &v, sizeof v);
      (void)n;
      if (server.stop.load()) break;
      std::lock_guard<std::mutex> g(server.lock);
      while (!server.returned.empty()) {
        conns.push_back(std::move(server.returned.front()));
        server.returned.pop_front();
        server.pending++;
      }
    }
    // Readable connections (indexes shift as they leave: walk by fd).
    std::vector<int> ready;
    for (size_t i = 2; i < fds.size(); i++)
      if (fds[i].revents) ready.push_back(fds[i].fd);
    for (int fd : ready) {
      auto it = std::find_if(conns.begin(), conns.end(), [fd](const ConnPtr& c) { return c && c->fd == fd; });
      if (it == conns.end()) continue;
      if (!readSome(*it)) {
        if (*it) server.pending--;
        conns.erase(it);
      }
    }
    if (fds[1].fd >= 0 && fds[1].revents) pausedUntil = acceptSome(conns, backoff, failures);
    if (accepting && failures >= HS_ACCEPT_FAILURES_MAX) {
      logError("cannot accept (continuous failure)");
      accepting = false;
      pausedUntil = 0;
    }
  }
  for (auto& c : conns) closeConn(*c);
  server.pending -= static_cast<int>(conns.size());
}

}  // namespace

int DM_StartDaemon(char* err, int port) {
  writeLog("DM_StartDaemon() call", true, true);
  err[0] = '\0';
  // A client that hangs up must not end the engine's process.
  signal(SIGPIPE, SIG_IGN);
  if (server.running) {
    snprintf(err, HS_ERROR_SIZE, "server is running(server)");
    return 1;
  }
  int s = sockOpen();
  if (s < 0) {
    snprintf(err, HS_ERROR_SIZE, "%s", socketErrorText());
    return 1;
  }
  int one = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (sockBind(s, "127.0.0.1", port) != 0) {
    snprintf(err, HS_ERROR_SIZE, "cannot bind(server)\n\t%s", socketErrorText());
    close(s);
    return 1;
  }
  // A deep queue: a flood of connects must not make the kernel drop the
  // handshakes of real clients (each drop costs them a second); the I/O
  // thread takes connections off it as fast as they come.
  if (sockListen(s, HS_LISTEN_BACKLOG) != 0) {
    snprintf(err, HS_ERROR_SIZE, "%s", socketErrorText());
    close(s);
    return 1;
  }
  fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
  int w = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (w < 0) {
    snprintf(err, HS_ERROR_SIZE, "error code is %d", errno);
    close(s);
    return 1;
  }
  struct sockaddr_in a;
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<struct sockaddr*>(&a), &len);
  if (hsEnsurePassPhrase(server.pass) == 0) logError("the new pass phrase could not be stored; no client can connect");
  hsSetScriptAllowed(hsReadIndexSetting(HS_SCRIPT_VALUE, 0) == 1);
  server.port = ntohs(a.sin_port);
  server.listenFd = s;
  server.wakeFd = w;
  server.stop.store(false);
  server.running = true;
  server.io = std::thread(ioThread);
  return 0;
}

int DM_KillDaemon() {
  writeLog("DM_KillDaemon() start", true, true);
  if (!server.running) return 0;
  server.stop.store(true);
  wake();
  server.io.join();
  close(server.listenFd);
  std::vector<std::thread> threads;
  {
    std::unique_lock<std::mutex> g(server.lock);
    for (auto& c : server.queue) closeConn(*c);
    server.queue.clear();
    for (auto& c : server.returned) closeConn(*c);
    server.returned.clear();
    for (int fd : server.serving) shutdown(fd, SHUT_RDWR);
    server.work.notify_all();
    int64_t end = sy_clock_ms() + HS_STOP_WAIT_SECONDS * 1000LL;
    while (server.workersAlive > 0) {
      int64_t left = end - sy_clock_ms();
      if (left <= 0) break;
      server.idle.wait_for(g, std::chrono::microseconds(sy_clock_real_us(left)));
    }
    threads.swap(server.workers);
    if (server.workersAlive > 0)
      logError("DM_KillDaemon(): " + std::to_string(server.serving.size()) +
               " requests still served after the stop wait; waiting for them");
  }
  // A worker still serving runs an operation of the engine (a script can
  // run long): what it uses is closed right after this returns, so it is
  // waited for, never left behind. Sockets of requests are shut down, so
  // only the operation itself is waited for; a hang is the host's bound.
  for (auto& t : threads) t.join();
  {
    std::lock_guard<std::mutex> g(server.lock);
    for (auto& c : server.returned) closeConn(*c);
    server.returned.clear();
  }
  hsDestroyAllHandles();
  close(server.wakeFd);
  server.running = false;
  writeLog("DM_KillDaemon() end", true, true);
  return 0;
}

HsServerStats hsServerStats() {
  std::lock_guard<std::mutex> g(server.lock);
  return HsServerStats{server.port,           server.workersAlive,  server.pending.load(), static_cast<int>(server.serving.size()),
                       server.buffered.load(), server.accepted.load(), server.refused.load(),
                       server.acceptFailures.load(), server.idleClosed.load()};
}
