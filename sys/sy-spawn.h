// Starting a program with a descriptor plan.
//
// Every program the system starts is started here, with posix_spawn and an
// argument vector, never through a shell. The plan says what each of the
// child's descriptors becomes: one of ours (a pipe end, a socket, a log
// file) duplicated onto it, or /dev/null; and from which number up every
// other descriptor is closed, so that no socket, volume descriptor or file
// lock of ours leaks into the child. The steps are taken in the order the
// plan lists them, before the program starts.
//
// The caller owns every descriptor it names; nothing of ours is closed or
// changed. Messages stay with the callers, which word a failure their own
// way: the start returns the error number.
#ifndef SYS_SY_SPAWN_H
#define SYS_SY_SPAWN_H

#include <signal.h>
#include <sys/types.h>

// The from of a descriptor opened on /dev/null: read-only as descriptor 0,
// write-only as any other.
#define SY_SPAWN_DEVNULL (-1)
// The close_from of a plan that closes nothing.
#define SY_SPAWN_KEEP_ALL (-1)

// One of the child's descriptors: child becomes a duplicate of our
// descriptor from, or /dev/null.
struct T_SPAWN_FD {
  int child;
  int from;
};

struct T_SPAWN_PLAN {
  const T_SPAWN_FD* fds;  // taken in this order; may be null when n_fds is 0
  int n_fds;
  int close_from;         // every descriptor from this number up is closed; SY_SPAWN_KEEP_ALL
  const char* cwd;        // the folder the child runs in; null keeps ours
  bool search_path;       // the file is looked up on PATH (as execvp does)
  // The child starts with no blocked signal and the signals of
  // default_set (null: every signal) at their default action, whatever
  // this process set for itself (a server that ignores SIGPIPE would pass
  // that on to a program expecting to die of it).
  bool default_signals;
  const sigset_t* default_set;
};

// Starts file with the null-ended argv and envp (null: this process's
// environment) as the plan says (null: no plan, the child inherits what
// posix_spawn passes on). 0 with *pid, or the error number of the set-up or
// of the start.
int sy_spawn(pid_t* pid, const char* file, char* const argv[], char* const envp[], const T_SPAWN_PLAN* plan);

#endif
