// An installation whose programs are copies of sleep, started by the test
// with their pid files written as the launcher writes them, in a private
// runtime folder; whatever still runs at the end is killed.
#ifndef TESTS_HOSTS_STOPPED_PRODUCT_H
#define TESTS_HOSTS_STOPPED_PRODUCT_H

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/proc/proc-pidfile.h"
#include "tests/platform/runtime_scope.h"

struct StoppedProduct {
  // How long a stub runs unless stopped: past any test that uses one (a
  // test of 30 s on a loaded machine outlived stubs of 30 s, which then
  // looked as if something had ended them).
  static constexpr const char* kStubSeconds = "3600";
  // How long a program that lost its identity may take to turn a zombie.
  static constexpr int kExitPolls = 500;
  static constexpr useconds_t kExitPollUs = 10000;
  RuntimeScope rt;
  std::string bin = rt.base + "/root/bin";
  std::vector<pid_t> started;
  StoppedProduct() { std::filesystem::create_directories(bin); }
  // The programs of the installation whose program folder is given.
  explicit StoppedProduct(std::string folder) : bin(std::move(folder)) { std::filesystem::create_directories(bin); }
  ~StoppedProduct() {
    for (pid_t p : started) {
      kill(p, SIGKILL);
      waitpid(p, nullptr, 0);
    }
  }
  // Starts bin/name; ignoreTerm keeps SIGTERM ignored across the exec;
  // asUser runs it as that user through setpriv.
  pid_t start(const char* name, bool ignoreTerm, const char* asUser = nullptr) {
    std::string path = bin + "/" + name;
    if (!std::filesystem::exists(path)) std::filesystem::copy_file("/bin/sleep", path);
    chmod(path.c_str(), 0755);
    pid_t pid = fork();
    if (pid == 0) {
      if (ignoreTerm) signal(SIGTERM, SIG_IGN);
      if (asUser != nullptr)
        execl("/usr/bin/setpriv", "setpriv", ("--reuid=" + std::string(asUser)).c_str(), "--regid=nogroup",
              "--clear-groups", path.c_str(), kStubSeconds, (char*)nullptr);
      else
        execl(path.c_str(), path.c_str(), kStubSeconds, (char*)nullptr);
      _exit(127);
    }
    // Until the exec shows in /proc, the pid file would name our copy.
    std::string exe;
    for (int i = 0; i < 500; i++) {
      PidRecord r;
      if (procIdentity(pid, &r) == 0 && r.exe == std::filesystem::canonical(path).string()) break;
      usleep(10000);
    }
    char err[256];
    EXPECT_EQ(procWritePidFile(err, sizeof err, name, pid), 0) << err;
    started.push_back(pid);
    return pid;
  }
  // How the child ended: the signal that ended it, 0 when it still runs.
  // A program on its way out has lost its /proc identity (the stop sees it
  // gone) a moment before it turns a zombie that waitpid can reap: such a
  // one is waited for, not reported as running.
  int endedBy(pid_t pid) {
    int status = 0;
    pid_t got = waitpid(pid, &status, WNOHANG);
    PidRecord alive;
    for (int i = 0; got == 0 && i < kExitPolls && procIdentity(pid, &alive) != 0; i++) {
      usleep(kExitPollUs);
      got = waitpid(pid, &status, WNOHANG);
    }
    if (got != pid) return 0;
    std::erase(started, pid);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
};

#endif
