/*
 * Starts child programs, waits for them within a time limit and stops a running program through
 * its pid file. A child passes from spawnChild to waitChild; createChildProcess joins the two, and
 * runItemHelper drops the exit code that results. killProcess stands apart and looks the program
 * up before and after the stop.
 */
#include "indexer/iz-process.h"

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "indexer/hwzi.h"
#include "platform/proc/proc-pidfile.h"
#include "platform/proc/proc-spawn.h"

namespace {

// WEXITSTATUS has a meaning only after a normal exit; -1 cannot clash with a real status, which is
// 0 to 255.
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int reap(pid_t pid, int* status) {
  pid_t r;
  do r = waitpid(pid, status, 0);
  while (r < 0 && errno == EINTR);
  return r == pid ? 0 : 1;
}

}  // namespace

int spawnChild(char* err, const std::vector<std::string>& argv, pid_t* pid) {
  ProcSpawnOptions options;
  options.searchPath = true;
  return procSpawn(err, HWZI_ERRBUF_SIZE, argv, options, pid) == 0 ? 0 : 1;
}

int waitChild(char* err, pid_t pid, int64_t limitMs, int* exitCode) {
  int status = 0;
  int r = procWaitExit(pid, limitMs, &status);
  if (r == 1) {
    *exitCode = exitCodeOf(status);
    return 0;
  }
  // Kept before kill and waitpid, which can overwrite errno, so that the message gives the reason
  // of the failed wait.
  int e = errno;
  kill(pid, SIGKILL);
  // A killed child stays a zombie until it is waited for.
  reap(pid, &status);
  *exitCode = -1;
  if (r == 0) return 0;
  snprintf(err, HWZI_ERRBUF_SIZE, "cannot wait for a child process, error code is %d", e);
  return 1;
}

int createChildProcess(char* err, const std::vector<std::string>& argv, int* exitCode) {
  pid_t pid;
  if (spawnChild(err, argv, &pid) != 0) return 1;
  return waitChild(err, pid, kChildLimitMs, exitCode);
}

int runItemHelper(char* err, const std::vector<std::string>& argv) {
  int code = 0;
  return createChildProcess(err, argv, &code);
}

int runMaoHelper(char* err, const char* arguments) {
  snprintf(err, HWZI_ERRBUF_SIZE, "the item program mao.tqv does not exist on this platform (asked: %s)",
           arguments != nullptr ? arguments : "");
  return 1;
}

int killProcess(char* err, const char* name, const char* exe, int64_t graceMs) {
  pid_t pid = procRunningProgram(name, exe);
  if (pid <= 0) return 0;
  procStopPrograms({{name, exe}}, 0, graceMs);
  // A different pid here is a new instance; the old one has ended, so that counts as success.
  if (procRunningProgram(name, exe) == pid) {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot kill process.(code:%d)\n", static_cast<int>(pid));
    return -1;
  }
  return 0;
}

int killProcessByName(char* err, const char* folder, const char* exeName) {
  snprintf(err, HWZI_ERRBUF_SIZE, "programs are not stopped by name (%s in %s); only through their pid files",
           exeName != nullptr ? exeName : "", folder != nullptr ? folder : "");
  return -1;
}
