#include "platform/proc/proc-spawn.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sys/sy-clock.h"

extern char** environ;

int procSpawn(char* err, size_t errSize, const std::vector<std::string>& argv,
              const ProcSpawnOptions& options, pid_t* pid) {
  if (argv.empty() || argv[0].empty()) {
    snprintf(err, errSize, "cannot create a child process, error code is %d", EINVAL);
    return EINVAL;
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const int given[3] = {options.stdinFd, options.stdoutFd, options.stderrFd};
  for (int fd = 0; fd < 3; ++fd) {
    if (given[fd] >= 0)
      posix_spawn_file_actions_adddup2(&fa, given[fd], fd);
    else if (options.quiet)
      posix_spawn_file_actions_addopen(&fa, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  }
  posix_spawn_file_actions_addclosefrom_np(&fa, 3);
  if (options.cwd) posix_spawn_file_actions_addchdir_np(&fa, options.cwd);
  // The child starts with the default dispositions and no blocked signal,
  // whatever this process set for itself.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  char* const* env = options.envp != nullptr ? options.envp : environ;
  int rc = options.searchPath ? posix_spawnp(pid, args[0], &fa, &attr, args.data(), env)
                              : posix_spawn(pid, args[0], &fa, &attr, args.data(), env);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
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
  if (status) *status = r == pid ? st : 0;
  return 1;
}
