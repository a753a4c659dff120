// The stop of the whole product (stopall, TQV-U): the orderly messages
// first and in order, signals only after them and only to this user's
// verified programs.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "hosts/product-stop.h"
#include "platform/ipc/ipc-records.h"
#include "platform/proc/proc-pidfile.h"
#include "platform/window/win-socket.h"
#include "tests/platform/runtime_scope.h"

namespace {

namespace fs = std::filesystem;

constexpr int64_t kBoundMs = 300;
constexpr int64_t kGraceMs = 300;

// An installation whose programs are copies of sleep, started with their
// pid files written as the launcher writes them.
struct StoppedProduct {
  RuntimeScope rt;
  std::string bin = rt.base + "/root/bin";
  std::vector<pid_t> started;
  StoppedProduct() { fs::create_directories(bin); }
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
    if (!fs::exists(path)) fs::copy_file("/bin/sleep", path);
    chmod(path.c_str(), 0755);
    pid_t pid = fork();
    if (pid == 0) {
      if (ignoreTerm) signal(SIGTERM, SIG_IGN);
      if (asUser != nullptr)
        execl("/usr/bin/setpriv", "setpriv", ("--reuid=" + std::string(asUser)).c_str(), "--regid=nogroup",
              "--clear-groups", path.c_str(), "30", (char*)nullptr);
      else
        execl(path.c_str(), path.c_str(), "30", (char*)nullptr);
      _exit(127);
    }
    // Until the exec shows in /proc, the pid file would name our copy.
    std::string exe;
    for (int i = 0; i < 500; i++) {
      PidRecord r;
      if (procIdentity(pid, &r) == 0 && r.exe == fs::canonical(path).string()) break;
      usleep(10000);
    }
    char err[256];
    EXPECT_EQ(procWritePidFile(err, sizeof err, name, pid), 0) << err;
    started.push_back(pid);
    return pid;
  }
  // How the child ended: the signal that ended it, 0 when it still runs.
  int endedBy(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return 0;
    std::erase(started, pid);
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
};

TEST(ProductStop, TheQuitAndIpcExitComeFirstThenTermThenKill) {
  StoppedProduct p;
  pid_t web = p.start("TQV-S", false);
  pid_t indexer = p.start("TQV-I", true);
  std::vector<std::string> sent;
  ProductStopSeams seams;
  // No stub has a window: each send finds none, as a window that timed
  // out counts. Both stubs still run at every send.
  seams.send = [&](const char* title, uint32_t message, uint32_t code, const std::string&) {
    sent.push_back(std::string(title) + " " + std::to_string(message) + " " + std::to_string(code));
    EXPECT_EQ(kill(web, 0), 0);
    EXPECT_EQ(kill(indexer, 0), 0);
    return 1;
  };
  std::vector<ProcSurvivor> left = stopWholeProduct(p.bin, seams, kBoundMs, kGraceMs);
  EXPECT_TRUE(left.empty());
  EXPECT_EQ(sent, (std::vector<std::string>{"TQV " + std::to_string(WM_APP_QUIT) + " 0",
                                            "TQV-S " + std::to_string(WIN_MSG_COPYDATA) + " " + std::to_string(IPC_EXIT),
                                            "TQV-I " + std::to_string(WIN_MSG_COPYDATA) + " " + std::to_string(IPC_EXIT)}));
  EXPECT_EQ(p.endedBy(web), SIGTERM);
  EXPECT_EQ(p.endedBy(indexer), SIGKILL);
}

TEST(ProductStop, AProductThatEndsOnTheQuitIsNeitherSentIpcExitNorSignalled) {
  StoppedProduct p;
  pid_t launcher = p.start("TQV", false);
  std::vector<std::string> sent;
  ProductStopSeams seams;
  // The launcher's quit ends it, as its shutdown does.
  seams.send = [&](const char* title, uint32_t, uint32_t, const std::string&) {
    sent.push_back(title);
    if (sent.size() == 1) kill(launcher, SIGUSR1);
    return 0;
  };
  EXPECT_TRUE(stopWholeProduct(p.bin, seams, kBoundMs, kGraceMs).empty());
  EXPECT_EQ(sent, (std::vector<std::string>{"TQV"}));
  EXPECT_EQ(p.endedBy(launcher), SIGUSR1);
}

TEST(ProductStop, AnotherUsersCopyOfTheProgramIsNeverSignalled) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run a program as another user";
  StoppedProduct p;
  // The other user must reach the program.
  chmod(p.rt.base.c_str(), 0711);
  chmod((p.rt.base + "/root").c_str(), 0755);
  chmod(p.bin.c_str(), 0755);
  pid_t theirs = p.start("TQV", false, "nobody");
  ProductStopSeams seams;
  seams.send = [](const char*, uint32_t, uint32_t, const std::string&) { return 1; };
  EXPECT_TRUE(stopWholeProduct(p.bin, seams, kBoundMs, kGraceMs).empty());
  EXPECT_EQ(p.endedBy(theirs), 0);
  EXPECT_EQ(kill(theirs, 0), 0);
}

}  // namespace
