#include "indexer/iz-process.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sys/sy-clock.h"

extern char** environ;

namespace {

constexpr int kErrSize = 256;

int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int reap(pid_t pid, int* status) {
  pid_t r;
  do r = waitpid(pid, status, 0);
  while (r < 0 && errno == EINTR);
  return r == pid ? 0 : 1;
}

}  // namespace

int spawnChild(char* err, const std::vector<std::string>& argv, pid_t* pid) {
  if (argv.empty()) {
    snprintf(err, kErrSize, "cannot create a child process, error code is %d", EINVAL);
    return 1;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  for (int fd = 0; fd < 3; ++fd)
    posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  int rc = posix_spawnp(pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    snprintf(err, kErrSize, "cannot create a child process, error code is %d", rc);
    return 1;
  }
  return 0;
}

int waitChild(char* err, pid_t pid, int64_t limitMs, int* exitCode) {
  int status = 0;
  int pfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (pfd < 0) {
    snprintf(err, kErrSize, "cannot wait for a child process, error code is %d", errno);
    kill(pid, SIGKILL);
    reap(pid, &status);
    *exitCode = -1;
    return 1;
  }
  int64_t deadline = sy_clock_ms() + limitMs;
  bool ended = false;
  for (;;) {
    int64_t left = deadline - sy_clock_ms();
    if (left <= 0) break;
    int64_t us = sy_clock_real_us(left);
    int ms = static_cast<int>(us / 1000 + 1);
    struct pollfd p = {pfd, POLLIN, 0};
    int r = poll(&p, 1, ms);
    if (r > 0) {
      ended = true;
      break;
    }
    if (r < 0 && errno != EINTR) break;
  }
  close(pfd);
  if (!ended) kill(pid, SIGKILL);
  if (reap(pid, &status) != 0) {
    snprintf(err, kErrSize, "cannot wait for a child process, error code is %d", errno);
    *exitCode = -1;
    return 1;
  }
  *exitCode = ended ? exitCodeOf(status) : -1;
  return 0;
}

int createChildProcess(char* err, const std::vector<std::string>& argv, int* exitCode) {
  pid_t pid;
  if (spawnChild(err, argv, &pid) != 0) return 1;
  return waitChild(err, pid, kChildLimitMs, exitCode);
}

int runItemHelper(char* err, const std::vector<std::string>& argv) {
  int code = 0;
  return createChildProcess(err, argv, &code);
}
