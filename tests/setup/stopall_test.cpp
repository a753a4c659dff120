// stopall as the installer and tools/run.sh run it: the product's programs
// stopped by the quit, IPC_EXIT where a window answers, then SIGTERM and
// SIGKILL to its verified stubs, past a launcher window that never answers,
// exit 0; a program left running gives exit 1 and its line; only a removal
// takes the first marked line out of the user's Firefox profiles.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/config/registry-config.h"
#include "platform/ipc/ipc-records.h"
#include "platform/ipc/ipc-window.h"
#include "platform/registry/reg-store.h"
#include "platform/window/win-socket.h"
#include "setup/stop-all.h"
#include "tests/hosts/stopped_product.h"
#include "tests/platform/silent_window.h"
#include "tests/tqv-test-spawn.h"
#include "websupport/ws-reg.h"

namespace {

namespace fs = std::filesystem;

const char kMarked[] = "user_pref(\"general.useragent.extra.tqv\", \"TQV 1.0\"); // added by TQV set-up";
// stopall's clock: the shutdown bound of 60 s is 1.2 real seconds.
constexpr int kClockSpeed = 50;
constexpr int kRunLimitMs = 60000;

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A window that records the message and code of each record it is sent,
// and answers 0; it runs its loop on a thread of its own.
class RecordingWindow {
 public:
  explicit RecordingWindow(const char* title) {
    char err[256];
    EXPECT_EQ(window_.open(err, sizeof err, title), 0) << err;
    window_.setHandler([this](const IpcMessage& m) {
      std::lock_guard<std::mutex> hold(lock_);
      seen_.push_back(std::to_string(m.message) + " " + std::to_string(m.code));
      return 0;
    });
    window_.setTimerHandler([this](int) {
      if (stop_) window_.endLoop(0);
      else window_.setTimer(1, 20);
    });
    window_.setTimer(1, 20);
    thread_ = std::thread([this] { window_.run(); });
  }
  ~RecordingWindow() {
    stop_ = true;
    thread_.join();
  }
  std::vector<std::string> seen() {
    std::lock_guard<std::mutex> hold(lock_);
    return seen_;
  }

 private:
  IpcWindow window_;
  std::mutex lock_;
  std::vector<std::string> seen_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class StopAll : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = product_.rt.base + "/root";
    home_ = product_.rt.base + "/home";
    reg_set_root(root_.c_str());
    ASSERT_EQ(SetRegValue(kTqvKey, "app_path", 1, product_.bin.c_str(), (uint32_t)product_.bin.size(), 0), 0);
    // A profile whose user.js holds two marked lines.
    std::string profile = home_ + "/.mozilla/firefox/own.default";
    fs::create_directories(profile);
    std::ofstream(home_ + "/.mozilla/firefox/profiles.ini") << "[Profile0]\nPath=own.default\n";
    userJs_ = profile + "/user.js";
    std::ofstream(userJs_) << kMarked << "\nuser_pref(\"a\", 1);\n" << kMarked << "\n";
  }
  void TearDown() override { reg_set_root(nullptr); }

  // The program, its standard error in out(); -1 when it did not end in
  // time (it is killed).
  int run(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {STOPALL_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    out_ = product_.rt.base + "/stopall.out";
    pid_t pid = tqvSpawn(argv,
                         {"TQV_ROOT=" + root_, "XDG_RUNTIME_DIR=" + product_.rt.base, "HOME=" + home_,
                          "PATH=/usr/bin:/bin", "TQV_CLOCK_SPEED=" + std::to_string(kClockSpeed)},
                         "/", out_, TqvSpawnOut::kAppendWithStderr);
    for (int waited = 0; waited < kRunLimitMs; waited += 10) {
      int status = 0;
      if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  std::string out() { return readAll(out_); }
  // tools/run.sh's stop of the installation it is about to replace.
  int runInstallStop() {
    std::string script = std::string(TQV_SOURCE_DIR) + "/tools/stop-installed.sh";
    out_ = product_.rt.base + "/run.out";
    pid_t pid = tqvSpawn({"/bin/bash", "-c", ". \"$1\" && tqv_stop_installed \"$2\"", "run.sh", script, product_.bin},
                         {"TQV_ROOT=" + root_, "XDG_RUNTIME_DIR=" + product_.rt.base, "HOME=" + home_,
                          "PATH=/usr/bin:/bin", "TQV_CLOCK_SPEED=" + std::to_string(kClockSpeed)},
                         "/", out_, TqvSpawnOut::kAppendWithStderr);
    int status = -1;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  StoppedProduct product_;
  std::string root_, home_, userJs_, out_;
};

TEST_F(StopAll, AnUpgradeStopsEveryProgramInOrderPastASilentLauncher) {
  pid_t web = product_.start("TQV-S", false);
  pid_t indexer = product_.start("TQV-I", true);
  int launcher = listenAsSilentWindow(win_socket_path(kLauncherWindow));
  RecordingWindow webWindow(kWebServerWindow), indexerWindow(kIndexerWindow);
  std::string before = readAll(userJs_);
  EXPECT_EQ(run({}), 0) << out();
  // The quit reached the launcher's window, which never answered.
  int c = accept4(launcher, nullptr, nullptr, SOCK_CLOEXEC);
  ASSERT_GE(c, 0);
  uint32_t message = 0;
  EXPECT_EQ(recv(c, &message, sizeof message, MSG_DONTWAIT), (ssize_t)sizeof message);
  EXPECT_EQ(message, WM_APP_QUIT);
  close(c);
  close(launcher);
  const std::string exitRecord = std::to_string(WIN_MSG_COPYDATA) + " " + std::to_string(IPC_EXIT);
  EXPECT_EQ(webWindow.seen(), (std::vector<std::string>{exitRecord}));
  EXPECT_EQ(indexerWindow.seen(), (std::vector<std::string>{exitRecord}));
  EXPECT_EQ(product_.endedBy(web), SIGTERM);
  EXPECT_EQ(product_.endedBy(indexer), SIGKILL);
  // An upgrade leaves Firefox's files alone.
  EXPECT_EQ(readAll(userJs_), before);
}

TEST_F(StopAll, ARemovalTakesTheFirstMarkedLineOutOfEachProfile) {
  EXPECT_EQ(run({"remove"}), 0) << out();
  EXPECT_EQ(readAll(userJs_), std::string("user_pref(\"a\", 1);\n") + kMarked + "\n");
}

TEST_F(StopAll, AnInstallationIsStoppedThroughItsOwnStopallBeforeItIsReplaced) {
  fs::create_symlink(STOPALL_PROGRAM, product_.bin + "/stopall");
  pid_t web = product_.start("TQV-S", false);
  EXPECT_EQ(runInstallStop(), 0) << out();
  EXPECT_EQ(product_.endedBy(web), SIGTERM);
  // A stopall that leaves a program running stops the installation.
  fs::remove(product_.bin + "/stopall");
  std::ofstream(product_.bin + "/stopall") << "#!/bin/sh\necho 'stopall: TQV-I (pid 1) still runs' >&2\nexit 1\n";
  fs::permissions(product_.bin + "/stopall", fs::perms::owner_all);
  EXPECT_EQ(runInstallStop(), 1);
  EXPECT_NE(out().find("the running product did not end"), std::string::npos) << out();
}

TEST_F(StopAll, AProgramLeftRunningIsNamedAndTheAnswerIsOne) {
  ProductStopSeams seams;
  seams.send = [](const char*, uint32_t, uint32_t, const std::string&) { return 1; };
  seams.stop = [](const std::vector<ProcStopTarget>&, int64_t, int64_t, std::vector<ProcSurvivor>* left) {
    left->push_back({"TQV-I", 4242});
    return 1;
  };
  std::vector<std::string> printed;
  EXPECT_EQ(runStopAll(product_.bin, false, home_, seams, [&](const std::string& l) { printed.push_back(l); }), 1);
  ASSERT_FALSE(printed.empty());
  EXPECT_EQ(printed.back(), "stopall: TQV-I (pid 4242) still runs");
  seams.stop = [](const std::vector<ProcStopTarget>&, int64_t, int64_t, std::vector<ProcSurvivor>*) { return 0; };
  EXPECT_EQ(runStopAll(product_.bin, false, home_, seams, [](const std::string&) {}), 0);
}

}  // namespace
