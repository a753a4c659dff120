// Program spawning.
#include "src-ts/ts-fork.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "src-ts/ts-wsp-env.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "sys/sy-spawn.h"

void fork_controller_init(C_FORK_CONTROLLER* c) {
  c->attached = 0;
  c->busy = 0;
  c->request_fd = -1;
  c->reply_fd = -1;
}

namespace {

int spawn_failure(char* msg, int err) {
  switch (err) {
    case ENOENT:
      return sy_msg(msg, "Spawn: file or path is not found.");
    case E2BIG:
      return sy_msg(msg, "Spawn: argument list exceeds 1024 bytes.");
    case ENOEXEC:
      return sy_msg(msg, "Spawn: specified file is not executable or has invalid executable-file format.");
    case ENOMEM:
      return sy_msg(msg, "Spawn: not enough memory is available to execute new process.");
    case EINVAL:
      return sy_msg(msg, "Spawn: mode argument is invalid.");
    default:
      return sy_msg(msg, "Spawn: error %d.", err);
  }
}

// The program's argument list under the blank and empty rules, built on a
// copy (the caller's strings may be literals or shared).
struct SpawnArguments {
  std::vector<std::string> args;
  std::vector<char*> list;
  SpawnArguments(const char* path, char* const argv[]) {
    if (argv) {
      for (int i = 0; argv[i]; i++) {
        std::string a = argv[i];
        if (a.empty()) {
          a = "(nil)";
        } else {
          for (char& ch : a)
            if (ch == ' ') ch = 1;
        }
        args.push_back(std::move(a));
      }
    }
    if (args.empty()) args.emplace_back(path);
    list.reserve(args.size() + 1);
    for (std::string& a : args) list.push_back(a.data());
    list.push_back(nullptr);
  }
};

// A program killed by a signal counts as an abnormal exit of 128 + the
// signal, as a shell would show it.
int exit_code_of(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int wait_blocking(pid_t pid, int* status) {
  while (waitpid(pid, status, 0) < 0)
    if (errno != EINTR) return -1;
  return 0;
}

// Waits for pid until the engine clock reaches deadline_ms: 1 when it
// ended (its status in *status), 0 when the time ran out, -1 on a wait
// failure. A pidfd makes the wait wake at the end itself; without one the
// wait polls.
int wait_until(pid_t pid, int pidfd, int64_t deadline_ms, int* status) {
  for (;;) {
    pid_t r = waitpid(pid, status, WNOHANG);
    if (r == pid) return 1;
    if (r < 0 && errno != EINTR) return -1;
    int64_t left = deadline_ms - sy_clock_ms();
    if (left <= 0) return 0;
    int64_t slice = left < 1000 ? left : 1000;
    if (pidfd >= 0) {
      struct pollfd p = {pidfd, POLLIN, 0};
      int64_t us = sy_clock_real_us(slice);
      poll(&p, 1, (int)((us + 999) / 1000));
    } else {
      sy_sleep_ms(slice < 20 ? slice : 20);
    }
  }
}

void close_quietly(int fd) {
  if (fd >= 0) close(fd);
}

// A pipe whose read end (above the standard descriptors and fd 3, so that
// the child's dup2 onto 3 moves it) holds the whole secret and whose write
// end is closed: the child reads the secret and then the end, and never
// blocks the engine. -1 when the secret does not fit into the pipe.
int secret_pipe(const char* secret) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  size_t n = strlen(secret);
  size_t done = 0;
  while (done < n) {
    ssize_t k = write(fds[1], secret + done, n - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    done += (size_t)k;
  }
  close(fds[1]);
  int read_end = fcntl(fds[0], F_DUPFD_CLOEXEC, 10);
  close(fds[0]);
  if (done < n || read_end < 0) {
    close_quietly(read_end);
    return -1;
  }
  // The child reads it blocking.
  fcntl(read_end, F_SETFL, 0);
  return read_end;
}

}  // namespace

int fork_spawn_checked(char* msg, const char* path, char* const argv[]) {
  if (!msg) msg = wsp_default_message();
  if (!path || !path[0]) return spawn_failure(msg, ENOENT);
  SpawnArguments a(path, argv);
  pid_t pid;
  int rc = sy_spawn(&pid, path, a.list.data(), nullptr, nullptr);
  if (rc != 0) return spawn_failure(msg, rc);
  int status = 0;
  if (wait_blocking(pid, &status) < 0) return spawn_failure(msg, errno);
  int code = exit_code_of(status);
  if (code != 0) return sy_msg(msg, "Spawn: abnormal exit (%08X).", (unsigned)code);
  return 0;
}

int ts_spawnv2(char* msg, const char* path, char* const argv[], const char* secret, int limit_s, int* exit_status) {
  if (!msg) msg = wsp_default_message();
  int ignored = 0;
  if (!exit_status) exit_status = &ignored;
  *exit_status = -1;
  if (!path || !path[0]) return spawn_failure(msg, ENOENT);
  if (secret && strlen(secret) > TS_SPAWN_SECRET_MAX) return sy_msg(msg, "Spawn: secret too long.");
  SpawnArguments a(path, argv);
  int secret_fd = -1;
  if (secret && (secret_fd = secret_pipe(secret)) < 0) return sy_msg(msg, "Spawn: cannot pass the secret.");

  // Standard streams on /dev/null, the secret's pipe as 3, nothing else
  // open. The program starts with the default dispositions of the signals
  // that stop it and an empty mask, whatever the engine's threads block.
  const T_SPAWN_FD fds[] = {{0, SY_SPAWN_DEVNULL}, {1, SY_SPAWN_DEVNULL}, {2, SY_SPAWN_DEVNULL}, {3, secret_fd}};
  sigset_t stop;
  sigemptyset(&stop);
  for (int s : {SIGTERM, SIGINT, SIGPIPE, SIGHUP}) sigaddset(&stop, s);
  const T_SPAWN_PLAN plan = {fds, secret_fd >= 0 ? 4 : 3, secret_fd >= 0 ? 4 : 3, nullptr, false, true, &stop};
  pid_t pid;
  int rc = sy_spawn(&pid, path, a.list.data(), nullptr, &plan);
  close_quietly(secret_fd);
  if (rc != 0) return spawn_failure(msg, rc);

  int status = 0;
  if (limit_s <= 0) {
    if (wait_blocking(pid, &status) < 0) return spawn_failure(msg, errno);
  } else {
    int pidfd = (int)syscall(SYS_pidfd_open, pid, 0);
    int64_t deadline = sy_clock_ms() + (int64_t)limit_s * 1000;
    int r = wait_until(pid, pidfd, deadline, &status);
    if (r == 0) {
      // Only this run's own process is stopped: politely first, then for
      // good; it is reaped either way, so no zombie stays behind.
      kill(pid, SIGTERM);
      if (wait_until(pid, pidfd, sy_clock_ms() + (int64_t)TS_SPAWN_KILL_GRACE_S * 1000, &status) == 0) {
        kill(pid, SIGKILL);
        wait_blocking(pid, &status);
      }
      close_quietly(pidfd);
      return sy_msg(msg, "Spawn: time limit of %d s passed.", limit_s);
    }
    close_quietly(pidfd);
    if (r < 0) return spawn_failure(msg, errno);
  }
  int code = exit_code_of(status);
  *exit_status = code;
  if (code != 0) return sy_msg(msg, "Spawn: abnormal exit (%08X).", (unsigned)code);
  return 0;
}

int fork_spawnv(char* msg, const char* path, char* const argv[]) { return fork_spawn_checked(msg, path, argv); }

int fork_spawnv_direct(char* msg, const char* path, char* const argv[]) {
  return fork_spawn_checked(msg, path, argv);
}

int ts_spawnv(char* msg, const char* path, char* const argv[]) { return fork_spawnv(msg, path, argv); }
