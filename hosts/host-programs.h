// Starting, stopping and watching the product's programs, shared by the
// launcher, the indexer host and tqvctl.
//
// Invariants: a product program is started from the installation folder
// with the launch token as its one argument, and its pid file is written
// at once by the starter, so it can later be stopped through a verified
// record only (platform/proc). A program whose instance lock is held is
// not started again, and the record of the running copy is kept. SIGTERM and SIGINT reach a program as a
// message on its window loop, never as an abrupt end, and its children
// are reaped there.
#ifndef HOSTS_HOST_PROGRAMS_H
#define HOSTS_HOST_PROGRAMS_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

class IpcWindow;

// "<folder>/<program>".
std::string programPath(const std::string& folder, const char* program);

// Starts the program with the launch token in folder and writes its pid
// file; 0 or -1. 0 also when the program runs already (its instance lock
// is held): nothing is started, and the pid file names the running copy.
int startProductProgram(const std::string& folder, const char* program);

// Stops the programs of folder through their verified pid files: each is
// given waitMs to end on its own, then SIGTERM, then SIGKILL.
void stopProductPrograms(const std::string& folder, const std::vector<std::string>& programs,
                         int64_t waitMs, int64_t graceMs);

// The installation root a program belongs to, from the folder it runs
// from: the parent of that folder when it is a "bin" folder (the layout an
// installation has), else "" (a build tree: the environment decides).
std::string installRootOfFolder(const std::string& programFolder);

// Makes the registry of this process the installation's that the running
// program lives in, unless TQV_ROOT names one: a program started by its
// path from a shell that never set TQV_ROOT still reaches its own
// installation. Nothing changes for a program outside a "bin" folder.
void useOwnInstallation();

// Opens a web address or a file with the desktop's opener (xdg-open, or
// TQV_OPENER where a test names a stand-in); 0 or -1, and its pid in *pid
// when asked. The caller reaps it (the launcher does on its signal loop).
int openForUser(const std::string& target, int* pid = nullptr);

// An update's apply that was cut off leaves its journal in the update
// folder beside the program folder. When that journal exists, runs
// "<appPath>/updapply --recover" and waits up to waitMs clock milliseconds
// for it: 1 when it ran and ended with 0, 0 when there was no journal, -1
// when it failed, could not start or did not end in time.
int recoverCutOffUpdate(const std::string& appPath, int64_t waitMs);

// Test seam of the programs: TQV_CLOCK_SPEED (1 .. 1000) compresses every
// timed wait of the program (sys/sy-clock.h), so a test of the programs
// together runs their watchdog and shutdown bounds quickly.
void applyClockSpeedFromEnvironment();

// Blocks SIGTERM, SIGINT and SIGCHLD and serves them on the loop: onTerm
// for the first two, reaping for the last. The descriptor, or -1.
int watchProgramSignals(IpcWindow* window, std::function<void()> onTerm);

#endif
