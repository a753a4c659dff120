#include "platform/proc/proc-pidfile.h"

#include "platform/fs/fs-replace.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "sys/sy-runtime.h"

namespace {

std::string pidPath(const char* name) {
  char msg[SY_MSG_SIZE], dir[1024];
  if (sy_runtime_dir(msg, dir, sizeof dir) != 0) return "";
  return std::string(dir) + "/" + name + ".pid";
}

bool readSmallFile(const std::string& path, std::string* out, int flags = 0) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  char buf[4096];
  ssize_t n = read(fd, buf, sizeof buf);
  close(fd);
  if (n <= 0) return false;
  out->assign(buf, (size_t)n);
  return true;
}

// An exe link of a program replaced on disk since it started reads
// "<path> (deleted)"; it is still that program.
std::string liveExe(std::string exe) {
  static const char kDeleted[] = " (deleted)";
  size_t n = sizeof kDeleted - 1;
  if (exe.size() > n && exe.compare(exe.size() - n, n, kDeleted) == 0) exe.resize(exe.size() - n);
  return exe;
}

int pidfdOpen(pid_t pid) { return (int)syscall(SYS_pidfd_open, pid, 0); }

int pidfdSignal(int pfd, int sig) { return (int)syscall(SYS_pidfd_send_signal, pfd, sig, nullptr, 0); }

// The real and effective user of a process, both this user; false when
// either is another's or the process cannot be read.
bool ownProcess(pid_t pid) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  std::string status;
  if (!readSmallFile(path, &status)) return false;
  size_t at = status.find("\nUid:");
  if (at == std::string::npos) return false;
  unsigned long real = 0, effective = 0;
  if (sscanf(status.c_str() + at + 5, "%lu %lu", &real, &effective) != 2) return false;
  return real == (unsigned long)getuid() && effective == (unsigned long)getuid();
}

// The process named by the pid file, still the one recorded, the program
// exe and this user's (root, too, stops only its own): its pidfd, or -1.
int openVerified(const char* name, const char* exe) {
  PidRecord rec, now;
  if (procReadPidFile(name, &rec) != 0) return -1;
  int pfd = pidfdOpen(rec.pid);
  if (pfd < 0) return -1;
  char want[PATH_MAX];
  std::string wanted = realpath(exe, want) ? want : exe;
  if (procIdentity(rec.pid, &now) != 0 || now.startTime != rec.startTime ||
      liveExe(now.exe) != liveExe(rec.exe) || liveExe(now.exe) != wanted || !ownProcess(rec.pid)) {
    close(pfd);
    return -1;
  }
  return pfd;
}

bool ended(int pfd) {
  // A pidfd turns readable when its process ended.
  struct pollfd p = {pfd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

// Waits until every watched process ended or the bound passed.
void waitAll(std::vector<std::pair<pid_t, int>>& live, int64_t ms) {
  int64_t deadline = sy_clock_ms() + ms;
  for (;;) {
    // A child of ours ends as a zombie, which its owner reaps; the pidfd
    // turns readable all the same.
    for (auto& [pid, pfd] : live) {
      if (pfd >= 0 && ended(pfd)) {
        close(pfd);
        pfd = -1;
      }
    }
    bool any = false;
    for (auto& e : live) any = any || e.second >= 0;
    if (!any || sy_clock_ms() >= deadline) return;
    sy_sleep_ms(20);
  }
}

}  // namespace

int procIdentity(pid_t pid, PidRecord* out) {
  std::string stat;
  char path[64];
  snprintf(path, sizeof path, "/proc/%d/stat", (int)pid);
  if (pid <= 0 || !readSmallFile(path, &stat)) return -1;
  // The command name in parentheses may hold blanks and parentheses; the
  // fields after the last ")" are plain.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  const char* p = stat.c_str() + close + 1;
  // Field 3 (state) is the first after the name; the start time is 22.
  for (int field = 3; field < 22; field++) {
    while (*p == ' ') p++;
    if (field == 3 && *p == 'Z') return -1;  // ended, not yet reaped
    while (*p && *p != ' ') p++;
  }
  char* end;
  unsigned long long start = strtoull(p, &end, 10);
  if (end == p) return -1;
  snprintf(path, sizeof path, "/proc/%d/exe", (int)pid);
  char exe[PATH_MAX];
  ssize_t n = readlink(path, exe, sizeof exe - 1);
  if (n <= 0) return -1;
  out->pid = pid;
  out->startTime = start;
  out->exe.assign(exe, (size_t)n);
  return 0;
}

int procWritePidFile(char* err, size_t errSize, const char* name, pid_t pid) {
  PidRecord rec;
  if (procIdentity(pid ? pid : getpid(), &rec) != 0) {
    snprintf(err, errSize, "cannot read the process %d.", (int)(pid ? pid : getpid()));
    return -1;
  }
  std::string path = pidPath(name);
  if (path.empty()) {
    snprintf(err, errSize, "no private runtime folder for the pid file of %s.", name);
    return -1;
  }
  std::string line = std::to_string(rec.pid) + " " + std::to_string(rec.startTime) + " " + rec.exe + "\n";
  std::string why;
  if (fsReplaceFile(&why, path, line, false) != 0) {
    snprintf(err, errSize, "%s.", why.c_str());
    return -1;
  }
  return 0;
}

int procReadPidFile(const char* name, PidRecord* out) {
  std::string path = pidPath(name), text;
  if (path.empty() || !readSmallFile(path, &text, O_NOFOLLOW)) return -1;
  size_t nl = text.find('\n');
  if (nl == std::string::npos) return -1;
  text.resize(nl);
  const char* p = text.c_str();
  char* end;
  long pid = strtol(p, &end, 10);
  if (end == p || *end != ' ' || pid <= 0 || pid > INT_MAX) return -1;
  p = end + 1;
  unsigned long long start = strtoull(p, &end, 10);
  if (end == p || *end != ' ' || end[1] != '/') return -1;
  out->pid = (pid_t)pid;
  out->startTime = start;
  out->exe = end + 1;
  return 0;
}

void procRemoveOwnPidFile(const char* name) {
  PidRecord rec;
  if (procReadPidFile(name, &rec) == 0 && rec.pid == getpid()) unlink(pidPath(name).c_str());
}

pid_t procRunningProgram(const char* name, const char* exe) {
  int pfd = openVerified(name, exe);
  if (pfd < 0) return 0;
  close(pfd);
  PidRecord rec;
  return procReadPidFile(name, &rec) == 0 ? rec.pid : 0;
}

namespace {

// The verified running programs of the targets, each with its pidfd and
// the index of its target; stale pid files are removed.
std::vector<std::pair<pid_t, int>> openRunning(const std::vector<ProcStopTarget>& targets,
                                               std::vector<size_t>* which) {
  std::vector<std::pair<pid_t, int>> live;
  for (size_t i = 0; i < targets.size(); i++) {
    const ProcStopTarget& t = targets[i];
    PidRecord rec;
    if (procReadPidFile(t.name.c_str(), &rec) != 0) continue;
    int pfd = openVerified(t.name.c_str(), t.exe.c_str());
    if (pfd >= 0) {
      live.push_back({rec.pid, pfd});
      which->push_back(i);
    }
    // A pid file whose process is gone is stale; one naming another
    // running program is left alone, as that program is.
    else if (procIdentity(rec.pid, &rec) != 0)
      unlink(pidPath(t.name.c_str()).c_str());
  }
  return live;
}

}  // namespace

bool procWaitPrograms(const std::vector<ProcStopTarget>& targets, int64_t waitMs) {
  std::vector<size_t> which;
  std::vector<std::pair<pid_t, int>> live = openRunning(targets, &which);
  waitAll(live, waitMs);
  bool none = true;
  for (auto& [pid, pfd] : live)
    if (pfd >= 0) {
      none = false;
      close(pfd);
    }
  return none;
}

int procStopPrograms(const std::vector<ProcStopTarget>& targets, int64_t waitMs, int64_t graceMs,
                     std::vector<ProcSurvivor>* survivors) {
  std::vector<size_t> which;
  std::vector<std::pair<pid_t, int>> live = openRunning(targets, &which);
  waitAll(live, waitMs);
  int signalled = 0;
  for (auto& [pid, pfd] : live)
    if (pfd >= 0 && pidfdSignal(pfd, SIGTERM) == 0) signalled++;
  waitAll(live, graceMs);
  for (auto& [pid, pfd] : live)
    if (pfd >= 0) pidfdSignal(pfd, SIGKILL);
  waitAll(live, graceMs);
  for (size_t i = 0; i < live.size(); i++) {
    if (live[i].second < 0) continue;
    if (survivors != nullptr) survivors->push_back({targets[which[i]].name, live[i].first});
    close(live[i].second);
  }
  // Programs killed did not remove their own pid files.
  for (const ProcStopTarget& t : targets) {
    PidRecord rec;
    if (procReadPidFile(t.name.c_str(), &rec) == 0 && procIdentity(rec.pid, &rec) != 0)
      unlink(pidPath(t.name.c_str()).c_str());
  }
  return signalled;
}
