// The text-filter daemon pool with a stand-in daemon: the first request
// starts the daemon, a daemon that dies fails the next request and the one
// after starts a new one, at most eight requests run at once, and a quit
// ends the daemon.
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-tfd.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-mod_fixture.h"
#include "tests/tqv-test-runtime-dir.h"

namespace {

// A runtime folder of the test's own, short enough for a socket path
// wherever the tree is checked out.
struct PrivateRuntime {
  TqvRuntimeDir runtime;
  PrivateRuntime() { EXPECT_TRUE(runtime.make("tqv-tfd", TqvScratchPlace::kSystemTmp)); }
};

class Tfd : public ::testing::Test {
 protected:
  void SetUp() override { dir_.install_fixture_program("tfd_daemon", TFD_PROGRAM); }
  void TearDown() override {
    for (int i = 0; i < TFD_MAX_DAEMONS; i++) tfd_quit_slot(&pool_, i);
    tfd_pool_destroy(msg_, &pool_);
  }
  // A request as the text filter builds it: 4 bytes of room, then the
  // format, the document and the output file.
  int request(const std::string& format, const std::string& document, std::string* text,
              char* msg) {
    std::string out = std::string(dir_.path()) + "/out" + std::to_string(serial_++) + ".txt";
    std::string body = std::string(4, '\0') + format + '\0' + document + '\0' + out + '\0';
    std::vector<char> buffer(body.begin(), body.end());
    buffer.resize(body.size() < 128 ? 128 : body.size());
    int r = tfd_request(msg, &pool_, buffer.data(), (int)body.size());
    if (r == 0 && text) {
      std::ifstream f(out);
      std::stringstream ss;
      ss << f.rdbuf();
      *text = ss.str();
    }
    return r;
  }
  PrivateRuntime runtime_;
  ModuleDir dir_;
  C_TFD_POOL pool_;
  char msg_[SY_MSG_SIZE] = "";
  std::atomic<int> serial_{0};
};

TEST_F(Tfd, TheFirstRequestStartsTheDaemonAndADeadOneIsReplacedAfterOneFailure) {
  ASSERT_EQ(tfd_pool_init(msg_, &pool_, 1, dir_.path()), 0);
  std::string text;
  ASSERT_EQ(request("PDF", "/docs/a.pdf", &text, msg_), 0) << msg_;
  EXPECT_EQ(text, "text of /docs/a.pdf");
  pid_t first = pool_.pids[0];
  EXPECT_GT(first, 0);
  // The same daemon serves the next request.
  ASSERT_EQ(request("HWP", "/docs/b.hwp", &text, msg_), 0) << msg_;
  EXPECT_EQ(pool_.pids[0], first);

  // It dies between requests: the next request fails with a pipe message,
  // the one after starts a new daemon.
  kill(first, SIGKILL);
  waitpid(first, nullptr, 0);
  pool_.pids[0] = 0;
  EXPECT_EQ(request("PDF", "/docs/c.pdf", &text, msg_), -1);
  EXPECT_TRUE(strstr(msg_, "cannot write to pipe (C910131)") || strstr(msg_, "cannot read pipe (C910131)"))
      << msg_;
  ASSERT_EQ(request("PDF", "/docs/c.pdf", &text, msg_), 0) << msg_;
  EXPECT_NE(pool_.pids[0], first);

  // A daemon that exits inside a request: that request fails and the
  // daemon's process is reaped.
  EXPECT_EQ(request("DIE", "/docs/d.pdf", nullptr, msg_), -1);
  EXPECT_NE(strstr(msg_, "cannot read pipe (C910131)"), nullptr) << msg_;
  EXPECT_EQ(pool_.pids[0], 0);
  EXPECT_EQ(pool_.pipes[0], -1);
}

// How long the test waits for the daemons to hold their requests: only a
// guard.
constexpr int kBusyGuardPolls = 6000;
constexpr useconds_t kBusyPollUs = 10000;

TEST_F(Tfd, AtMostEightRequestsRunAtOnce) {
  ASSERT_EQ(tfd_pool_init(msg_, &pool_, 12, dir_.path()), 0);
  EXPECT_EQ(slot_pool_count(&pool_.pool), 8);
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int t = 0; t < 9; t++) {
    threads.emplace_back([&, t] {
      char msg[SY_MSG_SIZE];
      std::string text;
      if (request("SLOW", "/docs/" + std::to_string(t), &text, msg) == 0 &&
          text == "text of /docs/" + std::to_string(t))
        ok.fetch_add(1);
    });
  }
  // The daemons hold their requests until the gate opens: eight of them
  // run at once, and the ninth waits for a slot however long that takes.
  auto busy = [&] {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
      n += e.path().extension() == ".busy";
    return n;
  };
  for (int i = 0; i < kBusyGuardPolls && busy() < 8; i++) usleep(kBusyPollUs);
  usleep(kBusyPollUs * 10);  // a ninth, if the pool let one through, shows now
  EXPECT_EQ(busy(), 8);
  std::ofstream(std::string(dir_.path()) + "/gate").close();
  for (auto& th : threads) th.join();
  EXPECT_EQ(ok.load(), 9);
  int daemons = 0;
  for (pid_t pid : pool_.pids) daemons += pid > 0;
  EXPECT_EQ(daemons, 8);
}

TEST_F(Tfd, QuitEndsTheDaemonAndNoDaemonProgramIsAClearFailure) {
  ASSERT_EQ(tfd_pool_init(msg_, &pool_, 1, dir_.path()), 0);
  ASSERT_EQ(request("PDF", "/docs/a.pdf", nullptr, msg_), 0) << msg_;
  pid_t pid = pool_.pids[0];
  tfd_quit_slot(&pool_, 0);
  EXPECT_EQ(pool_.pids[0], 0);
  EXPECT_EQ(kill(pid, 0), -1);  // gone and reaped

  dir_.remove(TFD_PROGRAM);
  EXPECT_EQ(request("PDF", "/docs/a.pdf", nullptr, msg_), -1);
  EXPECT_NE(strstr(msg_, "cannot spawn process ("), nullptr) << msg_;
}

// A daemon that starts but never opens its socket is killed and reaped
// when the wait for its socket ends, and each later request of the slot
// starts one in its place: no daemon is left behind.
TEST_F(Tfd, ADaemonThatNeverListensIsKilledAndReaped) {
  {
    std::ofstream script(std::string(dir_.path()) + "/" + TFD_PROGRAM);
    script << "#!/bin/sh\nexec sleep 600\n";
  }
  ASSERT_EQ(chmod((std::string(dir_.path()) + "/" + TFD_PROGRAM).c_str(), 0755), 0);
  ASSERT_EQ(tfd_pool_init(msg_, &pool_, 1, dir_.path()), 0);
  SyClockSpeedScope fast(200);
  for (int round = 0; round < 3; round++) {
    EXPECT_EQ(request("PDF", "/docs/a.pdf", nullptr, msg_), -1);
    EXPECT_NE(strstr(msg_, "cannot create pipe file ("), nullptr) << msg_;
    EXPECT_EQ(pool_.pids[0], 0) << round;
    // This test starts no other child.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << round;
    EXPECT_EQ(errno, ECHILD);
  }
}

}  // namespace
