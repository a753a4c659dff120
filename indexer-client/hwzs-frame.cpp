#include "indexer-client/hwzs-frame.h"

#include <arpa/inet.h>
#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string_view>

#include "indexer/hs-wire.h"
#include "indexer/iz-log.h"
#include "websupport/ws-sock.h"

namespace hwzs {

static_assert(std::string_view(HWZS_WRONG_HANDLE_TEXT) == HS_WRONG_HANDLE_TEXT, "the server's text, as clients know it");
static_assert(HWZ_MAX_READ_IDS == HS_MAX_READ_IDS, "the server's limit, as clients know it");

namespace {

constexpr int kWaitSeconds = 180;
// Connecting is bounded far below the receive wait: a full server queue
// must not hold an HTTP worker for minutes.
constexpr int kConnectSeconds = 5;

std::atomic<int> port{0};
std::atomic<bool> keep{true};
std::atomic<long> opened{0};

// The pass phrase, read once it is set (HWZS_Initialize reads it anew): a
// registry read per call would cost more than the round trip itself. Until
// a server has stored one it is read again at every call.
std::mutex passLock;
char passPhrase[HS_PASS_LENGTH + 1];
bool havePass = false;

void currentPass(char* out) {
  std::lock_guard<std::mutex> g(passLock);
  if (!havePass) {
    havePass = hsReadPassPhrase(passPhrase) == 1;
  }
  memcpy(out, passPhrase, sizeof passPhrase);
}

enum Kind { kInt, kText, kRaw };

// Opens a connection; -1 with the text in errbuf.
int connectTo(char* err, const std::string& host, int p) {
  char text[WS_ERRBUF_SIZE] = "";
  int number = 0;
  int fd;
  {
    WsDeadlineScope scope(kConnectSeconds);
    fd = ConnectTcp(host.c_str(), p, 0, text, &number);
  }
  if (fd < 0) {
    setError(err, "cannot connect(client)\n\terror code is " + std::to_string(number));
    return -1;
  }
  opened++;
  return fd;
}

int sendAll(char* err, int fd, const std::string& bytes) {
  // A request (or a batch's group) fits the socket's buffer as a rule:
  // then one send does it, and the bounded wait serves only the rest.
  ssize_t first = send(fd, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  size_t sent = first > 0 ? static_cast<size_t>(first) : 0;
  if (sent == bytes.size()) return 0;
  int number = 0;
  if (SendAll(fd, bytes.data() + sent, static_cast<int>(bytes.size() - sent), kWaitSeconds, &number) < 0) {
    setError(err, "cannot send(client)\n\terror code is " + std::to_string(number));
    return -1;
  }
  return 0;
}

std::string header(int code, size_t argsSize, char* pass) {
  std::string out(HS_HEADER_SIZE, '\0');
  PacketBuffer pb;
  pb.Attach(out.data(), HS_HEADER_SIZE);
  pb.PutInt32(static_cast<int32_t>(HS_HEADER_SIZE - 4 + argsSize));
  pb.PutRaw(pass, HS_PASS_LENGTH);
  pb.PutInt32(code);
  return out;
}

// Exactly n bytes of replies from fd, the read-ahead's first; as
// sockRecvAll: n, the count so far when the peer closed, else its failure
// (-1 after the wait or on the socket's failure, with its text).
int recvReply(int fd, HwzsReadAhead& ahead, char* out, int n) {
  auto take = [&](int at) {
    size_t k = std::min(ahead.left(), static_cast<size_t>(n - at));
    memcpy(out + at, ahead.bytes.data() + ahead.at, k);
    ahead.at += k;
    return at + static_cast<int>(k);
  };
  int got = take(0);
  while (got < n) {
    const size_t want = static_cast<size_t>(n - got);
    const bool direct = want >= kReadAheadBytes;
    if (!direct && ahead.bytes.size() < kReadAheadBytes) ahead.bytes.resize(kReadAheadBytes);
    ssize_t r = direct ? recv(fd, out + got, want, MSG_DONTWAIT)
                       : recv(fd, ahead.bytes.data(), kReadAheadBytes, MSG_DONTWAIT);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      // This recv took the socket's failure (a reset, say): a read after it
      // would find only the end of the connection.
      setSocketError(errno);
      return -1;
    }
    if (r < 0) {
      // Nothing there yet: the bounded wait, then the same read again, so
      // a batch's replies still come in one read after the wait.
      const int w = sockWaitReadable(fd, kWaitSeconds);
      if (w < 0) return w;
      continue;
    }
    if (r == 0) return got;
    if (direct) {
      got += static_cast<int>(r);
    } else {
      ahead.at = 0;
      ahead.end = static_cast<size_t>(r);
      got = take(got);
    }
  }
  return n;
}

// Closes a handle's kept connection with what was read ahead on it.
void dropKept(HwzsHandle* h) {
  if (h && h->fd >= 0) close(h->fd);
  if (h) {
    h->fd = -1;
    h->ahead.clear();
  }
}

// The kept connection of a handle, opened on demand; -1 with errbuf.
int keptSocket(char* err, HwzsHandle* h, char* pass) {
  if (h->fd >= 0) {
    // Anything readable on an idle kept socket, or read ahead of the last
    // reply, is the server's "BYE" or its close: start over on a new
    // connection.
    struct pollfd p = {h->fd, POLLIN, 0};
    if (h->ahead.left() == 0 && poll(&p, 1, 0) == 0) return h->fd;
    dropKept(h);
  }
  int fd = connectTo(err, h->host, h->port);
  if (fd < 0) return -1;
  char ok[8];
  if (sendAll(err, fd, header(HS_KEEP_OPEN, 0, pass)) != 0 || sockRecvAll(fd, ok, 8, 0, kWaitSeconds) != 8 ||
      memcmp(ok, "\0\0\0\4\0\0\0\0", 8) != 0) {
    if (!err[0]) setError(err, "cannot keep the connection open(client)");
    close(fd);
    return -1;
  }
  h->fd = fd;
  return fd;
}

}  // namespace

int daemonPort() { return port.load(); }
void setDaemonPort(int p) { port.store(p); }
void setKeepConnections(bool on) { keep.store(on); }
bool keepConnections() { return keep.load(); }
void rereadPassPhrase() {
  std::lock_guard<std::mutex> g(passLock);
  havePass = false;
}
long connectionsOpened() { return opened.load(); }

void setError(char* errbuf, const std::string& text) { snprintf(errbuf, HWZ_ERRBUF_SIZE, "%s", text.c_str()); }

Args& Args::Int(int32_t v) {
  args_.push_back({kInt, v, nullptr, 0});
  return *this;
}
Args& Args::Text(const char* text) {
  if (!text) text = "";
  return Bytes(text, static_cast<uint32_t>(strlen(text)));
}
Args& Args::Bytes(const char* data, uint32_t n) {
  args_.push_back({kText, 0, data, n});
  return *this;
}
Args& Args::Raw(const char* word) {
  args_.push_back({kRaw, 0, word, static_cast<uint32_t>(strlen(word))});
  return *this;
}
size_t Args::Size() const {
  size_t n = 0;
  for (const Arg& a : args_) n += a.kind == kInt ? 4 : a.kind == kText ? 5 + a.length : 1 + a.length;
  return n;
}
int Args::Write(PacketBuffer& pb) const {
  for (const Arg& a : args_) {
    int r = a.kind == kInt    ? pb.PutInt32(a.value)
            : a.kind == kText ? (pb.PutInt32(static_cast<int32_t>(a.length)) || pb.PutRaw(a.data, a.length))
                              : pb.PutRaw(a.data, a.length);
    if (r) return 1;
  }
  return 0;
}

bool Call::Build(int code, const Args& args, std::string* request) {
  char pass[HS_PASS_LENGTH + 1];
  currentPass(pass);
  size_t size = HS_HEADER_SIZE + args.Size();
  if (size - 4 > HS_MAX_PACKET) {
    setError(err_, "check packet buffer length!");
    return false;
  }
  *request = header(code, args.Size(), pass);
  request->resize(size);
  PacketBuffer pb;
  pb.Attach(request->data() + HS_HEADER_SIZE, static_cast<int>(size - HS_HEADER_SIZE));
  if (args.Write(pb) != 0) {
    setError(err_, pb.GetErrorText());
    return false;
  }
  return true;
}

bool Call::Run(HwzsHandle* h, int code, const Args& args) {
  if (h && h->batching) {
    setError(err_, "not a call of a batch(client)");
    return false;
  }
  std::string request;
  return Build(code, args, &request) && Exchange(h, request);
}

int Call::Submit(HwzsHandle* h, int code, const Args& args, std::function<bool(Call&)> read) {
  if (h && h->batching) {
    std::string request;
    if (!Build(code, args, &request)) return Finish(false);
    h->queued.push_back(HwzsQueued{std::move(request), std::move(read), label_});
    return 0;
  }
  bool ok = Run(h, code, args) && read(*this);
  return Finish(ok);
}

bool Call::Exchange(HwzsHandle* h, const std::string& request) {
  char pass[HS_PASS_LENGTH + 1];
  currentPass(pass);
  bool kept = h && keep.load();
  int fd = -1;
  char word[4];
  int got = 0;
  for (int attempt = 0; attempt < 2; attempt++) {
    bool reused = kept && h->fd >= 0;
    err_[0] = '\0';
    fd = kept ? keptSocket(err_, h, pass) : connectTo(err_, h ? h->host : "127.0.0.1", h ? h->port : port.load());
    if (fd < 0) return false;
    if (sendAll(err_, fd, request) != 0) {
      got = -2;
    } else {
      got = recvReply(fd, kept ? h->ahead : ahead_, word, 4);
      if (got == 4) break;
    }
    // A kept socket the server closed while idle: once more on a new one.
    bool timedOut = got == -1 && strncmp(socketErrorText(), "time out", 8) == 0;
    bool closedIdle = got == 3 && memcmp(word, "BYE", 3) == 0;
    if (reused && ((got <= 0 && !timedOut) || closedIdle)) {
      dropKept(h);
      continue;
    }
    break;
  }
  return Receive(h, kept, fd, got, word);
}

bool Call::Next(HwzsHandle* h) {
  err_[0] = '\0';
  if (!h || h->fd < 0) {
    setError(err_, "cannot receive packet first part(client)\n\tthe connection was lost");
    return false;
  }
  char word[4];
  int got = recvReply(h->fd, h->ahead, word, 4);
  return Receive(h, true, h->fd, got, word);
}

bool Call::Receive(HwzsHandle* h, bool kept, int fd, int got, const char* word) {
  auto fail = [&](const std::string& text) {
    if (!text.empty()) setError(err_, text);
    if (kept) dropKept(h);
    else close(fd);
    return false;
  };
  if (got == -2) return fail("");
  if (got < 0) return fail(std::string("cannot receive packet first part(client)\n\t") + socketErrorText());
  if (got < 4) return fail(std::string("cannot receive packet first part correctly(client)\n\t") + socketErrorText());
  uint32_t v;
  memcpy(&v, word, 4);
  int32_t length = static_cast<int32_t>(ntohl(v));
  if (length > HS_MAX_PACKET) return fail(std::string("packet is too long(client)\n\t") + socketErrorText());
  if (length < 0) return fail(std::string("packet length is negative(client)\n\t") + socketErrorText());
  reply_.assign(static_cast<size_t>(length), '\0');
  got = length ? recvReply(fd, kept ? h->ahead : ahead_, reply_.data(), length) : 0;
  if (got < 0) return fail(std::string("cannot receive packet rest part(client)\n\t") + socketErrorText());
  if (got < length) return fail(std::string("wrong packet length(client)\n\t") + socketErrorText());
  if (!kept) close(fd);
  framed_ = true;
  reader_.Attach(reply_.data(), length);
  int32_t status;
  if (reader_.GetInt32(&status)) return Short();
  if (status == 0) return true;
  int32_t n;
  if (reader_.GetInt32(&n) || n < 0 || n >= Left()) return Short();
  std::string text(reply_.data() + reader_.Position(), static_cast<size_t>(n));
  setError(err_, text);
  return false;
}

bool Call::Short() {
  setError(err_, "check packet buffer length!");
  return false;
}

bool Call::Int(int32_t* out) { return reader_.GetInt32(out) == 0 || Short(); }

bool Call::TextInto(char* buffer, size_t cap) {
  int32_t n;
  if (!Int(&n)) return false;
  if (n < 0 || n >= Left()) return Short();
  const char* p = reply_.data() + reader_.Position();
  if (buffer && cap > 0) {
    size_t copy = static_cast<size_t>(n) < cap ? static_cast<size_t>(n) : cap - 1;
    memcpy(buffer, p, copy);
    buffer[copy] = '\0';
  }
  return reader_.GetRaw(static_cast<unsigned>(n), nullptr) == 0 || Short();
}

const char* Call::TextIn(AnswerArena& arena, int32_t* length) {
  int32_t n;
  if (!Int(&n)) return nullptr;
  if (n < 0 || n >= Left()) {
    Short();
    return nullptr;
  }
  char* p = arena.Alloc(n + 1);
  if (!p) {
    setError(err_, "out of memory(client)");
    return nullptr;
  }
  memcpy(p, reply_.data() + reader_.Position(), static_cast<size_t>(n));
  p[n] = '\0';
  reader_.GetRaw(static_cast<unsigned>(n), nullptr);
  if (length) *length = n;
  return p;
}

int Call::Finish(bool ok) {
  if (ok) return 0;
  if (!err_[0]) setError(err_, "check packet buffer length!");
  writeLog(std::string(label_) + err_, true, true);
  return 1;
}

}  // namespace hwzs
