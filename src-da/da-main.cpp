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
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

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
constexpr int kMaxWorkers = 16;
// The serving processes' notes to their daemon: a connection served (the
// daemon's idle time starts again), STOP asked for.
constexpr char kNoteServed = 'a';
constexpr char kNoteStop = 'S';
// How often the daemon looks for serving processes that ended.
constexpr int kSuperviseMs = 200;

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
  char sd_error[WS_ERRBUF_SIZE] = "";
  sd_socket listener;
  sd_socket connection;
  DaRunConfig config;
  bool watch = false;  // descriptor 3 is the lifeline
  int idle_ms = 6000;
  int timeout_ms = TXF_DEFAULT_TIMEOUT_MS;
  bool running = true;
  std::string reply;
  // In a serving process of a daemon with several: the write end of the
  // notes to the daemon, and the daemon's pid (the one PID answers).
  int notes = -1;
  pid_t daemon_pid = 0;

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
      reply = std::to_string(daemon_pid != 0 ? daemon_pid : getpid());
    } else {
      // The body lives in the connection's buffer, which the reply reuses.
      std::string request(body, static_cast<size_t>(length));
      status = da_dispatch(config, error, reply, code, request.data(), length);
      if (status != 0) reply = error;
    }
    sd_send_by_option(sd_error, &connection, status, reply.data(), static_cast<int>(reply.size()));
    sd_close(sd_error, &connection);
    note(running ? kNoteServed : kNoteStop);
  }

  void note(char what) {
    if (notes < 0) return;
    while (write(notes, &what, 1) < 0 && errno == EINTR) {
    }
  }

  // A serving process: connections until the daemon ends it (it dies with
  // the daemon, whatever ends that) or a STOP, which it passes on.
  int serve_forever() {
    while (running) {
      struct pollfd p = {listener.socket, POLLIN, 0};
      int r = poll(&p, 1, -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) break;
      if (p.revents & POLLIN) {
        int fd = accept4(listener.socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) serve(fd);
      }
    }
    return 0;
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

// The daemon with several serving processes: each a fork that accepts on
// the one listening socket, so that as many documents are converted at
// once. A serving process holds no lock of the daemon's (the instance lock
// is the daemon's alone, and must go when the daemon goes) and is killed by
// the system when the daemon ends, however it ends, so none is ever left
// serving a port that a new daemon then cannot take. The daemon itself
// serves nothing: it keeps the count of serving processes (one that ends
// is replaced), watches the lifeline and its idle time, and ends them all
// at a STOP one of them passes on.
struct Supervisor {
  Daemon& d;
  int lock;
  int workers;
  int notes[2] = {-1, -1};
  std::vector<pid_t> serving;

  pid_t start_one() {
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid != 0) return pid;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(0);
    close(lock);
    close(notes[0]);
    if (d.watch) close(kLifeline);
    d.notes = notes[1];
    d.daemon_pid = parent;
    _exit(d.serve_forever());
  }

  void end_all() {
    for (pid_t pid : serving) kill(pid, SIGKILL);
    for (pid_t pid : serving)
      while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    serving.clear();
  }

  // Serving processes that ended are reaped and replaced.
  void keep_count() {
    for (pid_t& pid : serving) {
      pid_t r = waitpid(pid, nullptr, WNOHANG);
      if (r == pid || (r < 0 && errno == ECHILD)) {
        pid = start_one();
        if (pid < 0) pid = 0;
      } else if (pid == 0) {
        pid = start_one();
        if (pid < 0) pid = 0;
      }
    }
  }

  int run() {
    if (pipe2(notes, O_CLOEXEC) != 0) return -1;
    serving.assign(static_cast<size_t>(workers), 0);
    keep_count();
    close(notes[1]);
    notes[1] = -1;
    int64_t idle_end = sy_clock_ms() + d.idle_ms;
    bool stop = false;
    while (!stop) {
      int64_t left = idle_end - sy_clock_ms();
      if (left <= 0) break;
      int wait_ms = static_cast<int>((sy_clock_real_us(std::min<int64_t>(left, kSuperviseMs)) + 999) / 1000);
      struct pollfd p[2] = {{notes[0], POLLIN, 0}, {d.watch ? kLifeline : -1, POLLIN, 0}};
      int r = poll(p, 2, wait_ms);
      if (r < 0 && errno != EINTR) break;
      if (r > 0 && d.watch && (p[1].revents & (POLLIN | POLLHUP | POLLERR)) && lifeline_gone()) break;
      if (r > 0 && (p[0].revents & POLLIN)) {
        char b[64];
        ssize_t n = read(notes[0], b, sizeof b);
        for (ssize_t i = 0; i < n; i++) {
          if (b[i] == kNoteStop) stop = true;
        }
        if (n > 0) idle_end = sy_clock_ms() + d.idle_ms;
      }
      keep_count();
    }
    end_all();
    close(notes[0]);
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
  long workers = 1;
  for (int i = positional; i + 1 < argc; i++) {
    if (strcmp(argv[i], "--workers") == 0) workers = number(argv[++i], 1);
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
  if (workers < 1) workers = 1;
  if (workers > kMaxWorkers) workers = kMaxWorkers;
  if (workers == 1) {
    d.loop();
  } else {
    Supervisor sup{d, lock, static_cast<int>(workers), {-1, -1}, {}};
    sup.run();
  }
  // The socket file goes while the lock is still held, so that it never
  // removes the socket of a daemon that came after.
  unlink(socket_path);
  sd_socket_release(d.sd_error, &d.connection);
  sd_socket_release(d.sd_error, &d.listener);
  close(lock);
  return 0;
}
