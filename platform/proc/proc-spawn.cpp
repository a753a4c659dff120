/*
 * Starts a child process from an argument vector and waits for a process within a time limit. The
 * two halves meet only in the pid: procSpawn stores it, and procWaitExit takes it, watches the
 * process and collects its exit status once it has ended.
 */
#include "platform/proc/proc-spawn.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sys/sy-clock.h"
#include "sys/sy-spawn.h"

int procSpawn(char* err, size_t errSize, const std::vector<std::string>& argv,
              const ProcSpawnOptions& options, pid_t* pid) {
  if (argv.empty() || argv[0].empty()) {
    snprintf(err, errSize, "cannot create a child process, error code is %d", EINVAL);
    return EINVAL;
  }
  // These pointers borrow the strings of argv, which must stay unchanged until sy_spawn returns.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  // 0-2 as given or on /dev/null when quiet, nothing of ours past them; the
  // child starts with the default dispositions and no blocked signal,
  // whatever this process set for itself.
  const int given[3] = {options.stdinFd, options.stdoutFd, options.stderrFd};
  T_SPAWN_FD fds[3];
  int n = 0;
  for (int fd = 0; fd < 3; ++fd) {
    if (given[fd] >= 0)
      fds[n++] = {fd, given[fd]};
    else if (options.quiet)
      fds[n++] = {fd, SY_SPAWN_DEVNULL};
  }
  const T_SPAWN_PLAN plan = {fds, n, 3, options.cwd, options.searchPath, true, nullptr};
  int rc = sy_spawn(pid, args[0], args.data(), options.envp, &plan);
  if (rc != 0) {
    snprintf(err, errSize, "cannot create a child process, error code is %d", rc);
    return rc;
  }
  return 0;
}

int procWaitExit(pid_t pid, int64_t limitMs, int* status) {
  int pfd = (int)syscall(SYS_pidfd_open, pid, 0);
  if (pfd < 0) return -1;
  int64_t deadline = sy_clock_ms() + limitMs;
  bool ended = false;
  for (;;) {
    // Worked out afresh on each turn, so an interrupted poll does not stretch the limit. With
    // nothing left, poll still looks once, so a process that has already ended answers 1 even for
    // a limit of 0.
    int64_t left = deadline - sy_clock_ms();
    struct pollfd p = {pfd, POLLIN, 0};
    int r = poll(&p, 1, left <= 0 ? 0 : (int)(sy_clock_real_us(left) / 1000 + 1));
    if (r > 0) {
      ended = true;
      break;
    }
    if ((r < 0 && errno != EINTR) || left <= 0) break;
  }
  close(pfd);
  if (!ended) return 0;
  int st = 0;
  pid_t r;
  do r = waitpid(pid, &st, 0);
  while (r < 0 && errno == EINTR);
  // For a process that is not our child waitpid fails, and the status is given as 0.
  if (status) *status = r == pid ? st : 0;
  return 1;
}
