/*
 * Covers the life of a product program, from start through signal handling to stop, on top of the
 * spawn, pid file and instance lock calls. A start asks the lock first and spawns only when it is
 * free, then sees to the pid record that a later stop goes by. Start and stop both build the
 * executable's path with programPath, so the same folder and name lead both to the same file. The
 * helpers that read the environment treat an empty variable like an unset one.
 */
#include "hosts/host-programs.h"

#include <signal.h>
#include <stdlib.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "indexer/iz-log.h"
#include "platform/ipc/ipc-instance.h"
#include "platform/ipc/ipc-records.h"
#include "platform/ipc/ipc-window.h"
#include "platform/proc/proc-pidfile.h"
#include "platform/proc/proc-spawn.h"
#include "platform/registry/reg-store.h"
#include "sys/sy-clock.h"

std::string programPath(const std::string& folder, const char* program) {
  if (folder.empty()) return std::string("./") + program;
  return folder + (folder.back() == '/' ? "" : "/") + program;
}

int startProductProgram(const std::string& folder, const char* program) {
  char err[256];
  std::string exe = programPath(folder, program);
  // The programs started here hold an instance lock of their own name. A
  // second copy would end at once, and its pid file would then name a dead
  // process while the first one served on untracked; so a program that runs
  // is kept, and its record too (written anew for the lock's holder when
  // the record names some other process).
  pid_t holder = 0;
  int held = ipcInstanceHolder(program, &holder);
  // A negative first answer leaves the decision to ipcInstanceHeld alone. holder may then still be
  // 0, which is why the record is rewritten only for a holder above 0.
  if (held == 1 || (held < 0 && ipcInstanceHeld(program))) {
    pid_t tracked = procRunningProgram(program, exe.c_str());
    if (tracked == 0 && holder > 0 && procWritePidFile(err, sizeof err, program, holder) == 0)
      tracked = procRunningProgram(program, exe.c_str());
    writeLog("[" + exe + "] runs already (pid " + std::to_string(tracked ? tracked : holder) + ")",
             true, true);
    return 0;
  }
  pid_t pid = 0;
  ProcSpawnOptions o;
  o.cwd = folder.empty() ? nullptr : folder.c_str();
  if (procSpawn(err, sizeof err, {exe, kLaunchToken}, o, &pid) != 0) {
    writeLog("[" + exe + "] cannot create process (C3392): " + err, true, true);
    return -1;
  }
  writeLog("[" + exe + "] create process complete", true, true);
  // A copy started by someone else at the same moment may hold the lock
  // and have its record written; that record stays.
  if (procRunningProgram(program, exe.c_str()) == 0 &&
      procWritePidFile(err, sizeof err, program, pid) != 0)
    writeLog(err, true, true);
  return 0;
}

void stopProductPrograms(const std::string& folder, const std::vector<std::string>& programs,
                         int64_t waitMs, int64_t graceMs) {
  std::vector<ProcStopTarget> targets;
  for (const std::string& p : programs) targets.push_back({p, programPath(folder, p.c_str())});
  procStopPrograms(targets, waitMs, graceMs);
}

int recoverCutOffUpdate(const std::string& appPath, int64_t waitMs) {
  struct stat st;
  // lstat also finds a journal that is a dangling link. Any failure of it, not just a missing
  // file, counts as no journal.
  if (appPath.empty() || lstat((appPath + "/../update/journal").c_str(), &st) != 0) return 0;
  char err[256];
  pid_t pid = 0;
  std::string exe = programPath(appPath, "updapply");
  if (procSpawn(err, sizeof err, {exe, "--recover"}, ProcSpawnOptions{}, &pid) != 0) {
    writeLog("[" + exe + "] cannot create process: " + err, true, true);
    return -1;
  }
  int status = 0;
  if (procWaitExit(pid, waitMs, &status) != 1) {
    writeLog("[" + exe + "] did not end its recovery in time", true, true);
    return -1;
  }
  // WEXITSTATUS has a meaning only after a normal exit, so a recovery ended by a signal gives -1.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : -1;
}

// "/opt/tqv/bin/" loses its last slash, the next one is found at 8, and "/opt/tqv" is returned.
// "/bin" needs the case of its own: substr(0, 0) would be "", which useOwnInstallation takes for
// no installation. A bare "bin" has no parent to name and gives "".
std::string installRootOfFolder(const std::string& programFolder) {
  std::string folder = programFolder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  size_t slash = folder.rfind('/');
  if (slash == std::string::npos || folder.compare(slash + 1, std::string::npos, "bin") != 0) return "";
  return slash == 0 ? "/" : folder.substr(0, slash);
}

void useOwnInstallation() {
  const char* env = getenv("TQV_ROOT");
  if (env != nullptr && *env != '\0') return;
  std::string root = installRootOfFolder(programFolder());
  if (!root.empty()) reg_set_root(root.c_str());
}

void applyClockSpeedFromEnvironment() {
  const char* v = getenv("TQV_CLOCK_SPEED");
  if (!v || !*v) return;
  long speed = strtol(v, nullptr, 10);
  // Text that does not begin with a number makes strtol return 0, which is out of range, so the
  // speed stays as it was.
  if (speed >= 1 && speed <= 1000) sy_clock_set_speed((int)speed);
}

int watchProgramSignals(IpcWindow* window, std::function<void()> onTerm) {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigaddset(&mask, SIGCHLD);
  // Blocking must come first: an unblocked SIGTERM would still take its default action and end the
  // process. The mask belongs to the calling thread and is inherited by threads it creates later,
  // so call this before starting others.
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  int fd = signalfd(-1, &mask, SFD_CLOEXEC | SFD_NONBLOCK);
  if (fd < 0) return -1;
  window->watchFd(fd, [fd, onTerm] {
    signalfd_siginfo si;
    // One wake-up may stand for several signals. The descriptor is non-blocking, so the read fails
    // once all are taken and the loop ends.
    while (read(fd, &si, sizeof si) == (ssize_t)sizeof si) {
      if (si.ssi_signo == SIGCHLD) {
        // Pending SIGCHLDs merge into one, so three children ending together may show up once;
        // reaping goes on until no ended child is left.
        while (waitpid(-1, nullptr, WNOHANG) > 0) {
        }
      } else {
        onTerm();
      }
    }
  });
  return fd;
}

int openForUser(const std::string& target, int* pid) {
  char err[256];
  pid_t child = 0;
  ProcSpawnOptions o;
  o.searchPath = true;
  const char* opener = getenv("TQV_OPENER");
  // Success means only that the opener was started, not that it could show the target.
  if (procSpawn(err, sizeof err, {opener && *opener ? opener : "xdg-open", target}, o, &child) != 0)
    return -1;
  if (pid != nullptr) *pid = child;
  return 0;
}
