/*
 * Carries one message and its 32-bit answer between two programs over a Unix-domain stream socket.
 * A sender connects by title, writes header and data as one buffer and waits for four reply bytes;
 * a receiver passes in an accepted descriptor, reads the record, then answers on that same
 * descriptor, which stays the caller's to close. Transfers in both directions go through waitFor,
 * which holds them to a deadline and serves the thread's own window meanwhile. That registered
 * window is the only state kept between calls.
 */
#include "platform/window/win-socket.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "sys/sy-runtime.h"

namespace {

void putLe32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; i++) p[i] = (unsigned char)(v >> (8 * i));
}

uint32_t getLe32(const unsigned char* p) {
  return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// A failed credential lookup counts as a foreign peer.
bool samePeerUser(int fd) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

struct Pump {
  int fd = -1;
  win_pump_fn serve = nullptr;
  void* context = nullptr;
};
// Per thread, so a wait serves only the window that its own thread registered.
thread_local Pump pump;

// Waits for the descriptor until the deadline, serving the thread's own
// window meanwhile; false on time-out or error.
bool waitFor(int fd, short events, int64_t deadline) {
  for (;;) {
    // Taken afresh each turn, so interruptions and the time spent in serve use up the same
    // deadline.
    int64_t left = deadline - sy_clock_ms();
    if (left <= 0) return false;
    struct pollfd p[2] = {{fd, events, 0}, {pump.fd, POLLIN, 0}};
    // The added 1 rounds up: 400 us left gives 1 ms, where 0 would make poll return at once and
    // the loop spin.
    int r = poll(p, pump.fd >= 0 ? 2 : 1, (int)(sy_clock_real_us(left) / 1000 + 1));
    if (r < 0 && errno != EINTR) return false;
    if (r <= 0) continue;
    // A hang-up or error also ends the wait; the send or recv that follows then reports it.
    if (p[0].revents) return true;
    if (pump.fd >= 0 && (p[1].revents & POLLIN)) pump.serve(pump.context);
  }
}

bool sendAll(int fd, const unsigned char* p, size_t n, int64_t deadline) {
  while (n > 0) {
    if (!waitFor(fd, POLLOUT, deadline)) return false;
    // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE that
    // would end the process.
    ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
    if (w < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (w <= 0) return false;
    p += w;
    n -= (size_t)w;
  }
  return true;
}

bool recvAll(int fd, unsigned char* p, size_t n, int64_t deadline) {
  while (n > 0) {
    if (!waitFor(fd, POLLIN, deadline)) return false;
    ssize_t r = recv(fd, p, n, 0);
    if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // Zero means the peer closed before all n bytes came, so a partial record or answer is a
    // failure.
    if (r <= 0) return false;
    p += r;
    n -= (size_t)r;
  }
  return true;
}

}  // namespace

std::string win_socket_path(const char* title) {
  char msg[SY_MSG_SIZE];
  char dir[512];
  if (sy_runtime_dir(msg, dir, sizeof dir) != 0) return "";
  return std::string(dir) + "/" + title + ".sock";
}

void win_set_pump(int listen_fd, win_pump_fn serve, void* context) {
  // Without a serve routine the descriptor is dropped too, so waitFor cannot call a null pointer.
  pump.fd = serve ? listen_fd : -1;
  pump.serve = serve;
  pump.context = context;
}

namespace {

// A connected socket to the window when it is there and this user's; -1.
int connectWindow(const char* title) {
  std::string path = win_socket_path(title);
  struct sockaddr_un addr;
  memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // The path needs room for its final NUL, so one that exactly fills sun_path is refused.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return -1;
  memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // A Unix stream connect completes or fails at once; one that would block
  // finds a full backlog, which counts as a window that does not answer.
  if (connect(fd, (struct sockaddr*)&addr, sizeof addr) != 0 || !samePeerUser(fd)) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// The receiver sees a connection that closes without a record, which win_read_message reports as
// -1.
bool win_window_exists(const char* title) {
  int fd = connectWindow(title);
  if (fd < 0) return false;
  close(fd);
  return true;
}

int win_send_copydata(const char* title, uint32_t code, const void* data, uint32_t size,
                      int timeout_ms, int32_t* answer) {
  return win_send_message(title, WIN_MSG_COPYDATA, code, data, size, timeout_ms, answer);
}

int win_send_message(const char* title, uint32_t message, uint32_t code, const void* data,
                     uint32_t size, int timeout_ms, int32_t* answer) {
  // Checked before connecting, so oversized data gives -1 even when the window is missing.
  if (size > WIN_MAX_COPYDATA) return -1;
  int fd = connectWindow(title);
  if (fd < 0) return 1;
  // One deadline covers both sending the record and waiting for the answer.
  int64_t deadline = sy_clock_ms() + timeout_ms;
  std::string record(WIN_RECORD_HEADER, '\0');
  unsigned char* h = (unsigned char*)record.data();
  putLe32(h, message);
  putLe32(h + 4, code);
  putLe32(h + 8, size);
  // The header is filled in before this append, which may move the buffer and leave h dangling.
  if (size > 0) record.append((const char*)data, size);
  unsigned char reply[4];
  bool ok = sendAll(fd, (const unsigned char*)record.data(), record.size(), deadline) &&
            recvAll(fd, reply, sizeof reply, deadline);
  close(fd);
  // The receiver may already have acted on the message when the answer is lost or late, so -1 does
  // not prove that nothing happened.
  if (!ok) return -1;
  if (answer) *answer = (int32_t)getLe32(reply);
  return 0;
}

int win_read_copydata(int fd, int timeout_ms, uint32_t* code, std::string* data) {
  uint32_t message = 0;
  std::string body;
  uint32_t c = 0;
  // A record of another kind has been read off the connection by now and is lost to the caller.
  if (win_read_message(fd, timeout_ms, &message, &c, &body) != 0 || message != WIN_MSG_COPYDATA)
    return -1;
  if (code) *code = c;
  if (data) *data = std::move(body);
  return 0;
}

int win_read_message(int fd, int timeout_ms, uint32_t* message, uint32_t* code,
                     std::string* data) {
  if (!samePeerUser(fd)) return -1;
  int64_t deadline = sy_clock_ms() + timeout_ms;
  unsigned char h[WIN_RECORD_HEADER];
  if (!recvAll(fd, h, sizeof h, deadline)) return -1;
  uint32_t size = getLe32(h + 8);
  // Checked before the body is allocated, so the peer's size field cannot ask for more than 65536
  // bytes.
  if (size > WIN_MAX_COPYDATA) return -1;
  std::string body(size, '\0');
  if (size > 0 && !recvAll(fd, (unsigned char*)body.data(), size, deadline)) return -1;
  // The outputs are written only once the whole record has arrived; on failure they keep their old
  // values.
  if (message) *message = getLe32(h);
  if (code) *code = getLe32(h + 4);
  if (data) *data = std::move(body);
  return 0;
}

int win_write_answer(int fd, int32_t answer, int timeout_ms) {
  unsigned char a[4];
  putLe32(a, (uint32_t)answer);
  return sendAll(fd, a, sizeof a, sy_clock_ms() + timeout_ms) ? 0 : -1;
}
