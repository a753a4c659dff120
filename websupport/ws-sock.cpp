#include "websupport/ws-sock.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "sys/sy-clock.h"
#include "websupport/ws-sockerr.h"

namespace {

// Bytes per read of the bulk forms, and the step their storage grows by.
constexpr int kReadPiece = 20479;
constexpr int kGrowStep = 20480;
constexpr int kChunkStep = 30720;

// RecvAll stops taking data past this many bytes, so a peer that never
// pauses cannot fill the memory.
constexpr int kRecvAllMax = 64 * 1024 * 1024;

std::atomic<WsResolver> resolver{nullptr};

int last_error() { return WsSocketErrorFromErrno(errno); }

// The real poll time-out for a wait on the project clock; -1 for none.
int poll_ms(int64_t clock_ms) {
  if (clock_ms < 0) return -1;
  int64_t us = sy_clock_real_us(clock_ms);
  int64_t ms = (us + 999) / 1000;
  return ms > INT32_MAX ? INT32_MAX : static_cast<int>(ms);
}

// The calling thread's deadline on the project clock; -1 for none.
thread_local int64_t deadline_ms = -1;

// A wait of wait_ms (< 0: no limit) cut to what is left before the
// deadline; 0 once it has passed.
int64_t within_deadline(int64_t wait_ms) {
  if (deadline_ms < 0) return wait_ms;
  int64_t left = deadline_ms - sy_clock_ms();
  if (left <= 0) return 0;
  return wait_ms < 0 || wait_ms > left ? left : wait_ms;
}

// 1 ready, 0 the wait ran out, -1 the wait failed. wait_ms < 0: no limit.
int wait_ready(int fd, short events, int64_t wait_ms) {
  wait_ms = within_deadline(wait_ms);
  if (wait_ms == 0 && deadline_ms >= 0 && deadline_ms <= sy_clock_ms()) return 0;
  struct pollfd p = {fd, events, 0};
  for (int tries = 0;; tries++) {
    int r = poll(&p, 1, poll_ms(wait_ms));
    if (r > 0) return 1;
    if (r == 0) return 0;
    if (errno != EINTR || tries >= 5) return -1;
  }
}

int64_t seconds_to_ms(int wait) { return wait > 0 ? static_cast<int64_t>(wait) * 1000 : -1; }

// The readiness wait and read under every receive form: -2 nothing came in
// time, -1 the wait or the read failed, else the count (0: the peer
// closed), with a NUL after the bytes (buffer holds n + 1).
int SockRecv(int fd, char* buffer, int n, int64_t wait_ms) {
  int w = wait_ready(fd, POLLIN, wait_ms);
  if (w == 0) return -2;
  if (w < 0) return -1;
  for (int tries = 0;; tries++) {
    ssize_t r = recv(fd, buffer, static_cast<size_t>(n), 0);
    if (r >= 0) {
      buffer[r] = '\0';
      return static_cast<int>(r);
    }
    if (errno != EINTR || tries >= 5) return -1;
  }
}

// The send under SendAll. A reply fits the socket's buffer as a rule, so
// the bytes are first offered without waiting; only while the socket would
// block is there a readiness wait, all of them together bounded by one
// limit: the wait (when it is above 0) and the thread's deadline, taken
// when the call began. Nothing is set on the socket, so no limit outlives
// the call. count, or -1 with the number in *error (10060 when the limit
// ran out with bytes unsent).
int SockSendTimed(int socket, const void* bytes, int count, int wait, int* error) {
  int64_t limit_ms = within_deadline(seconds_to_ms(wait));
  if (limit_ms == 0) {
    *error = 10060;
    return -1;
  }
  const int64_t end_ms = limit_ms > 0 ? sy_clock_ms() + limit_ms : -1;
  const char* from = static_cast<const char*>(bytes);
  int sent = 0, interrupted = 0;
  while (sent < count) {
    ssize_t r = send(socket, from + sent, static_cast<size_t>(count - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (r > 0) {
      sent += static_cast<int>(r);
      continue;
    }
    if (r < 0 && errno == EINTR && ++interrupted <= 5) continue;
    if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
      *error = r == 0 ? 10060 : last_error();
      return -1;
    }
    int w;
    if (end_ms < 0) {
      w = wait_ready(socket, POLLOUT, -1);
    } else {
      int64_t left_ms = end_ms - sy_clock_ms();
      w = left_ms > 0 ? wait_ready(socket, POLLOUT, left_ms) : 0;
    }
    if (w <= 0) {
      *error = w == 0 ? 10060 : last_error();
      return -1;
    }
  }
  return count;
}

// Storage that grows in fixed steps and keeps a NUL after its bytes.
struct Grow {
  char* data = nullptr;
  int length = 0;
  int capacity = 0;
  int step;
  explicit Grow(int s) : step(s) {}
  bool reserve(int more) {
    if (length + more + 1 <= capacity) return true;
    int want = capacity;
    while (want < length + more + 1) {
      if (want > INT32_MAX - step) return false;
      want += step;
    }
    char* grown = static_cast<char*>(realloc(data, static_cast<size_t>(want)));
    if (grown == nullptr) return false;
    data = grown;
    capacity = want;
    return true;
  }
  bool append(const char* bytes, int n) {
    if (!reserve(n)) return false;
    memcpy(data + length, bytes, static_cast<size_t>(n));
    length += n;
    data[length] = '\0';
    return true;
  }
  char* take(int* out_length) {
    if (data == nullptr && !reserve(0)) return nullptr;
    data[length] = '\0';
    if (out_length != nullptr) *out_length = length;
    char* d = data;
    data = nullptr;
    return d;
  }
  ~Grow() { free(data); }
};

// One sized read: none with 615 when the wait ran out, with the system's
// number on an error; otherwise a block and the count (0: the peer closed).
char* RecvSome(int fd, int n, int wait, int* count, int* error) {
  char* block = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (block == nullptr) {
    *error = 10055;
    return nullptr;
  }
  int r = SockRecv(fd, block, n, seconds_to_ms(wait));
  if (r == -2) {
    *error = WS_WAIT_RAN_OUT;
  } else if (r < 0) {
    *error = last_error();
  } else {
    *count = r;
    return block;
  }
  free(block);
  return nullptr;
}

// The reader behind RecvUntil and RecvHeaderBlock. It takes exactly the
// bytes up to the end mark, as a read of one byte at a time would, so that
// a body starts at the first byte after the header; it peeks at what has
// arrived and then consumes only that much, which costs a few calls instead
// of one per byte. header: the end mark is decided at the first line feed.
char* recv_bytewise(int fd, const char* terminator, bool header, int wait, int timeout_code, char* line_end,
                    int* error, int* length) {
  Grow g(kGrowStep);
  std::string end = !header && terminator != nullptr ? terminator : "";
  size_t mark_length = end.size();
  char peek[4096];
  for (;;) {
    int w = wait_ready(fd, POLLIN, seconds_to_ms(wait));
    if (w <= 0) {
      *error = w == 0 ? timeout_code : last_error();
      return nullptr;
    }
    ssize_t n = recv(fd, peek, sizeof peek, MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = last_error();
      return nullptr;
    }
    if (n == 0) break;  // the peer closed: what came is the answer
    // Walk the peeked bytes as if each were appended in turn.
    ssize_t take = 0;
    bool done = false;
    while (take < n && !done) {
      if (g.length >= WS_LINE_MAX) {
        *error = WS_TOO_LONG;
        return nullptr;
      }
      if (!g.append(peek + take, 1)) {
        *error = 10055;
        return nullptr;
      }
      char c = peek[take++];
      if (header && mark_length == 0 && c == '\n' && g.length >= 2) {
        bool crlf = g.data[g.length - 2] == '\r';
        end = crlf ? "\r\n\r\n" : "\n\n";
        if (line_end != nullptr) strcpy(line_end, crlf ? "\r\n" : "\n");
        mark_length = end.size();
      }
      done = mark_length > 0 && static_cast<size_t>(g.length) >= mark_length &&
             memcmp(g.data + g.length - mark_length, end.data(), mark_length) == 0;
    }
    // Consume exactly the bytes taken; they are there, so this does not wait.
    ssize_t consumed = 0;
    while (consumed < take) {
      ssize_t r = recv(fd, peek, static_cast<size_t>(take - consumed), 0);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) {
        *error = last_error();
        return nullptr;
      }
      consumed += r;
    }
    if (done) break;
  }
  return g.take(length);
}

// The socket's pending error (SO_ERROR), which reading it clears; 0 when none.
int socket_error(int fd) {
  int e = 0;
  socklen_t n = sizeof e;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &n) != 0) return 0;
  return e;
}

int system_resolve(const char* name, char* out) {
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  struct addrinfo* list = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &list) != 0 || list == nullptr) return -1;
  int r = -1;
  for (struct addrinfo* a = list; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET) {
      const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(a->ai_addr);
      if (inet_ntop(AF_INET, &in->sin_addr, out, WS_ADDRESS_SIZE) != nullptr) r = 0;
      break;
    }
  }
  freeaddrinfo(list);
  return r;
}

int address_of(int fd, bool peer, char* address, int* port, const char* what) {
  struct sockaddr_in in;
  socklen_t n = sizeof in;
  int r = peer ? getpeername(fd, reinterpret_cast<struct sockaddr*>(&in), &n)
               : getsockname(fd, reinterpret_cast<struct sockaddr*>(&in), &n);
  if (r != 0 || in.sin_family != AF_INET) {
    perror(what);
    return -1;
  }
  inet_ntop(AF_INET, &in.sin_addr, address, WS_ADDRESS_SIZE);
  if (port != nullptr) *port = ntohs(in.sin_port);
  return 0;
}

}  // namespace

int ConnectTcp(const char* address, int port, int, char* error_text, int* error) {
  auto fail = [&](int code, int fd) {
    if (fd >= 0) ::close(fd);
    *error = code;
    if (error_text != nullptr) snprintf(error_text, WS_ERRBUF_SIZE, "%s", GetSocketErrorText(code));
    return -1;
  };
  if (address == nullptr || *address == '\0') return fail(11001, -1);
  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, address, &to.sin_addr) != 1) return fail(11001, -1);
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(last_error(), -1);
  // Non-blocking for the connect only, so that a host that never answers
  // costs at most the connect wait.
  int flags = fcntl(fd, F_GETFL);
  fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&to), sizeof to) != 0) {
    if (errno != EINPROGRESS) return fail(last_error(), fd);
    int w = wait_ready(fd, POLLOUT, static_cast<int64_t>(WS_CONNECT_WAIT) * 1000);
    if (w == 0) return fail(10060, fd);
    if (w < 0) return fail(last_error(), fd);
    int so_error = 0;
    socklen_t n = sizeof so_error;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &n);
    if (so_error != 0) return fail(WsSocketErrorFromErrno(so_error), fd);
  }
  fcntl(fd, F_SETFL, flags);
  *error = 0;
  return fd;
}

int SendAll(int socket, const void* bytes, int count, int wait, int* error) {
  if (bytes == nullptr || count < 0) {
    *error = 10014;
    return -1;
  }
  return SockSendTimed(socket, bytes, count, wait, error);
}

int SendText(int socket, const char* text, int wait, int* error) {
  if (text == nullptr) {
    *error = 10014;
    return -1;
  }
  return SendAll(socket, text, static_cast<int>(strlen(text)), wait, error);
}

char* RecvUntil(int socket, const char* terminator, int wait, int* error, int* length) {
  return recv_bytewise(socket, terminator, false, wait, 10060, nullptr, error, length);
}

char* RecvHeaderBlock(int socket, int wait, char* line_end, int* error, int* length) {
  return recv_bytewise(socket, nullptr, true, wait, WS_WAIT_RAN_OUT, line_end, error, length);
}

int RecvChunkSize(int socket, int wait, int* error) {
  int n = 0;
  char* line = RecvUntil(socket, "\r\n", wait, error, &n);
  if (line == nullptr) return -1;
  long long size = 0;
  int digits = 0;
  for (const char* p = line; *p; p++) {
    int d = (*p >= '0' && *p <= '9') ? *p - '0' : (*p >= 'a' && *p <= 'f') ? *p - 'a' + 10
            : (*p >= 'A' && *p <= 'F') ? *p - 'A' + 10 : -1;
    if (d < 0) break;
    size = size * 16 + d;
    digits++;
    if (size > WS_CHUNK_MAX) {
      free(line);
      *error = WS_TOO_LONG;
      return -1;
    }
  }
  free(line);
  if (digits == 0) {
    if (*error == 0) *error = 10060;
    return -1;
  }
  return static_cast<int>(size);
}

char* RecvExactly(int socket, int n, int wait, int* length, int* error, int maximum) {
  *length = 0;
  if (n < 0) n = 0;
  char* data = static_cast<char*>(malloc(static_cast<size_t>(n) + 1));
  if (data == nullptr) {
    *error = 10055;
    return nullptr;
  }
  int count = 0;
  char* piece = RecvSome(socket, n, wait, &count, error);
  if (piece == nullptr) {
    free(data);
    return nullptr;
  }
  memcpy(data, piece, static_cast<size_t>(count));
  free(piece);
  int got = count;
  int empty = 0;
  while (got < n) {
    piece = RecvSome(socket, n - got, wait, &count, error);
    if (piece == nullptr) break;
    if (count > 0) {
      memcpy(data + got, piece, static_cast<size_t>(count));
      got += count;
      *error = 0;
      empty = 0;
    } else {
      // An empty read is the peer's close, not a failure: errno is left
      // over from an earlier call (the connect's EINPROGRESS), so only the
      // socket's own pending error can say an operation is in progress.
      empty++;
      bool in_progress = socket_error(socket) == EINPROGRESS;
      if (empty > 30) {
        free(piece);
        *error = in_progress ? 10036 : 0;
        break;
      }
      if (in_progress) sy_sleep_ms(1000);
    }
    free(piece);
    if (maximum > 0 && got > maximum) break;
  }
  data[got] = '\0';
  *length = got;
  return data;
}

char* RecvLength(int socket, int n, int wait, int* length, int* error) {
  return RecvExactly(socket, n, wait, length, error, 0);
}

char* RecvChunked(int socket, int wait, int* length, int* error, int maximum) {
  *length = 0;
  int size = RecvChunkSize(socket, wait, error);
  if (size <= 0) return nullptr;
  Grow g(kChunkStep);
  // Storage starts at one step, or the first chunk rounded up to steps.
  if (!g.reserve(size < kChunkStep ? kChunkStep - 1 : size)) {
    *error = 10055;
    return nullptr;
  }
  for (;;) {
    int got = 0;
    char* chunk = RecvExactly(socket, size, wait, &got, error, 0);
    if (chunk == nullptr) return nullptr;
    if (*error == 10036) {
      free(chunk);
      *error = WS_IN_PROGRESS;
      return nullptr;
    }
    g.step = size > kChunkStep ? size : kChunkStep;
    bool ok = g.append(chunk, got);
    free(chunk);
    if (!ok) {
      *error = 10055;
      return nullptr;
    }
    int two = 0;
    char* end = RecvExactly(socket, 2, wait, &two, error, 0);
    free(end);
    if (end == nullptr || two != 2) {
      if (end != nullptr && *error == 0) *error = 10054;
      return nullptr;
    }
    size = RecvChunkSize(socket, wait, error);
    if (size == 0) {
      end = RecvExactly(socket, 2, wait, &two, error, 0);
      free(end);
      return g.take(length);
    }
    if (size < 0 || (maximum > 0 && g.length > maximum)) return g.take(length);
  }
}

char* RecvToMax(int socket, int wait, int* length, int* error, int maximum) {
  *length = 0;
  Grow g(kGrowStep);
  for (;;) {
    int count = 0;
    char* piece = RecvSome(socket, kReadPiece, wait, &count, error);
    if (piece == nullptr) return nullptr;
    if (count == 0) {
      free(piece);
      return g.take(length);
    }
    bool ok = g.append(piece, count);
    free(piece);
    if (!ok) {
      *error = 10055;
      return nullptr;
    }
    if (maximum > 0 && g.length > maximum) return g.take(length);
  }
}

char* RecvAll(int socket, int first_wait, int* length, int* error) {
  *length = 0;
  Grow g(kGrowStep);
  char piece[kReadPiece + 1];
  for (bool first = true;; first = false) {
    int64_t wait_ms = first ? seconds_to_ms(first_wait) : 50;
    int r = SockRecv(socket, piece, kReadPiece, wait_ms);
    if (r < 0) {
      *error = r == -2 ? 10060 : last_error();
      if (g.length == 0) return nullptr;
      return g.take(length);
    }
    if (r == 0) return g.take(length);
    if (!g.append(piece, r)) {
      *error = 10055;
      return nullptr;
    }
    if (g.length >= kRecvAllMax) return g.take(length);
  }
}

int GetPeerAddress(int socket, char* address, int* port) {
  return address_of(socket, true, address, port, "getpeername");
}

int GetLocalAddress(int socket, char* address, int* port) {
  return address_of(socket, false, address, port, "getsockname");
}

int PeerAddressText(int socket, char* buffer, int size) {
  char address[WS_ADDRESS_SIZE];
  if (address_of(socket, true, address, nullptr, "getpeername") != 0 || size <= 0) return -1;
  snprintf(buffer, static_cast<size_t>(size), "%s", address);
  return 0;
}

WsDeadlineScope::WsDeadlineScope(int seconds) : previous_(deadline_ms) {
  if (seconds <= 0) return;
  int64_t at = sy_clock_ms() + static_cast<int64_t>(seconds) * 1000;
  if (deadline_ms < 0 || at < deadline_ms) deadline_ms = at;
}

WsDeadlineScope::~WsDeadlineScope() { deadline_ms = previous_; }

void WsSetResolver(WsResolver r) { resolver.store(r); }

char* HostAddressText(const char* name) {
  if (name == nullptr || *name == '\0') return nullptr;
  struct in_addr numeric;
  if (inet_pton(AF_INET, name, &numeric) == 1) return strdup(name);
  char out[WS_ADDRESS_SIZE] = "";
  WsResolver r = resolver.load();
  if ((r != nullptr ? r(name, out) : system_resolve(name, out)) != 0) return nullptr;
  return strdup(out);
}

char* FormatIPv4(int family, const unsigned char bytes[4], char* buffer, int size) {
  if (family != AF_INET) return nullptr;
  char text[WS_ADDRESS_SIZE];
  int n = snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
  if (n >= size) return nullptr;
  memcpy(buffer, text, static_cast<size_t>(n) + 1);
  return buffer;
}

int IsIPv4Address(const char* text) {
  struct in_addr a;
  if (text == nullptr || inet_pton(AF_INET, text, &a) != 1) return 0;
  return (a.s_addr == 0 || a.s_addr == 0xFFFFFFFFu) ? 0 : 1;
}

int LocalHostName(char* buffer, int size) {
  if (size <= 0) return 0;
  if (gethostname(buffer, static_cast<size_t>(size)) != 0) buffer[0] = '\0';
  buffer[size - 1] = '\0';
  return 0;
}

int InitWinsock(void) { return 0; }

void LowerAsciiText(char* bytes, int count) {
  for (int i = 0; i < count; i++) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c >= 0x80) {
      i++;  // the second byte of a Korean character
    } else if (c >= 'A' && c <= 'Z') {
      bytes[i] = static_cast<char>(c - 'A' + 'a');
    }
  }
}

struct WorkerThread {
  pthread_t thread;
  WorkerFunction function;
  void* argument;
  unsigned int result;
};

namespace {

void* run_worker(void* p) {
  WorkerThread* w = static_cast<WorkerThread*>(p);
  w->result = w->function(w->argument);
  return nullptr;
}

}  // namespace

int CreateWorkerThread(char* errbuf, WorkerThread** handle, WorkerFunction function, void* argument) {
  WorkerThread* w = new WorkerThread{pthread_t(), function, argument, 0};
  if (pthread_create(&w->thread, nullptr, run_worker, w) != 0) {
    delete w;
    if (errbuf != nullptr) snprintf(errbuf, WS_ERRBUF_SIZE, "%s", "CreateWorkerThread: cannot create a thread");
    return -1;
  }
  *handle = w;
  return 0;
}

int WaitWorkerThread(char* errbuf, WorkerThread* handle) {
  if (handle == nullptr || pthread_join(handle->thread, nullptr) != 0) {
    if (errbuf != nullptr) snprintf(errbuf, WS_ERRBUF_SIZE, "%s", "WaitWorkerThread: cannot wait a thread");
    return -1;
  }
  int result = static_cast<int>(handle->result & 0x7FFFFFFF);
  delete handle;
  return result;
}

C_Mutex::C_Mutex() { sd_mutex_init(&mutex_); }

C_Mutex::~C_Mutex() { sd_mutex_close(&mutex_); }

int C_Mutex::create(char* errbuf) {
  if (sd_mutex_create(nullptr, &mutex_) != 0) {
    if (errbuf != nullptr) snprintf(errbuf, WS_ERRBUF_SIZE, "%s", "C_Mutex : cannot create a mutex object");
    return -1;
  }
  return 0;
}

void C_Mutex::close() { sd_mutex_close(&mutex_); }

void C_Mutex::lock() { sd_mutex_lock(&mutex_); }

void C_Mutex::unlock() { sd_mutex_unlock(&mutex_); }
