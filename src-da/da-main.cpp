#include "src-da/da-main.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>

#include "src-da/da-request.h"
#include "src-da/da-run.h"
#include "src-da/da-worker.h"
#include "src-da/wk-limit.h"
#include "sys/sy-clock.h"
#include "websupport/sd-misc.h"
#include "websupport/sd-msg.h"
#include "websupport/sd-sck.h"
#include "websupport/sd-txf.h"
#include "websupport/sd-unix.h"

namespace {

constexpr int kLifeline = 3;
constexpr int kLockTries = 10;
constexpr int kBacklog = 10;

long number(const char* text, long fallback) {
  if (text == nullptr) return fallback;
  char* end = nullptr;
  errno = 0;
  long v = strtol(text, &end, 10);
  if (end == text || errno != 0) return fallback;
  return v;
}

constexpr const char* kRights = "(c) the TQV developers";
constexpr const char* kAuthor = "the TQV developers";

void banner(const char* program) {
  sd_print_banner(stdout, kRights, "FLTD", "1.1.0", nullptr, "Document Filter Daemon Program", kAuthor, program,
                  "port");
}

// The single-instance lock: its descriptor, or -1 after the tries.
int take_lock(const char* path) {
  int fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return -1;
  for (int attempt = 0;; attempt++) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    if (attempt + 1 >= kLockTries) break;
    sy_sleep_ms(1000);
  }
  close(fd);
  return -1;
}

// Whether descriptor 3 is a lifeline: a pipe (or a socket) the client
// holds the other end of. It is asked before the daemon opens anything of
// its own, which would otherwise take descriptor 3 when it was free (a
// daemon started by hand) and be watched as the lifeline: the lock file
// reads end-of-file at once and the daemon would end as it began.
bool lifeline_open() {
  struct stat st;
  if (fstat(kLifeline, &st) != 0) return false;
  return S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

// true when the lifeline says the client is gone.
bool lifeline_gone() {
  char b[64];
  ssize_t n = read(kLifeline, b, sizeof b);
  return n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
}

struct Daemon {
  char error[DA_ERROR_SIZE] = "";
  char sd_error[SD_ERRBUF_SIZE] = "";
  sd_socket listener;
  sd_socket connection;
  DaRunConfig config;
  bool watch = false;  // descriptor 3 is the lifeline
  int idle_ms = 6000;
  int timeout_ms = TXF_DEFAULT_TIMEOUT_MS;
  bool running = true;
  std::string reply;

  // One connection: the peer check, one request, one reply.
  void serve(int fd) {
    uid_t uid = 0;
    if (sd_peer_uid(sd_error, fd, &uid) != 0 || uid != getuid()) {
      close(fd);
      return;
    }
    connection.socket = fd;
    connection.timeout = timeout_ms;
    int code = 0, length = 0;
    char* body = nullptr;
    if (sd_recv_by_option(sd_error, &connection, &code, &body, &length) != 0) {
      sd_close(sd_error, &connection);
      return;
    }
    error[0] = '\0';
    int status = 0;
    if (code == TXF_STOP) {
      reply = "STOP";
      running = false;
    } else if (code == TXF_PING) {
      reply = "PING";
    } else if (code == TXF_PID) {
      reply = std::to_string(getpid());
    } else {
      // The body lives in the connection's buffer, which the reply reuses.
      std::string request(body, static_cast<size_t>(length));
      status = da_dispatch(config, error, reply, code, request.data(), length);
      if (status != 0) reply = error;
    }
    sd_send_by_option(sd_error, &connection, status, reply.data(), static_cast<int>(reply.size()));
    sd_close(sd_error, &connection);
  }

  int loop() {
    while (running) {
      struct pollfd p[2] = {{listener.socket, POLLIN, 0}, {watch ? kLifeline : -1, POLLIN, 0}};
      int r = poll(p, 2, static_cast<int>((sy_clock_real_us(idle_ms) + 999) / 1000));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;  // the idle time passed
      if (watch && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
        if (lifeline_gone()) break;
      }
      if (p[0].revents & POLLIN) {
        int fd = accept4(listener.socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) serve(fd);
      }
    }
    return 0;
  }
};

}  // namespace

int da_main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "--worker") == 0) return da_worker_main(argv[2]);
  if (argc < 2) {
    banner(argv[0]);
    return -1;
  }
  signal(SIGPIPE, SIG_IGN);
  Daemon d;
  d.watch = lifeline_open();
  if (d.watch) fcntl(kLifeline, F_SETFD, FD_CLOEXEC);
  int positional = 1;
  while (positional < argc && strncmp(argv[positional], "--", 2) != 0) positional++;
  for (int i = positional; i + 1 < argc; i++) {
    if (strcmp(argv[i], "--test-worker") == 0) d.config.test_mode = argv[++i];
    if (strcmp(argv[i], "--test-clock-speed") == 0) sy_clock_set_speed(static_cast<int>(number(argv[++i], 1)));
  }
  long port = number(argv[1], -1);
  long flag = positional > 2 ? number(argv[2], 0) : 0;
  long idle = positional > 3 ? number(argv[3], 6) : 6;
  long timeout = positional > 4 ? number(argv[4], TXF_DEFAULT_TIMEOUT_MS) : TXF_DEFAULT_TIMEOUT_MS;
  if (port < 0 || port > 65535) return -1;
  if (idle < 1 || idle > INT_MAX / 1000) idle = 6;
  if (timeout < 1 || timeout > INT_MAX) timeout = TXF_DEFAULT_TIMEOUT_MS;
  d.idle_ms = static_cast<int>(idle * 1000);
  d.timeout_ms = static_cast<int>(timeout);
  d.config.deadline_ms = txf_deadline_ms(d.timeout_ms);
  if (flag != 0) worker_idle_priority();

  char lock_path[PATH_MAX], socket_path[PATH_MAX];
  if (txf_lock_path(d.sd_error, static_cast<int>(port), lock_path, sizeof lock_path) != 0 ||
      txf_socket_path(d.sd_error, static_cast<int>(port), socket_path, sizeof socket_path) != 0) {
    return -1;
  }
  int lock = take_lock(lock_path);
  if (lock < 0) return -1;
  sd_socket_init(d.sd_error, &d.listener);
  sd_socket_init(d.sd_error, &d.connection);
  sd_option_params params;
  params.check = SD_FRAME_CHECK;
  sd_set_option(d.sd_error, &d.connection, SD_OPTION_PACKET, params);
  if (sd_listen_unix(d.sd_error, &d.listener, socket_path, kBacklog) != 0) {
    close(lock);
    return -1;
  }
  d.loop();
  // The socket file goes while the lock is still held, so that it never
  // removes the socket of a daemon that came after.
  unlink(socket_path);
  sd_socket_release(d.sd_error, &d.connection);
  sd_socket_release(d.sd_error, &d.listener);
  close(lock);
  return 0;
}
