// Child programs of the indexing engine, on the process helpers of
// platform/proc.
//
// A child is started with posix_spawn from an argument vector (a path with
// blanks or quotes stays one argument), with stdin, stdout and stderr on
// /dev/null and every other descriptor closed, so that no volume descriptor
// or flock of the engine is inherited. Only children this process started
// are ever stopped, by the pid kept at spawn, and every one is reaped; a
// program of the product that this process did not start is stopped only
// through its pid file, never by its name.
#ifndef INDEXER_IZ_PROCESS_H
#define INDEXER_IZ_PROCESS_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

// Starts argv[0] (searched on PATH) with the arguments; 0 with *pid, or 1
// with "cannot create a child process, error code is %d" in err.
int spawnChild(char* err, const std::vector<std::string>& argv, pid_t* pid);

// Waits for the child at most limitMs clock milliseconds; one still running
// then is killed and reaped, and *exitCode is -1. Otherwise *exitCode is its
// exit status (-1 when a signal ended it). 0, or 1 when it cannot be waited.
int waitChild(char* err, pid_t pid, int64_t limitMs, int* exitCode);

// The limit of createChildProcess.
constexpr int64_t kChildLimitMs = 64000;

// spawnChild and waitChild with the 64 s limit; 0 or 1.
int createChildProcess(char* err, const std::vector<std::string>& argv, int* exitCode);

// Runs the item program (xdg-open PATH, xdg-email --attach PATH ...): 0 or 1;
// its exit code is not used.
int runItemHelper(char* err, const std::vector<std::string>& argv);

// The design's item program mao.tqv does not exist on this platform (items
// open through runItemHelper): 1 with a text saying so.
int runMaoHelper(char* err, const char* arguments);

// Stops the product's program that the pid file `name` names, only when it
// runs the installation's program exe and is the process the file recorded
// (platform/proc/proc-pidfile.h): SIGTERM, then SIGKILL after graceMs. 0
// when it ended or none such runs; -1 with "cannot kill process.(code:%d)\n"
// (the pid) when it still runs.
int killProcess(char* err, const char* name, const char* exe, int64_t graceMs = 2000);
// Programs are never found or stopped by their names here: -1 with a text
// saying so, nothing signalled.
int killProcessByName(char* err, const char* folder, const char* exeName);

#endif
