// Pid files of the product's programs, and stopping a program by its pid
// file only.
//
// File "<runtime>/<name>.pid", one line:
//   <pid> <start time> <exe path>\n
// start time: field 22 of /proc/<pid>/stat (clock ticks after boot);
// exe path: /proc/<pid>/exe when the file was written.
//
// Invariants: a process is signalled only when its pid file names it, its
// /proc exe is the installation's program we mean to stop (the path the
// caller gives), its start time is the one recorded and it runs as this
// user (so root, too, stops only its own copy), so a reused pid, another
// user's copy, a decoy of the same name elsewhere and a program whose name
// merely contains ours are never touched. The signal goes through a pidfd opened before the
// check, so the process checked is the process signalled. Stopping is
// orderly first: the caller has asked the program to end; it is given the
// whole wait bound, then SIGTERM, then, after a grace period, SIGKILL, each
// step only for a process still running.
#ifndef PLATFORM_PROC_PROC_PIDFILE_H
#define PLATFORM_PROC_PROC_PIDFILE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

struct PidRecord {
  pid_t pid = 0;
  unsigned long long startTime = 0;
  std::string exe;
};

// The start time and exe of a running process; 0, or -1 when it is gone or
// cannot be read.
int procIdentity(pid_t pid, PidRecord* out);

// Writes the pid file of name for pid (0: this process), replacing the old
// one atomically; 0, or -1 with the reason in err.
int procWritePidFile(char* err, size_t errSize, const char* name, pid_t pid);

// Reads the pid file of name; 0, or -1 when it is missing or malformed.
int procReadPidFile(const char* name, PidRecord* out);

// Removes the pid file of name when it still names this process.
void procRemoveOwnPidFile(const char* name);

// The pid of the running process that the pid file of name names, when it
// is the program exe (a path; a program replaced since its start counts);
// 0 when none such runs.
pid_t procRunningProgram(const char* name, const char* exe);

// One program to stop: its pid file name and its installation path.
struct ProcStopTarget {
  std::string name;
  std::string exe;
};

// A program still running after everything was tried.
struct ProcSurvivor {
  std::string name;
  pid_t pid = 0;
};

// Stops the verified running programs of the targets together: waits up
// to waitMs clock milliseconds for them to end (the caller has sent the
// orderly message), then sends SIGTERM to those still running, waits up to
// graceMs, then SIGKILL and waits graceMs again. Returns the number of
// programs that had to be signalled; stale pid files of ended programs are
// removed; those still running at the end go into *survivors when given.
int procStopPrograms(const std::vector<ProcStopTarget>& targets, int64_t waitMs, int64_t graceMs,
                     std::vector<ProcSurvivor>* survivors = nullptr);

// Waits up to waitMs clock milliseconds for the verified running programs
// of the targets to end, signalling none; true when none runs any more.
bool procWaitPrograms(const std::vector<ProcStopTarget>& targets, int64_t waitMs);

#endif
