// The configure-environment worker over a fake pipeline: one thread at a
// time, sources restarted only for changed settings while a pass runs, and
// finalisation waiting for a running worker before it closes anything.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "indexer/hz-environment.h"
#include "tests/indexer/hz-fixture.h"

namespace {

// Holds the worker inside its settings re-read until released.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool entered = false, open = false;
  void pass() {
    std::unique_lock<std::mutex> lock(m);
    entered = true;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
  }
  void waitEntered() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return entered; });
  }
  void release() {
    std::lock_guard<std::mutex> lock(m);
    open = true;
    cv.notify_all();
  }
};

class Environment : public FakeEngine {
 protected:
  void waitForEnd() { hzJoinConfigureEnv(); }
};

TEST_F(Environment, OneWorkerAtATime) {
  start();
  Gate gate;
  fake_.onRead = [&] { gate.pass(); };
  ASSERT_EQ(HWZI_ConfigureEnvironment(err_, 0), 0);
  gate.waitEntered();
  EXPECT_EQ(HWZI_ConfigureEnvironment(err_, 0), 0);
  gate.release();
  waitForEnd();
  std::string text = log();
  EXPECT_EQ(count(text, "\talready called"), 1);
  EXPECT_EQ(count(text, "configureEnv() end"), 1);
  // After the end a new call starts a new worker.
  fake_.onRead = nullptr;
  ASSERT_EQ(HWZI_ConfigureEnvironment(err_, 0), 0);
  waitForEnd();
  EXPECT_EQ(count(log(), "configureEnv() end"), 2);
  EXPECT_EQ(count(log(), "\talready called"), 1);
}

TEST_F(Environment, ChangedSourcesRestartOnlyWhileAPassRuns) {
  start();
  struct Case {
    const char* name;
    bool pass;
    bool changed[4];
    std::vector<std::string> restarts;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"no group changed (extension lists)", true, {false, false, false, false}, {}, {}},
      {"folders to index during the file pass", true, {true, false, false, false}, {"restart0"},
       {"file env changed"}},
      {"mail and chat", true, {false, true, false, true}, {"restart1", "restart3"},
       {"mail env changed", "chat env changed"}},
      {"no pass running", false, {true, true, true, true}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = log();
    fake_.bulkActive = c.pass;
    for (int i = 0; i < 4; ++i) fake_.changed[i] = c.changed[i];
    ASSERT_EQ(HWZI_ConfigureEnvironment(err_, 0), 0);
    waitForEnd();
    std::vector<std::string> restarts;
    for (const std::string& call : fake_.take())
      if (call.rfind("restart", 0) == 0) restarts.push_back(call);
    EXPECT_EQ(restarts, c.restarts);
    std::string added = log().substr(before.size());
    for (const char* line : {"file env changed", "mail env changed", "history env changed", "chat env changed"})
      EXPECT_EQ(count(added, line), std::count(c.lines.begin(), c.lines.end(), line)) << line;
  }
}

TEST_F(Environment, TheDetectorFollowsTheTriggeredSetting) {
  start();
  for (bool on : {true, false}) {
    fake_.triggered = on;
    ASSERT_EQ(HWZI_ConfigureEnvironment(err_, 0), 0);
    waitForEnd();
    std::vector<std::string> calls = fake_.take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), on ? "startDetector" : "stopDetector"), 1);
  }
}

// The worker reads settings and drives the detector that finalisation
// closes: finalisation must wait for it first.
TEST_F(Environment, FinalizeJoinsARunningWorker) {
  start();
  Gate gate;
  std::atomic<bool> readDone{false};
  fake_.onRead = [&] {
    gate.pass();
    readDone = true;
  };
  ASSERT_EQ(HWZI_ConfigureEnvironment(err_, 0), 0);
  gate.waitEntered();
  std::thread stopper([&] {
    char err[HWZI_ERRBUF_SIZE];
    EXPECT_EQ(HWZI_Finalize(err), 0) << err;
  });
  // Finalisation has not closed anything while the worker holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  {
    std::lock_guard<std::mutex> guard(fake_.mutex);
    EXPECT_EQ(std::count(fake_.calls.begin(), fake_.calls.end(), "finalizeDetector"), 0);
  }
  gate.release();
  stopper.join();
  EXPECT_TRUE(readDone.load());
  std::vector<std::string> calls = fake_.take();
  auto read = std::find(calls.begin(), calls.end(), "readEnvFromIni");
  auto detector = std::find(calls.begin(), calls.end(), "finalizeDetector");
  ASSERT_NE(read, calls.end());
  ASSERT_NE(detector, calls.end());
  EXPECT_LT(read - calls.begin(), detector - calls.begin());
  EXPECT_FALSE(hzConfigureEnvRunning());
}

// Down, the interface refuses the request and starts no thread: a
// program that asks and then exits ends normally (a thread left joinable
// aborted it at exit).
TEST_F(Environment, RefusedWhenNotInitializedAndNothingOutlivesTheExit) {
  EXPECT_EQ(HWZI_ConfigureEnvironment(err_, 0), 1);
  EXPECT_STREQ(err_, "not initialized");
  EXPECT_FALSE(hzConfigureEnvRunning());
  EXPECT_EQ(count(log(), "configureEnv() start"), 0);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        char err[HWZI_ERRBUF_SIZE];
        HWZI_ConfigureEnvironment(err, 0);
        // The threadsafe style's child ran SetUp again and made a folder of
        // its own, which exit() would leave behind.
        scratch_.remove();
        exit(0);
      },
      testing::ExitedWithCode(0), "");
}

// A request that arrives while the engine stops (the socket server's last
// requests) gets the answer of a stopped engine, and no worker runs on
// past the stop; after a new start requests are served again.
TEST_F(Environment, ARequestDuringTheStopIsRefused) {
  start();
  int during = -1;
  char inner[HWZI_ERRBUF_SIZE] = "";
  fake_.onKill = [&] { during = HWZI_ConfigureEnvironment(inner, 0); };
  ASSERT_EQ(HWZI_Finalize(err_), 0) << err_;
  EXPECT_EQ(during, 1);
  EXPECT_STREQ(inner, "not initialized");
  EXPECT_FALSE(hzConfigureEnvRunning());
  EXPECT_EQ(count(log(), "configureEnv() start"), 0);
  fake_.onKill = nullptr;
  start();
  ASSERT_EQ(HWZI_ConfigureEnvironment(err_, 0), 0);
  waitForEnd();
  EXPECT_EQ(count(log(), "configureEnv() end"), 1);
}

TEST_F(Environment, VolumeSizeIsOnlyLogged) {
  EXPECT_EQ(HWZI_SetVolumeSize(1.5f), 0);
  EXPECT_NE(log().find("set volume size = 1.500000"), std::string::npos);
}

}  // namespace
