/*
 * Turns a descriptor plan into posix_spawn file actions and attributes and starts the program with
 * them. Without a plan the start goes straight to posix_spawn. With one, both objects are built in
 * a local SpawnSetup, the first set-up error is returned before anything starts, and the
 * destructor releases whatever was initialised.
 */
#include "sys/sy-spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

extern char** environ;

namespace {

// The spawn's file actions and attributes, given back on every path.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  bool actions_made = false, attr_made = false;
  ~SpawnSetup() {
    if (actions_made) posix_spawn_file_actions_destroy(&actions);
    if (attr_made) posix_spawnattr_destroy(&attr);
  }

  int make_actions(const T_SPAWN_PLAN& plan) {
    int rc = posix_spawn_file_actions_init(&actions);
    if (rc != 0) return rc;
    actions_made = true;
    // A later entry sees the result of an earlier one: with 1 from 5 and then 2 from 1, both
    // become duplicates of our 5.
    for (int i = 0; i < plan.n_fds; i++) {
      const T_SPAWN_FD& fd = plan.fds[i];
      rc = fd.from == SY_SPAWN_DEVNULL
               ? posix_spawn_file_actions_addopen(&actions, fd.child, "/dev/null",
                                                  fd.child == 0 ? O_RDONLY : O_WRONLY, 0)
               : posix_spawn_file_actions_adddup2(&actions, fd.from, fd.child);
      if (rc != 0) return rc;
    }
    // Must follow the duplications, whose sources may lie at or above close_from; a child number
    // in that range would be closed again here.
    if (plan.close_from >= 0 && (rc = posix_spawn_file_actions_addclosefrom_np(&actions, plan.close_from)) != 0)
      return rc;
    if (plan.cwd != nullptr && (rc = posix_spawn_file_actions_addchdir_np(&actions, plan.cwd)) != 0) return rc;
    return 0;
  }

  int make_attr(const sigset_t* defaults) {
    int rc = posix_spawnattr_init(&attr);
    if (rc != 0) return rc;
    attr_made = true;
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    if ((rc = posix_spawnattr_setsigmask(&attr, &none)) != 0 ||
        (rc = posix_spawnattr_setsigdefault(&attr, defaults != nullptr ? defaults : &all)) != 0)
      return rc;
    // The mask and the default set are ignored unless their flags are set.
    return posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  }
};

}  // namespace

int sy_spawn(pid_t* pid, const char* file, char* const argv[], char* const envp[], const T_SPAWN_PLAN* plan) {
  char* const* env = envp != nullptr ? envp : environ;
  if (plan == nullptr) return posix_spawn(pid, file, nullptr, nullptr, argv, env);
  SpawnSetup setup;
  int rc = setup.make_actions(*plan);
  if (rc == 0 && plan->default_signals) rc = setup.make_attr(plan->default_set);
  if (rc != 0) return rc;
  // attr is initialised only by make_attr, so without default_signals null goes to the start.
  const posix_spawnattr_t* attr = plan->default_signals ? &setup.attr : nullptr;
  return plan->search_path ? posix_spawnp(pid, file, &setup.actions, attr, argv, env)
                           : posix_spawn(pid, file, &setup.actions, attr, argv, env);
}
