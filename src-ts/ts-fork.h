// Running outside programs: text filters and decoders of the data folder
// and programs the host names. A run starts the program with posix_spawn
// and an argument vector (never through a shell), waits for it and turns
// every failure into one "Spawn: " message.
//
// Argument rules the programs rely on: every blank inside an argument
// reaches the program as the byte 1, and an empty argument as "(nil)". The
// rules are applied to a copy; the caller's strings are never changed, so
// callers may pass literals or strings shared with other threads.
//
// The fork controller could hand runs to a separate spawning process over
// pipes; in this system it stays detached and every run is started by the
// calling thread.
#ifndef SRC_TS_TS_FORK_H
#define SRC_TS_TS_FORK_H

#include <stdint.h>

#include "src-ts/hwzl.h"

struct C_FORK_CONTROLLER {
  uint8_t attached;  // always 0 here
  uint8_t busy;
  int request_fd;  // -1 while detached
  int reply_fd;
};

// A detached controller with no pipes.
void fork_controller_init(C_FORK_CONTROLLER* c);

// Runs path with the argument list (null-terminated; the first element is
// the name the program sees; a null list gives just the path) and waits:
// 0 when it ran and exited with 0 (msg untouched), else -1 with the text in
// msg (null: the workspace's default buffer).
int fork_spawn_checked(char* msg, const char* path, char* const argv[]);
int fork_spawnv(char* msg, const char* path, char* const argv[]);
// The same for the program runners of the kernel (bop_run_program_output).
int fork_spawnv_direct(char* msg, const char* path, char* const argv[]);

#endif
