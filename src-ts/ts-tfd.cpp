// The text-filter daemon pool.
#include "src-ts/ts-tfd.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "sys/sy-runtime.h"
#include "sys/sy-spawn.h"

namespace {

// A daemon converting a large document may take long; one that never
// answers must not hold its index for ever.
const int kReplyTimeoutMs = 600000;
// Limit for a daemon that exists but is busy, kept apart from the caller's budget for one that is
// missing.
const int kBusyWaitMs = 20000;

// Asks the kernel who is at the other end, so the answer does not depend on anything the peer
// sends. If the question fails, the peer is refused as well.
bool peer_is_this_user(int fd) {
  struct ucred cred;
  socklen_t len = sizeof cred;
  return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == getuid();
}

// The index goes to the daemon as its only argument, and the pid is kept so that the slot can
// later wait for or kill it. A path that does not fit fails here instead of being run cut short.
int start_daemon(char* msg, C_TFD_POOL* p, int index) {
  char path[512], arg[16];
  int n = snprintf(path, sizeof path, "%s/%s", p->data_location ? p->data_location : "", TFD_PROGRAM);
  if (n < 0 || (size_t)n >= sizeof path) return sy_msg(msg, "cannot spawn process (%s).", "path too long");
  snprintf(arg, sizeof arg, "%d", index);
  char* argv[] = {path, arg, nullptr};
  pid_t pid;
  // No plan: the daemon gets every descriptor not marked close-on-exec.
  int r = sy_spawn(&pid, path, argv, nullptr, nullptr);
  if (r != 0) return sy_msg(msg, "cannot spawn process (%s).", strerror(r));
  p->pids[index] = pid;
  return TS_OK;
}

// Not a pure test: a daemon that has exited is reaped by this call. After a false its pid must not
// be signalled, as the system may give the number to another process.
bool still_running(pid_t pid) {
  int status;
  return waitpid(pid, &status, WNOHANG) == 0;
}

// The slot's daemon, if any, killed and reaped: a daemon that never opened
// its socket answers nobody, and the slot starts a new one in its place.
void end_daemon(C_TFD_POOL* p, int index) {
  pid_t pid = p->pids[index];
  if (pid <= 0) return;
  if (still_running(pid)) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  p->pids[index] = 0;
}

}  // namespace

// Index 3 gives "vrxtfd3.sock" in the runtime folder. A path longer than the caller's buffer is an
// error, since a cut one would name a different socket.
int tfd_socket_path(char* msg, int index, char* out, size_t size) {
  char dir[256];
  if (sy_runtime_dir(msg, dir, sizeof dir) < 0) return TS_FAILED;
  int n = snprintf(out, size, "%s/vrxtfd%d.sock", dir, index);
  if (n < 0 || (size_t)n >= size) return sy_msg(msg, "cannot create pipe file (%s).", "path too long");
  return TS_OK;
}

int tfd_pool_init(char* msg, C_TFD_POOL* p, int count, const char* data_location) {
  (void)msg;
  p->count = count;
  p->data_location = data_location;
  // All eight entries are set whatever the count, because the destroy walks the whole array and
  // would otherwise close a stray descriptor.
  for (int i = 0; i < TFD_MAX_DAEMONS; i++) {
    p->pipes[i] = -1;
    p->pids[i] = 0;
  }
  // A count of 12 gives 8 slots, so an acquired index always fits the arrays; p->count keeps the
  // 12.
  slot_pool_init(&p->pool, count < TFD_MAX_DAEMONS ? count : TFD_MAX_DAEMONS);
  return TS_OK;
}

int tfd_pool_destroy(char* msg, C_TFD_POOL* p) {
  (void)msg;
  for (int& fd : p->pipes) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  slot_pool_destroy(&p->pool);
  return TS_OK;
}

int tfd_service_start(char* msg) {
  (void)msg;
  return TS_OK;
}

int tfd_service_stop(char* msg) {
  (void)msg;
  return TS_OK;
}

int tfd_open_pipe(char* msg, int index, int budget_ms, int* fd) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (tfd_socket_path(msg, index, addr.sun_path, sizeof addr.sun_path) < 0) return TS_FAILED;
  // The two waits are counted separately. A budget of 20 ms allows 20 / 20 + 1 = 2 misses, and the
  // third fails after about 40 ms; 10000 ms allows 501.
  int missing = 0, busy_ms = 0;
  for (;;) {
    // Each try takes a new socket, as one whose connect failed cannot be relied on for another.
    // Close-on-exec keeps the connection out of daemons spawned later, which inherit every
    // unmarked descriptor.
    int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (s < 0) return sy_msg(msg, "cannot create pipe file (%s).", strerror(errno));
    if (connect(s, (sockaddr*)&addr, sizeof addr) == 0) {
      if (!peer_is_this_user(s)) {
        close(s);
        return sy_msg(msg, "cannot get pipe (%s).", "the daemon is not this user's");
      }
      *fd = s;
      return TS_OK;
    }
    // Saved before the close, which may change errno.
    int e = errno;
    close(s);
    if (e == ENOENT || e == ECONNREFUSED) {
      // Not there yet: the daemon may still be starting.
      if (++missing > budget_ms / 20 + 1) return sy_msg(msg, "cannot create pipe file (%s).", strerror(e));
    } else if (e == EAGAIN) {
      // Every connection the daemon takes is in use.
      busy_ms += 20;
      if (busy_ms > kBusyWaitMs) return sy_msg(msg, "cannot create pipe file (%s).", strerror(e));
    } else {
      return sy_msg(msg, "cannot create pipe file (%s).", strerror(e));
    }
    sy_sleep_ms(20);
  }
}

// The caller must hold the index. A daemon already listening is used first, even one this pool did
// not start; its pid then stays 0, so it is never waited for or killed.
int tfd_connect_slot(char* msg, C_TFD_POOL* p, int index) {
  if (p->pipes[index] >= 0) return TS_OK;
  // A failed first probe is normal when no daemon runs yet, so its text goes here and not into the
  // caller's message.
  char scratch[SY_MSG_SIZE];
  int fd;
  if (tfd_open_pipe(scratch, index, 20, &fd) == 0) {
    p->pipes[index] = fd;
    return TS_OK;
  }
  end_daemon(p, index);
  if (start_daemon(msg, p, index) < 0) return TS_FAILED;
  if (tfd_open_pipe(msg, index, 10000, &fd) < 0) {
    end_daemon(p, index);
    return TS_FAILED;
  }
  p->pipes[index] = fd;
  return TS_OK;
}

void tfd_quit_slot(C_TFD_POOL* p, int index) {
  if (p->pipes[index] >= 0) {
    // Sends 13 bytes, the 12 letters and the zero. The flag keeps a peer that is already gone from
    // raising SIGPIPE, and the result is ignored because the wait below deals with a daemon that
    // did not get the word.
    send(p->pipes[index], TFD_QUIT_WORD, sizeof TFD_QUIT_WORD, MSG_NOSIGNAL);
    close(p->pipes[index]);
    p->pipes[index] = -1;
  }
  pid_t pid = p->pids[index];
  if (pid <= 0) return;
  bool running = still_running(pid);
  // Polls so that a daemon that ends by itself is reaped within about 100 ms, and the full wait is
  // spent only on one that does not.
  for (int i = 0; i < 30 && running; i++) {
    sy_sleep_ms(100);
    running = still_running(pid);
  }
  if (running) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  p->pids[index] = 0;
}

int tfd_request(char* msg, C_TFD_POOL* p, char* buffer, int length) {
  if (!buffer || length < 4) return sy_msg(msg, "cannot write to pipe (C910131) (%s)", "empty request");
  int index;
  slot_pool_acquire(&p->pool, &index);
  if (tfd_connect_slot(msg, p, index) < 0) {
    slot_pool_release(&p->pool, index);
    return TS_FAILED;
  }
  int fd = p->pipes[index];
  int r = TS_OK;
  if (send(fd, buffer + 4, (size_t)(length - 4), MSG_NOSIGNAL) < 0) {
    r = sy_msg(msg, "cannot write to pipe (C910131) (%s)", strerror(errno));
  } else {
    pollfd pf = {fd, POLLIN, 0};
    int ready = poll(&pf, 1, kReplyTimeoutMs);
    // When poll gives no data, recv is not called, so errno still holds poll's own error for the
    // message below. The reply overwrites the start of the request in the buffer.
    ssize_t got = ready > 0 ? recv(fd, buffer, TFD_REPLY_SIZE, 0) : -1;
    if (ready == 0)
      r = sy_msg(msg, "cannot read pipe (C910131) (%s)", "no reply in time");
    else if (got < 0)
      r = sy_msg(msg, "cannot read pipe (C910131) (%s)", strerror(errno));
    else if (got == 0)
      r = sy_msg(msg, "cannot read pipe (C910131) (%s)", "the daemon closed its end");
  }
  // The connection is dropped after any failure, since a late reply left on it would be taken for
  // the answer to the next request. This happens before the release, while no other caller can
  // hold the index.
  if (r < 0) tfd_quit_slot(p, index);
  slot_pool_release(&p->pool, index);
  return r;
}
