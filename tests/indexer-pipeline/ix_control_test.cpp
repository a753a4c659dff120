// The indexing threads and their control, driven with fake passes: a
// paused start, pause and resume, a restart in the middle of a pass, a
// source that is off, rescans, and a finalisation during a pause that ends
// every thread with its wait lines in order.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <stdexcept>
#include <chrono>
#include <string>
#include <thread>

#include "indexer/ix-control.h"
#include "indexer/ix-settings.h"
#include "indexer/ix-sources.h"
#include "sys/sy-clock.h"
#include "tests/indexer-pipeline/ix-fixture.h"

namespace {

using ixtest::eventually;

// Enough wake rounds that a flag raised for a moment by each round is seen.
constexpr int kWakeRounds = 300;

// A pass over n items with a checkpoint before each.
struct FakePass {
  explicit FakePass(int (*checkpoint)(), int n = 20) : checkpoint(checkpoint), n(n) {}
  int operator()() {
    ++started;
    for (int i = 0; i < n; ++i) {
      if (checkpoint() == 1) return -1;
      sy_sleep_ms(50);
      ++items;
      // Holds the pass in the middle of its items, as a long file would.
      if (i == holdAt) {
        holding = true;
        while (!released) sy_sleep_ms(10);
        holding = false;
        holdAt = -1;
      }
    }
    ++completed;
    return 0;
  }
  int (*checkpoint)();
  int n;
  std::atomic<int> started{0}, items{0}, completed{0};
  std::atomic<int> holdAt{-1};
  std::atomic<bool> holding{false}, released{false};
};

class Control : public ixtest::ScratchTree {
 public:
  void SetUp() override {
    ixtest::ScratchTree::SetUp();
    IndexSources src;
    src.fileBulk = [this] { return file(); };
    src.historyBulk = [this] { return history(); };
    src.chatBulk = [this] { return chat(); };
    setIndexSources(src);
  }
  void TearDown() override {
    char err[2048] = "";
    finalizeIndexing(err);
    setIndexSources(IndexSources());
    ixtest::ScratchTree::TearDown();
  }
  void init() {
    char err[2048] = "";
    ASSERT_EQ(initializeIndexing(err), 0);
  }
  size_t at(const std::string& line) const {
    std::string text = log();
    size_t p = text.find(line);
    return p == std::string::npos ? SIZE_MAX : p;
  }

  SyClockSpeedScope fast{1000};
  FakePass file{fileIndexCheckpoint};
  FakePass history{historyIndexCheckpoint};
  FakePass chat{chatIndexCheckpoint};
};

TEST_F(Control, StartsPausedAndRunsOnResume) {
  indexSettings().useFileIndex = true;
  EXPECT_EQ(pauseFullScan(), 1);
  init();
  ASSERT_TRUE(eventually([this] { return file.started == 1; }));
  EXPECT_TRUE(isBulkIndexingActive());
  EXPECT_FALSE(isFullScanIndexing());
  EXPECT_EQ(file.items, 0);
  EXPECT_EQ(resumeFullScan(), 0);
  EXPECT_TRUE(isFullScanIndexing());
  ASSERT_TRUE(eventually([this] { return file.completed == 1; }));
  ASSERT_TRUE(eventually([] { return !isBulkIndexingActive(); }));
  EXPECT_EQ(file.items, 20);
  // A completed pass is not repeated until somebody wakes the thread.
  EXPECT_EQ(file.started, 1);
  EXPECT_EQ(at("file bulk indexing stopped"), SIZE_MAX);
}

TEST_F(Control, PauseHoldsThePassWhereItIs) {
  indexSettings().useFileIndex = true;
  file.holdAt = 2;
  init();
  resumeFullScan();
  ASSERT_TRUE(eventually([this] { return file.holding.load(); }));
  pauseFullScan();
  file.released = true;
  sy_sleep_ms(2000);
  // The item in hand is finished; the next checkpoint holds the pass.
  EXPECT_EQ(file.items, 3);
  EXPECT_TRUE(isBulkIndexingActive());
  EXPECT_FALSE(isFullScanIndexing());
  resumeFullScan();
  ASSERT_TRUE(eventually([this] { return file.completed == 1; }));
  EXPECT_EQ(file.items, 20);
  EXPECT_EQ(file.started, 1);
  EXPECT_EQ(at("file bulk indexing stopped"), SIZE_MAX);
}

TEST_F(Control, StartInTheMiddleOfAPassStartsAgainFromTheBeginning) {
  indexSettings().useFileIndex = true;
  file.holdAt = 2;
  init();
  resumeFullScan();
  ASSERT_TRUE(eventually([this] { return file.holding.load(); }));
  startIndexing();
  file.released = true;
  ASSERT_TRUE(eventually([this] { return file.completed == 1; }));
  EXPECT_EQ(file.started, 2);
  EXPECT_EQ(file.items, 23);
  EXPECT_NE(at("file bulk indexing stopped"), SIZE_MAX);
  EXPECT_NE(at("setStartIndexingFile(false) call"), SIZE_MAX);
}

TEST_F(Control, ASourceThatIsOffWakesAndWaitsAgain) {
  init();
  ASSERT_TRUE(eventually([this] { return at("bulkIndexHistoryThread() start") != SIZE_MAX; }));
  EXPECT_FALSE(isBulkIndexingActive());
  startIndexing();
  ASSERT_TRUE(eventually([this] { return at("history bulk indexing thread waked up") != SIZE_MAX; }));
  ASSERT_TRUE(eventually([this] { return at("setBulkIndexHistoryThreadSleepMode(true) call") != SIZE_MAX; }));
  EXPECT_EQ(history.started, 0);
}

// Waking threads whose sources are all off runs no pass, so nothing may
// report one as running, not even for the moment each thread looks at its
// settings (a status poll there would say a full scan is on).
TEST_F(Control, ThreadsWithEverySourceOffNeverCountAsRunningAPass) {
  init();
  std::atomic<bool> done{false};
  std::atomic<int> seenActive{0};
  std::thread poller([&] {
    while (!done.load())
      if (isBulkIndexingActive()) ++seenActive;
  });
  for (int i = 0; i < kWakeRounds; ++i) {
    startIndexing();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  done = true;
  poller.join();
  EXPECT_EQ(seenActive.load(), 0);
  EXPECT_EQ(file.started + history.started + chat.started, 0);
}

TEST_F(Control, ARescanRestartsARunningPassOrWakesAnIdleThread) {
  indexSettings().useFileIndex = true;
  init();
  resumeFullScan();
  ASSERT_TRUE(eventually([this] { return file.completed == 1; }));
  ASSERT_TRUE(eventually([] { return !isBulkIndexingActive(); }));
  requestFileRescan();
  ASSERT_TRUE(eventually([this] { return file.completed == 2; }));
  EXPECT_EQ(file.started, 2);
  file.released = false;
  file.holdAt = 2;
  requestFileRescan();
  ASSERT_TRUE(eventually([this] { return file.holding.load(); }));
  requestFileRescan();
  file.released = true;
  ASSERT_TRUE(eventually([this] { return file.completed == 3; }));
  EXPECT_EQ(file.started, 4);
  EXPECT_NE(at("file bulk indexing stopped"), SIZE_MAX);
}

TEST_F(Control, FinalizeDuringAPauseEndsEveryThreadWithTheWaitLinesInOrder) {
  indexSettings().useFileIndex = true;
  indexSettings().useChatIndex = true;
  init();
  ASSERT_TRUE(eventually([this] { return file.started == 1 && chat.started == 1; }));
  char err[2048] = "";
  ASSERT_EQ(finalizeIndexing(err), 0);
  const char* order[][2] = {
      {"bulkIndexFileThread() end", "\tfile indexing thread wait end"},
      {"bulkIndexMailThread() end", "\tmail indexing thread wait end"},
      {"bulkIndexHistoryThread() end", "\thistory indexing thread wait end"},
      {"bulkIndexChatThread() end", "\tchat indexing thread wait end"},
      {"triggeredIndexThread() end", "\ttrig indexing thread wait end"},
  };
  size_t lastWait = 0;
  for (auto& pair : order) {
    size_t end = at(pair[0]);
    size_t wait = at(pair[1]);
    ASSERT_NE(end, SIZE_MAX) << pair[0];
    ASSERT_NE(wait, SIZE_MAX) << pair[1];
    EXPECT_LT(end, wait) << pair[0];
    EXPECT_GT(wait, lastWait) << pair[1];
    lastWait = wait;
  }
  EXPECT_NE(at("file bulk indexing stopped"), SIZE_MAX);
  EXPECT_NE(at("triggered indexing stopped"), SIZE_MAX);
  EXPECT_EQ(file.items, 0);
  EXPECT_EQ(pauseFullScan(), 1);
  EXPECT_TRUE(isIndexingStopping());
  clearLog();
  EXPECT_EQ(finalizeIndexing(err), 0);
  EXPECT_NE(at("indexing already finalized"), SIZE_MAX);

  // Initialised again, it runs again.
  init();
  EXPECT_FALSE(isIndexingStopping());
  init();
  EXPECT_NE(at("indexing already initialized"), SIZE_MAX);
  resumeFullScan();
  ASSERT_TRUE(eventually([this] { return file.completed == 1; }));
}

// The mail thread runs the Outlook Express pass, then the Outlook pass, each
// only when its store was found and its folder list is not empty; a pass
// that ends at a checkpoint skips the rest.
TEST_F(Control, TheMailThreadRunsItsTwoPassesInOrder) {
  struct Case {
    bool oeFound, ooFound;
    const char* oeList;
    int oeResult;
    int oeRuns, ooRuns;
    const char* stoppedLine;
  } cases[] = {
      {true, true, "Inbox", 0, 1, 1, nullptr},
      {false, true, "Inbox", 0, 0, 1, nullptr},
      {true, true, "", 0, 0, 1, nullptr},
      {true, false, "Inbox", 0, 1, 0, nullptr},
      {true, true, "Inbox", -1, 2, 1, "oe mail bulk indexing stopped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.oeList + std::to_string(c.oeFound) + std::to_string(c.ooFound) + std::to_string(c.oeResult));
    std::atomic<int> oe{0}, oo{0};
    IndexSources src;
    // Only the first pass ends at a checkpoint; the pass after it completes.
    src.oeBulk = [&] { return ++oe == 1 ? c.oeResult : 0; };
    src.ooBulk = [&] {
      ++oo;
      return 0;
    };
    setIndexSources(src);
    setNumber("I2", 1);
    setText("I15", c.oeList);
    setText("I14", "Inbox");
    char err[2048] = "";
    ASSERT_EQ(readEnvFromIni(err, "sys.rc"), 0);
    oeStoreAvailable = c.oeFound;
    outlookAvailable = c.ooFound;
    clearLog();
    init();
    resumeFullScan();
    ASSERT_TRUE(eventually([&] { return at("mail bulk indexing thread waked up") != SIZE_MAX || oe > 0 || oo > 0; }));
    ASSERT_TRUE(eventually([&] { return oe == c.oeRuns && oo == c.ooRuns; }));
    finalizeIndexing(err);
    EXPECT_EQ(oe, c.oeRuns);
    EXPECT_EQ(oo, c.ooRuns);
    if (c.stoppedLine) {
      EXPECT_NE(at(c.stoppedLine), SIZE_MAX);
    }
  }
  oeStoreAvailable = false;
  outlookAvailable = false;
}

TEST_F(Control, AFaultEscapingAPassIsLoggedAndTheThreadLives) {
  IndexSources src;
  std::atomic<int> runs{0};
  src.fileBulk = [&]() -> int {
    if (++runs == 1) throw std::runtime_error("reader fault");
    return 0;
  };
  setIndexSources(src);
  indexSettings().useFileIndex = true;
  init();
  resumeFullScan();
  ASSERT_TRUE(eventually([this] { return at("Error - Bulk - Exception : reader fault") != SIZE_MAX; }));
  startIndexing();
  EXPECT_TRUE(eventually([&] { return runs == 2; }));
}

TEST_F(Control, TheCurrentItemKeepsItsFirst255Bytes) {
  std::string path(300, 'p');
  setCurrentIndexingItem(path);
  char out[256];
  memset(out, 'x', sizeof out);
  getCurrentIndexingItem(out);
  EXPECT_EQ(std::string(out), path.substr(0, 255));
  setCurrentIndexingItem("short");
  getCurrentIndexingItem(out);
  EXPECT_STREQ(out, "short");
}

}  // namespace
