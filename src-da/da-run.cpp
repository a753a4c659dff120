#include "src-da/da-run.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "src-da/cv-charset.h"
#include "src-da/cv-doc.h"
#include "src-da/cv-error.h"
#include "src-da/da-worker.h"
#include "sys/sy-clock.h"

namespace {

struct Pipe {
  int r = -1, w = -1;
  bool open() { return pipe2(&r, O_CLOEXEC) == 0; }
  void close_read() {
    if (r >= 0) close(r);
    r = -1;
  }
  void close_write() {
    if (w >= 0) close(w);
    w = -1;
  }
  ~Pipe() {
    close_read();
    close_write();
  }
};

// The worker is a fork of the daemon, which is single-threaded and has
// every converter library loaded already: a start costs a copy of a small
// address space, not a program load. The child keeps nothing of the
// daemon's: its descriptors are the worker's four, its environment is
// empty, and it ends with _exit, running none of the daemon's exit work.
pid_t spawn(const char* kind, int input, int result, int status) {
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid != 0) return pid;
  // A worker never outlives the process that waits for it: a serving
  // process killed with its daemon takes its conversion with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(127);
  int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (dup2(input, 0) < 0 || dup2(result, 1) < 0 || dup2(null, 2) < 0 || dup2(status, 3) < 0) _exit(127);
  close_range(4, ~0U, 0);
  clearenv();
  _exit(da_worker_main(kind));
}

int reap(pid_t pid) {
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return 0;
  }
  return st;
}

}  // namespace

int da_run_worker(const DaRunConfig& c, const char* kind, int input_fd, std::string& out, int* signal_out) {
  out.clear();
  if (signal_out != nullptr) *signal_out = 0;
  // The pipes must not land on 0-3, where the worker's own ends go; the
  // daemon's own 0-3 are taken (stdio on /dev/null, the lifeline), and a
  // descriptor that is free there is filled first.
  Pipe result, status;
  if (!result.open() || !status.open()) return CV_WORKER_FAILED;
  if (c.test_mode != nullptr) kind = c.test_mode;
  pid_t pid = spawn(kind, input_fd, result.w, status.w);
  if (pid < 0) return CV_WORKER_FAILED;
  result.close_write();
  status.close_write();

  unsigned char code_bytes[4];
  size_t code_got = 0;
  bool cut = false, late = false;
  int64_t deadline = sy_clock_ms() + c.deadline_ms;
  char buf[65536];
  while (result.r >= 0 || status.r >= 0) {
    int64_t left = deadline - sy_clock_ms();
    if (left <= 0) {
      late = true;
      break;
    }
    struct pollfd p[2] = {{result.r, POLLIN, 0}, {status.r, POLLIN, 0}};
    int64_t wait_us = sy_clock_real_us(left);
    int r = poll(p, 2, static_cast<int>((wait_us + 999) / 1000));
    if (r < 0 && errno != EINTR) break;
    if (r <= 0) continue;
    if (result.r >= 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = read(result.r, buf, sizeof buf);
      if (n > 0) {
        size_t room = CV_OUTPUT_MAX - out.size();
        out.append(buf, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
        if (static_cast<size_t>(n) > room) {
          cut = true;
          break;
        }
      } else if (n == 0 || errno != EINTR) {
        result.close_read();
      }
    }
    if (status.r >= 0 && (p[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t n = read(status.r, code_bytes + code_got, code_got < 4 ? 4 - code_got : 0);
      if (n > 0) {
        code_got += static_cast<size_t>(n);
      } else if (n == 0 || errno != EINTR || code_got >= 4) {
        status.close_read();
      }
    }
  }
  if (late || cut) kill(pid, SIGKILL);
  int st = reap(pid);
  if (cut) {
    out.resize(cv_cp949_cut(out.data(), out.size(), CV_OUTPUT_MAX));
    return CV_OK;
  }
  int code;
  if (late) {
    code = CV_TIME_LIMIT;
  } else if (WIFSIGNALED(st)) {
    int sig = WTERMSIG(st);
    code = sig == SIGXCPU ? CV_CPU_LIMIT : CV_CRASHED;
    if (signal_out != nullptr) *signal_out = sig;
  } else if (code_got == 4) {
    code = code_bytes[0] | (code_bytes[1] << 8) | (code_bytes[2] << 16) | (code_bytes[3] << 24);
  } else {
    code = CV_WORKER_FAILED;
  }
  if (code != CV_OK) out.clear();
  return code;
}
