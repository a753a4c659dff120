/*
 * Takes connections from accept to close through one reader thread, a mutex-guarded queue and a
 * pool of workers. runReader polls the listening socket and the half-read requests; answerOrHand
 * finishes a request on the spot or queues it, and nextPending gives it to serverWorkerThread. The
 * socket travels as a plain descriptor in Pending, so whoever ends the exchange must close it.
 * start fills context_ before it creates the threads, which read it without a lock; the atomics
 * stop_ and stopping_ tell them of the end. stop sends its messages while the reader still
 * accepts, and joinAll raises stop_ only afterwards.
 */
#include "webserver/http-server.h"

#include <arpa/inet.h>
#include <stdarg.h>
#include <errno.h>
#include <limits.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

#include "sys/sy-clock.h"
#include "sys/sy-sock-peer.h"
#include "webserver/http-limits.h"
#include "webserver/http-send.h"
#include "webserver/http-stop.h"
#include "websupport/qc-log.h"
#include "websupport/ws-sock.h"

namespace {

// Connections the reader holds at once while their heads come in, and
// requests read and waiting for a worker; past either, new connections wait
// in the listening backlog.
constexpr size_t kReadingMax = 1024;
// A soft bound: runReader tests it once a round, before the poll, so the requests finished in that
// round can carry the queue past it.
constexpr size_t kQueuedMax = 256;
// The pause after an accept failed for want of descriptors or memory.
constexpr int64_t kAcceptBackoffMs = 50;
// The pause after a poll failed for another reason than a signal.
constexpr int64_t kPollBackoffMs = 10;

void writeError(char* errbuf, const char* format, ...) __attribute__((format(printf, 2, 3)));
void writeError(char* errbuf, const char* format, ...) {
  // A null buffer is allowed; the destructor passes one through stop. Any other must hold
  // HTTP_ERRBUF_SIZE bytes, and a longer message is cut there.
  if (errbuf == nullptr) return;
  va_list args;
  va_start(args, format);
  vsnprintf(errbuf, HTTP_ERRBUF_SIZE, format, args);
  va_end(args);
}

void defaultListenFailure(const char* message, void*) {
  qc_log_print(QC_LOG_SYSTEM, "HTTP server: %s; the program ends so that it is started again\n", message);
  fprintf(stderr, "HTTP server: %s\n", message);
  // Not exit(): this runs on the reader thread while the workers are still busy, and exit would
  // run the static destructors under them.
  _exit(75);
}

// Whether the reader thread is done with a connection: the request is
// read or failed, or its head is read and its body is a large one.
bool readerIsDone(RequestReader& reader) {
  switch (reader.state()) {
    case RequestReader::READING:
      return false;
    case RequestReader::HEAD_DONE:
      // A small body keeps the connection with the reader until it is whole; a length of exactly
      // HTTP_READER_BODY_MAX still counts as small.
      return reader.request().contentLength > HTTP_READER_BODY_MAX;
    default:
      return true;
  }
}

// Turns a wait on the project clock into poll's real milliseconds, rounded up: 1500 us gives (1500
// + 999) / 1000 = 2. Rounded down, poll would return just before a deadline and the caller would
// spin until it passed. A wait already over gives 0, and a positive one at least 1.
int pollTimeout(int64_t clockMs) {
  if (clockMs <= 0) return 0;
  int64_t us = sy_clock_real_us(clockMs);
  return static_cast<int>(std::min<int64_t>(INT_MAX, std::max<int64_t>(1, (us + 999) / 1000)));
}

bool isLoopback(const char* address) {
  in_addr a;
  return address != nullptr && inet_pton(AF_INET, address, &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// Asks the socket itself, because with a requested port of 0 the system picks the number at bind.
int boundPort(int s) {
  sockaddr_in a;
  socklen_t n = sizeof a;
  if (getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) != 0) return -1;
  return ntohs(a.sin_port);
}

// The longest the stopper waits for the workers' "CLOSE" before the flag
// ends the rest.
constexpr int64_t kStopAnswerWaitMs = 5 * 1000;

}  // namespace

int bindListenSocket(char* errbuf, const char* address, int port) {
  // Non-blocking, because runReader accepts until EAGAIN; on a blocking socket the accept after
  // the last waiting connection would hold the reader thread.
  int s = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (s < 0) {
    writeError(errbuf, "socket (%d)", errno);
    return -1;
  }
  int one = 1;
  // The server closes its connections itself, which can leave them in TIME_WAIT on this port;
  // without the option a restart could fail to bind until they expire.
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &a.sin_addr);
  // A failed listen is reported as "bind (N)" too. The message is written before close, which
  // could change errno.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, HTTP_LISTEN_BACKLOG) != 0) {
    writeError(errbuf, "bind (%d)", errno);
    close(s);
    return -1;
  }
  return s;
}

std::unique_ptr<HttpConnection> makeHttpConnection(int socket, const HttpServerContext& context,
                                                   std::unique_ptr<RequestReader> reader) {
  auto connection = std::make_unique<HttpConnection>(socket, context, std::move(reader));
  // handleRequest returns this code for a valid stop message, and serverWorkerThread compares
  // against the same constant.
  connection->setStopToken(context.stopToken.c_str(), HTTP_STOP_CODE);
  return connection;
}

unsigned int serverWorkerThread(ThreadInfo* info) {
  HttpServer& server = *info->server;
  for (;;) {
    HttpServer::Pending p{-1, nullptr, nullptr};
    if (!server.nextPending(p)) return 0;
    // A connection the reader began answering carries on where it left.
    if (p.connection == nullptr) p.connection = makeHttpConnection(p.socket, server.context_, std::move(p.reader));
    char errbuf[HTTP_ERRBUF_SIZE];
    int r = p.connection->handleRequest(errbuf);
    // The connection object goes first, while its descriptor is still open; it does not own the
    // socket, so the close is left to the code below.
    p.connection.reset();
    if (r == HTTP_STOP_CODE) {
      // No stop flag is passed, so "CLOSE" still goes out when joinAll has raised stop_ meanwhile.
      // The size less one leaves out the terminating zero.
      sendBytes(p.socket, HTTP_STOP_ANSWER, sizeof HTTP_STOP_ANSWER - 1, HTTP_SEND_WAIT_MS, nullptr);
      shutdown(p.socket, SHUT_WR);
      close(p.socket);
      info->stoppedByMessage = true;
      return 0;
    }
    shutdown(p.socket, SHUT_WR);
    close(p.socket);
    // A stop message returns above and is not counted here.
    info->servedCount.fetch_add(1);
  }
}

HttpServer::HttpServer() {
  context_.stop = &stop_;
  context_.stopping = &stopping_;
}

HttpServer::~HttpServer() {
  if (state_ == SERVER_RUNNING) stop(nullptr);
  // Also ends what a failed start left behind. After a stop it finds the thread pointers null and
  // waits for nothing.
  joinAll();
  if (listenSocket_ >= 0) close(listenSocket_);
  if (wakeFd_ >= 0) close(wakeFd_);
}

int HttpServer::init(char* errbuf, const char* bindAddress, int port, int workerCount) {
  if (state_ == SERVER_RUNNING) {
    writeError(errbuf, "Already started. Stop first.");
    return 1;
  }
  if (state_ != SERVER_NONE) {
    writeError(errbuf, "Already initialized. But not running (maybe init error)");
    return 1;
  }
  if (bindAddress == nullptr || !IsIPv4Address(bindAddress)) {
    writeError(errbuf, "IP Address is an invalid format");
    return -1;
  }
  if (!isLoopback(bindAddress)) {
    writeError(errbuf, "Only a loopback address may be bound (%s)", bindAddress);
    return -1;
  }
  if (port < 0 || port > 65535 || workerCount < 1) {
    writeError(errbuf, "Invalid port or worker count (%d, %d)", port, workerCount);
    return -1;
  }
  bindAddress_ = bindAddress;
  requestedPort_ = port;
  workerCount_ = workerCount;
  // Set last, so a refused argument leaves SERVER_NONE and init can be called again.
  state_ = SERVER_INITIALISED;
  return 0;
}

int HttpServer::setRoot(char* errbuf, const char* root) {
  if (state_ != SERVER_INITIALISED) {
    writeError(errbuf, "Not initialized");
    return -1;
  }
  char resolved[PATH_MAX];
  if (root == nullptr || strlen(root) >= static_cast<size_t>(HTTP_PATH_MAX) || realpath(root, resolved) == nullptr) {
    writeError(errbuf, "Document root cannot be resolved (%s)", root == nullptr ? "" : root);
    return -1;
  }
  context_.realRoot = resolved;
  // openUnderRoot refuses an empty root, so with "/" no file is served from the root, although
  // this call returns 0.
  if (context_.realRoot == "/") context_.realRoot.clear();  // every path would lie under "/"
  return 0;
}

int HttpServer::setCgiFolder(const char* folder) {
  // Cleared before anything can fail, so a bad folder does not leave the former one in force.
  context_.cgiFolder.clear();
  if (folder == nullptr || *folder == '\0') return 0;
  char resolved[PATH_MAX];
  if (realpath(folder, resolved) == nullptr || strcmp(resolved, "/") == 0) return -1;
  context_.cgiFolder = resolved;
  return 0;
}

int HttpServer::setCharsetOptions(int option1, int option2) {
  // The running workers read the context; the options reach it at start.
  charsetOption1_ = option1;
  charsetOption2_ = option2;
  return 0;
}

void HttpServer::setListenFailureHandler(ListenFailure handler, void* user) {
  // Stored before the handler, since listenFailed loads them in the opposite order: a reader that
  // sees the first handler set also finds its user pointer.
  listenFailureUser_ = user;
  listenFailure_ = handler;
}

int HttpServer::start(char* errbuf) {
  if (state_ != SERVER_INITIALISED) {
    writeError(errbuf, "Not initialized.");
    return -1;
  }
  char message[WS_ERRBUF_SIZE] = "";
  int s = bindListenSocket(message, bindAddress_.c_str(), requestedPort_);
  if (s < 0) {
    writeError(errbuf, "Bind error - %s:%d (%s)", bindAddress_.c_str(), requestedPort_, message);
    return -1;
  }
  wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd_ < 0) {
    writeError(errbuf, "Cannot make the stop event (%d:%s)", errno, strerror(errno));
    close(s);
    return -1;
  }
  // The member takes the socket only once the eventfd exists; until then the failure path above
  // closes the local s.
  listenSocket_ = s;
  context_.port = boundPort(s);
  context_.charsetOption1 = charsetOption1_;
  context_.charsetOption2 = charsetOption2_;
  stop_ = false;
  stopping_ = false;
  context_.stopToken = makeStopToken();
  for (int i = 0; i < workerCount_; i++) {
    auto w = std::make_unique<ThreadInfo>();
    w->index = i;
    w->server = this;
    w->listenSocket = s;
    w->port = context_.port;
    w->documentRoot = &context_.realRoot;
    w->charsetOption1 = charsetOption1_;
    w->charsetOption2 = charsetOption2_;
    ThreadInfo* raw = w.get();
    // Listed before its thread is made, so joinAll covers it. The record lives on the heap, so raw
    // stays valid when the vector grows.
    workers_.push_back(std::move(w));
    if (CreateWorkerThread(message, &raw->thread, workerMain, raw) != 0) {
      writeError(errbuf, "Cannot create thread-%d (%d:%s)", i, errno, strerror(errno));
      // Ends the workers already running. The state stays SERVER_INITIALISED, from which release
      // frees the records and descriptors.
      joinAll();
      return -1;
    }
  }
  if (CreateWorkerThread(message, &reader_, readerMain, this) != 0) {
    writeError(errbuf, "Cannot create the reader thread (%d:%s)", errno, strerror(errno));
    joinAll();
    return -1;
  }
  state_ = SERVER_RUNNING;
  return 0;
}

void HttpServer::joinAll() {
  // Raised before any wake-up, so that a thread woken below finds it set.
  stop_ = true;
  if (wakeFd_ >= 0) {
    uint64_t one = 1;
    // Nobody reads the eventfd, so it stays readable and the reader's poll returns even if it
    // starts after this write.
    ssize_t ignored = write(wakeFd_, &one, sizeof one);
    (void)ignored;
  }
  {
    // Taken and dropped on purpose. A worker tests stop_ under this mutex before it waits; passing
    // through the lock means the worker either sees the flag or is already waiting. Otherwise the
    // notification could fall between its test and its wait, and it would sleep out
    // HTTP_IDLE_WAIT_MS.
    std::lock_guard<std::mutex> lock(queueMutex_);
  }
  queueReady_.notify_all();
  if (reader_ != nullptr) WaitWorkerThread(nullptr, reader_);
  reader_ = nullptr;
  for (auto& w : workers_) {
    if (w->thread != nullptr) WaitWorkerThread(nullptr, w->thread);
    w->thread = nullptr;
  }
  std::lock_guard<std::mutex> lock(queueMutex_);
  // The reader and workers have ended, so nothing is added or taken any more; what is left is
  // closed without an answer.
  for (Pending& p : queue_) close(p.socket);
  queue_.clear();
}

int HttpServer::stop(char* errbuf) {
  if (state_ != SERVER_RUNNING) {
    writeError(errbuf, "Server is not running");
    return -1;
  }
  state_ = SERVER_STOPPING;
  sendStopMessages();
  joinAll();
  // Only after joinAll, since the reader polls and accepts on this descriptor until it ends. The
  // worker records stay until release, so the counts can still be read.
  close(listenSocket_);
  listenSocket_ = -1;
  return 0;
}

int HttpServer::release(char* errbuf) {
  if (state_ != SERVER_STOPPING && state_ != SERVER_INITIALISED) {
    writeError(errbuf, "Not proper state (STOP|INITIALIZED)");
    return -1;
  }
  joinAll();
  workers_.clear();
  if (listenSocket_ >= 0) close(listenSocket_);
  listenSocket_ = -1;
  if (wakeFd_ >= 0) close(wakeFd_);
  wakeFd_ = -1;
  state_ = SERVER_NONE;
  return 0;
}

long HttpServer::servedCount(int index) const {
  if (index < 0 || index >= static_cast<int>(workers_.size())) return 0;
  return workers_[static_cast<size_t>(index)]->servedCount.load();
}

int HttpServer::stoppedByMessageCount() const {
  int n = 0;
  for (const auto& w : workers_) n += w->stoppedByMessage.load() ? 1 : 0;
  return n;
}

void HttpServer::sendStopMessages() {
  // Before the first message goes out, since a worker accepts one only while this is set.
  stopping_ = true;
  char key[16];
  makeHourKey(key, sizeof key);
  std::string message = makeStopMessage(context_.stopToken, key);
  if (message.empty()) return;
  // All messages go out first, so that a busy worker delays no other's.
  std::vector<int> sockets;
  // One message a worker is enough: a worker that takes one ends and cannot take a second. A
  // failed connect or send is skipped, and the stop flag ends that worker later.
  for (int i = 0; i < workerCount_; i++) {
    char text[WS_ERRBUF_SIZE];
    int error = 0;
    int s = ConnectTcp(bindAddress_.c_str(), context_.port, 0, text, &error);
    if (s < 0) continue;
    if (SendAll(s, message.data(), static_cast<int>(message.size()), 1, &error) < 0) {
      close(s);
      continue;
    }
    // Closes the sending half only, which marks the end of the message; the answer can still come
    // back.
    shutdown(s, SHUT_WR);
    sockets.push_back(s);
  }
  // Each answers "CLOSE" (at most 16 bytes are read) or closes.
  int64_t end = sy_clock_ms() + kStopAnswerWaitMs;
  std::vector<pollfd> fds;
  for (int s : sockets) fds.push_back({s, POLLIN, 0});
  size_t open = fds.size();
  while (open > 0) {
    // Computed anew each round, so all the answers together share one limit rather than each
    // getting its own.
    int64_t left = end - sy_clock_ms();
    if (left <= 0) break;
    int r = poll(fds.data(), fds.size(), pollTimeout(left));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    for (pollfd& p : fds) {
      if (p.fd < 0 || p.revents == 0) continue;
      char answer[16];
      ssize_t n = recv(p.fd, answer, sizeof answer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // Bytes, an end or an error all count as the answer; the text is not compared. poll skips a
      // negative descriptor, and the sockets list keeps the real one for the close below.
      p.fd = -1;
      open--;
    }
  }
  for (int s : sockets) close(s);
}

unsigned int HttpServer::readerMain(void* self) {
  static_cast<HttpServer*>(self)->runReader();
  return 0;
}

unsigned int HttpServer::workerMain(void* worker) { return serverWorkerThread(static_cast<ThreadInfo*>(worker)); }

void HttpServer::listenFailed(const char* message) {
  // Loaded once, so the null test and the call see the same handler. It runs on the reader thread
  // and must not call stop, which waits for that thread. If it returns, the reader goes on with
  // the connections it already holds.
  ListenFailure handler = listenFailure_.load();
  if (handler == nullptr) handler = defaultListenFailure;
  handler(message, listenFailureUser_.load());
}

void HttpServer::hand(Pending pending) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(std::move(pending));
  }
  // Notified after the lock is dropped, so the woken worker does not run into a mutex still held
  // here.
  queueReady_.notify_one();
}

void HttpServer::answerOrHand(Pending pending) {
  RequestReader& reader = *pending.reader;
  // A stop message must reach a worker, because taking it is what ends one. Failed requests and
  // large bodies skip this branch too.
  if (reader.state() == RequestReader::DONE && !reader.isStopMessage()) {
    auto connection = makeHttpConnection(pending.socket, context_, std::move(pending.reader));
    if (connection->answerNow() == 1) {
      // Counted before the client can see the end, so that the count is
      // there once it has the answer.
      readerAnswered_.fetch_add(1);
      connection.reset();
      shutdown(pending.socket, SHUT_WR);
      close(pending.socket);
      return;
    }
    // The reader now belongs to the connection and pending.reader is null; the worker sees the
    // connection set and builds no second one.
    pending.connection = std::move(connection);
  }
  hand(std::move(pending));
}

void HttpServer::runReader() {
  std::vector<Pending> reading;
  std::vector<pollfd> fds;
  bool listening = true;
  // Every accepted connection ends at the listening address, and accept
  // gives its peer: the peer check and the connection need no lookups.
  PeerTable peers;
  sockaddr_in local;
  socklen_t localLength = sizeof local;
  memset(&local, 0, sizeof local);
  if (getsockname(listenSocket_, reinterpret_cast<sockaddr*>(&local), &localLength) != 0) local.sin_family = AF_UNSPEC;
  while (!stop_.load()) {
    size_t queued;
    {
      std::lock_guard<std::mutex> lock(queueMutex_);
      // Only this thread adds to the queue, so the size can shrink after the lock is dropped but
      // not grow.
      queued = queue_.size();
    }
    bool acceptNow = listening && reading.size() < kReadingMax && queued < kQueuedMax;
    fds.clear();
    fds.push_back({wakeFd_, POLLIN, 0});
    // The entry stays even when not accepting: poll ignores -1 and clears its revents. That keeps
    // the places fixed, 0 for the eventfd, 1 for the listening socket and i + 2 for reading[i].
    fds.push_back({acceptNow ? listenSocket_ : -1, POLLIN, 0});
    int64_t now = sy_clock_ms();
    int64_t wait = HTTP_IDLE_WAIT_MS;
    for (Pending& p : reading) {
      fds.push_back({p.socket, POLLIN, 0});
      // A deadline already past makes this negative, and pollTimeout turns that into 0, so the
      // connection is dealt with at once.
      wait = std::min(wait, p.reader->deadline() - now);
    }
    // With the queue full the reader looks again soon for room.
    if (!acceptNow && listening) wait = std::min<int64_t>(wait, kPollBackoffMs);
    int r = poll(fds.data(), fds.size(), pollTimeout(wait));
    if (r < 0) {
      if (errno == EINTR) continue;
      qc_log_print(QC_LOG_SYSTEM, "HTTP server: poll failed (%d)\n", errno);
      sy_sleep_ms(kPollBackoffMs);
      continue;
    }
    if (stop_.load()) break;
    now = sy_clock_ms();
    // The readers, from the end so that removing one keeps the rest's places.
    for (size_t i = reading.size(); i-- > 0;) {
      RequestReader& reader = *reading[i].reader;
      // Any event counts, errors and hang-ups included, so that readSome meets them; the deadline
      // is checked even when nothing came.
      if (fds[i + 2].revents != 0) reader.readSome(reading[i].socket);
      reader.checkDeadline(now);
      if (readerIsDone(reader)) {
        answerOrHand(std::move(reading[i]));
        reading.erase(reading.begin() + static_cast<long>(i));
      }
    }
    readingNow_.store(static_cast<long>(reading.size()));
    if (fds[1].revents & (POLLERR | POLLHUP | POLLNVAL)) {
      listening = false;
      listenFailed("the listening socket failed");
      continue;
    }
    if (!(fds[1].revents & POLLIN)) continue;
    // Takes what waits in the backlog until EAGAIN. Requests complete on arrival do not enter
    // reading, so they use none of its places.
    while (reading.size() < kReadingMax) {
      sockaddr_in peer;
      socklen_t peerLength = sizeof peer;
      int s = accept4(listenSocket_, reinterpret_cast<sockaddr*>(&peer), &peerLength, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (s < 0) {
        // These concern a single connection or a signal, not the listening socket, so the next
        // accept is tried.
        if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) break;
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
          qc_log_print(QC_LOG_SYSTEM, "HTTP server: accept failed (%d), retried\n", errno);
          // The connection stays in the backlog and poll would report it again immediately;
          // without the pause the loop would spin and flood the log.
          sy_sleep_ms(kAcceptBackoffMs);
          break;
        }
        char message[64];
        snprintf(message, sizeof message, "accept failed (%d)", errno);
        listening = false;
        listenFailed(message);
        break;
      }
      // Another user's connection is closed before a byte of it is read.
      bool known = peerLength == sizeof peer && peer.sin_family == AF_INET;
      // With the check on, an unknown peer address or any result but 1 refuses the connection, so
      // a failed lookup refuses it as well.
      if ((context_.checkFlags & CHECK_PEER) && (!known || peers.isSameUser(local, peer) != 1)) {
        close(s);
        refusedPeers_.fetch_add(1);
        continue;
      }
      Pending p{s, std::make_unique<RequestReader>(sy_clock_ms()), nullptr};
      if (known) p.reader->setPeer(peer);
      // A browser's request is usually there with the connection.
      p.reader->readSome(s);
      if (readerIsDone(*p.reader)) {
        answerOrHand(std::move(p));
      } else {
        reading.push_back(std::move(p));
      }
    }
    readingNow_.store(static_cast<long>(reading.size()));
  }
  // Requests still half read at the stop are closed without an answer.
  for (Pending& p : reading) close(p.socket);
  readingNow_.store(0);
}

bool HttpServer::nextPending(Pending& pending) {
  std::unique_lock<std::mutex> lock(queueMutex_);
  while (queue_.empty() && !stop_.load()) {
    // The loop tests again after each wake, since a wait can end by timeout, spuriously, or after
    // another worker took the item.
    queueReady_.wait_for(lock, std::chrono::microseconds(sy_clock_real_us(HTTP_IDLE_WAIT_MS)));
  }
  // The stop comes before queued work: connections still waiting are left for joinAll to close.
  if (stop_.load()) return false;
  pending = std::move(queue_.front());
  queue_.pop_front();
  return true;
}
