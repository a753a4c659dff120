// Starting programs and waiting for processes.
//
// A program is started with posix_spawn from an argument vector, never
// through a shell, so an argument with blanks, quotes or shell signs stays
// one argument. The child gets no descriptor of ours beyond 0-2 (no socket,
// volume descriptor or flock leaks into it). A process is waited for
// through a pidfd, which names that one process even after its pid is
// reused; children of ours are reaped.
#ifndef PLATFORM_PROC_PROC_SPAWN_H
#define PLATFORM_PROC_PROC_SPAWN_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct ProcSpawnOptions {
  const char* cwd = nullptr;  // folder to run in; null keeps ours
  bool searchPath = false;    // argv[0] is looked up on PATH
  bool quiet = true;          // 0-2 on /dev/null; else inherited
  // Descriptors of ours that become the child's 0, 1 and 2 (-1: as quiet
  // says).
  int stdinFd = -1;
  int stdoutFd = -1;
  int stderrFd = -1;
  // The child's environment ("NAME=value" texts, null-ended); null: ours.
  char* const* envp = nullptr;
};

// Starts argv[0] with the arguments; 0 with *pid, or the error number with
// "cannot create a child process, error code is %d" in err.
int procSpawn(char* err, size_t errSize, const std::vector<std::string>& argv,
              const ProcSpawnOptions& options, pid_t* pid);

// Waits at most limitMs clock milliseconds for the process to end: 1 when
// it ended (a child of ours is reaped, *status its wait status when
// wanted), 0 when it still runs, -1 when it cannot be watched (gone
// before, or not ours to see).
int procWaitExit(pid_t pid, int64_t limitMs, int* status);

#endif
