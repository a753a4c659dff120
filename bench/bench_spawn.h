// Starting a program a benchmark compares with, quietly: the standard
// descriptors named go to /dev/null, and everything else (the other
// descriptors, the signal mask and dispositions) is inherited as a plain
// posix_spawn passes it, so that the program runs as it would from a shell.
// A name without a slash is looked up on PATH.
#ifndef BENCH_BENCH_SPAWN_H
#define BENCH_BENCH_SPAWN_H

#include <sys/types.h>

#include <initializer_list>
#include <vector>

#include "sys/sy-spawn.h"

// 0 with *pid, or the error number of the start. envp null: ours.
inline int bench_spawn_quiet(pid_t* pid, const char* file, char* const argv[], std::initializer_list<int> quiet,
                             char* const envp[] = nullptr) {
  std::vector<T_SPAWN_FD> fds;
  for (int fd : quiet) fds.push_back({fd, SY_SPAWN_DEVNULL});
  T_SPAWN_PLAN plan = {};
  plan.fds = fds.data();
  plan.n_fds = static_cast<int>(fds.size());
  plan.close_from = SY_SPAWN_KEEP_ALL;
  plan.search_path = true;
  return sy_spawn(pid, file, argv, envp, &plan);
}

#endif
