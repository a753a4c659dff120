// The real-time thread end to end against fake indexers: settings read from
// the registry, the detector and the indexing threads running on compressed
// time. A fake index kept by the fake file indexer must come into line with
// the folder after every kind of change, after changes lost to an overflow
// and with a subtree left unwatched; and each change must be routed to the
// right indexer.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "indexer/ix-control.h"
#include "indexer/ix-detector.h"
#include "indexer/ix-settings.h"
#include "indexer/ix-sources.h"
#include "indexer/iz-path.h"
#include "indexer/iz-walker.h"
#include "sys/sy-clock.h"
#include "tests/indexer-pipeline/ix-fixture.h"

namespace {

using ixtest::eventually;
using ixtest::makeDirs;
using ixtest::readWhole;
using ixtest::writeWhole;

struct Call {
  std::string kind;
  std::string path;
  int action;
  std::string oldPath;
};

// The folder's regular files with their contents, as a bulk pass sees them.
std::map<std::string, std::string> listFolder(const std::string& folder) {
  std::map<std::string, std::string> out;
  DirectoryWalker w;
  if (w.Open(folder.c_str(), true, false) != 0) return out;
  std::string path;
  while (w.Next(path) == 0) out[path] = readWhole(path);
  return out;
}

class RealTime : public ixtest::ScratchTree {
 public:
  void SetUp() override {
    ixtest::ScratchTree::SetUp();
    makeDirs(data() + "/chat");
    makeDirs(data() + "/oe");
    makeDirs(data() + "/.mozilla/hist");
    makeDirs(root_ + "/outside");
    setNumber("I1", 1);
    setNumber("I23", 1);
    setText("I5", data());
    IndexSources src;
    src.fileBulk = [this] { return fileBulk(); };
    src.fileConditional = [this](TS_TableSet&, const std::string& path, int action, const std::string& old, int) {
      return fileConditional(path, action, old);
    };
    src.chatConditional = [this](TS_TableSet&, const std::string& path, int) {
      record({"chat", path, 0, ""});
      return 0;
    };
    src.historyConditional = [this](TS_TableSet&, int) {
      record({"history", "", 0, ""});
      if (historyThrows_) throw IndexingFault(9, "fault");
      return 0;
    };
    src.oeSync = [this](TS_TableSet&, const std::set<std::string>& stores, int) {
      std::string all;
      for (const std::string& s : stores) all += s + ";";
      record({"oe", all, 0, ""});
      return 0;
    };
    src.oeStoreRoot = [this](char*, std::string& out) {
      out = data() + "/oe";
      return 0;
    };
    src.historyFolders = [this](char*, std::vector<std::string>& out) {
      out = {data() + "/.mozilla/hist"};
      return 0;
    };
    src.chatFolders = [this](char*, std::vector<std::string>& out) {
      out = {data() + "/chat"};
      return 0;
    };
    setIndexSources(src);
  }

  void TearDown() override {
    char err[2048] = "";
    finalizeIndexing(err);
    setIndexSources(IndexSources());
    setDetectorWatchHook(nullptr);
    oeStoreAvailable = false;
    outlookAvailable = false;
    ixtest::ScratchTree::TearDown();
  }

  void begin() {
    char err[2048] = "";
    ASSERT_EQ(readEnvFromIni(err, "sys.rc"), 0) << err;
    ASSERT_EQ(initializeIndexing(err), 0) << err;
    resumeFullScan();
  }

  void record(const Call& c) {
    std::lock_guard<std::mutex> guard(m_);
    calls_.push_back(c);
  }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> guard(m_);
    return calls_;
  }
  bool called(const std::string& kind, const std::string& path) {
    for (const Call& c : calls())
      if (c.kind == kind && c.path == path) return true;
    return false;
  }

  // The fake file indexer: a record per existing file, holding its text.
  int fileConditional(const std::string& path, int action, const std::string& old) {
    record({"file", path, action, old});
    if (getFileName(path) == "boom.txt") throw IndexingFault(7, "fault");
    if (getFileName(path) == "stop.txt" && !stopped_.exchange(true)) return -1;
    std::lock_guard<std::mutex> guard(m_);
    if (action == kChangeRenamedNew) index_.erase(old);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      index_[path] = readWhole(path);
    else
      index_.erase(path);
    return 0;
  }

  // The fake bulk pass: re-checks every file and sweeps the vanished;
  // passes_ counts the completed passes.
  int fileBulk() {
    std::map<std::string, std::string> now = listFolder(data());
    for (size_t i = 0; i < now.size(); ++i)
      if (fileIndexCheckpoint() == 1) return -1;
    std::lock_guard<std::mutex> guard(m_);
    index_ = now;
    ++passes_;
    return 0;
  }

  bool inLine() {
    std::map<std::string, std::string> now = listFolder(data());
    std::lock_guard<std::mutex> guard(m_);
    return index_ == now;
  }

  SyClockSpeedScope fast{1000};
  std::mutex m_;
  std::vector<Call> calls_;
  std::map<std::string, std::string> index_;
  std::atomic<int> passes_{0};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> historyThrows_{false};
};

TEST_F(RealTime, TheIndexFollowsEveryKindOfChange) {
  begin();
  ASSERT_TRUE(eventually([this] { return passes_ == 1; }));
  struct Step {
    const char* name;
    std::function<void()> act;
  } steps[] = {
      {"create", [this] { writeWhole(data() + "/a.txt", "one"); }},
      {"modify", [this] { writeWhole(data() + "/a.txt", "two"); }},
      {"rename", [this] { ASSERT_EQ(rename((data() + "/a.txt").c_str(), (data() + "/b.txt").c_str()), 0); }},
      {"rename to another extension",
       [this] { ASSERT_EQ(rename((data() + "/b.txt").c_str(), (data() + "/b.jpg").c_str()), 0); }},
      {"delete", [this] { ASSERT_EQ(unlink((data() + "/b.jpg").c_str()), 0); }},
      {"folder with files",
       [this] {
         makeDirs(data() + "/d/e");
         writeWhole(data() + "/d/x.txt", "x");
         writeWhole(data() + "/d/e/y.txt", "y");
       }},
      {"folder moved out",
       [this] { ASSERT_EQ(rename((data() + "/d").c_str(), (root_ + "/outside/d").c_str()), 0); }},
      {"folder moved in",
       [this] { ASSERT_EQ(rename((root_ + "/outside/d").c_str(), (data() + "/m").c_str()), 0); }},
      {"folder moved inside", [this] { ASSERT_EQ(rename((data() + "/m").c_str(), (data() + "/n").c_str()), 0); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_TRUE(eventually([this] { return inLine(); }));
  }
}

TEST_F(RealTime, ChangesLostToAnOverflowComeBackWithARescan) {
  begin();
  ASSERT_TRUE(eventually([this] { return passes_ == 1; }));
  // Changes made while nothing watches are lost, as in an overflow.
  char err[2048] = "";
  stopDetector(err);
  writeWhole(data() + "/lost.txt", "x");
  startDetector(err);
  sy_sleep_ms(10000);
  EXPECT_FALSE(inLine());
  injectDetectorOverflow();
  EXPECT_TRUE(eventually([this] { return passes_ == 2; }));
  EXPECT_TRUE(eventually([this] { return inLine(); }));
}

TEST_F(RealTime, AnUnwatchedSubtreeIsLoggedOnceAndLeftToTheBulkPass) {
  makeDirs(data() + "/big/sub");
  setDetectorWatchHook([this](const std::string& folder) { return folder == data() + "/big" ? ENOSPC : 0; });
  begin();
  ASSERT_TRUE(eventually([this] { return passes_ == 1; }));
  writeWhole(data() + "/big/sub/x.txt", "x");
  writeWhole(data() + "/big/y.txt", "y");
  writeWhole(data() + "/seen.txt", "x");
  EXPECT_TRUE(eventually([this] { return called("file", data() + "/seen.txt"); }));
  EXPECT_FALSE(inLine());
  std::string text = log();
  size_t first = text.find("max_user_watches");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("max_user_watches", first + 1), std::string::npos);
  startIndexing();
  EXPECT_TRUE(eventually([this] { return passes_ == 2; }));
  EXPECT_TRUE(eventually([this] { return inLine(); }));
}

TEST_F(RealTime, ChangesGoToTheirIndexer) {
  setNumber("I2", 1);
  setNumber("I3", 1);
  setNumber("I4", 1);
  oeStoreAvailable = true;
  // A gathering window of 150 real ms, so each burst of writes below lands
  // in one batch.
  SyClockSpeedScope slower(20);
  begin();
  ASSERT_TRUE(eventually([this] { return passes_ == 1; }));
  writeWhole(data() + "/chat/log.xml", "<Log/>");
  writeWhole(data() + "/chat/notes.txt", "x");
  // With no Outlook Express folder chosen, store changes are dropped. The
  // history folder lies below a hidden folder, which the indexed folder's
  // walk does not enter: it is watched as a root of its own.
  writeWhole(data() + "/oe/Inbox.dbx", "x");
  writeWhole(data() + "/.mozilla/hist/places.sqlite-wal", "x");
  writeWhole(data() + "/.mozilla/hist/places.sqlite", "x");
  writeWhole(data() + "/done.txt", "x");
  ASSERT_TRUE(eventually([this] { return called("file", data() + "/done.txt"); }));
  ASSERT_TRUE(eventually([this] { return called("history", ""); }));
  EXPECT_TRUE(called("chat", data() + "/chat/log.xml"));
  EXPECT_FALSE(called("file", data() + "/chat/log.xml"));
  EXPECT_TRUE(called("file", data() + "/chat/notes.txt"));
  EXPECT_FALSE(called("file", data() + "/oe/Inbox.dbx"));
  EXPECT_FALSE(called("file", data() + "/.mozilla/hist/places.sqlite"));
  int histories = 0, stores = 0;
  for (const Call& c : calls()) {
    histories += c.kind == "history";
    stores += c.kind == "oe";
  }
  // Four history changes, one synchronisation.
  EXPECT_EQ(histories, 1);
  EXPECT_EQ(stores, 0);

  setText("I15", "Inbox");
  char err[2048] = "";
  ASSERT_EQ(readEnvFromIni(err, "sys.rc"), 0);
  writeWhole(data() + "/oe/Inbox.dbx", "y");
  writeWhole(data() + "/oe/Sent.dbx", "y");
  writeWhole(data() + "/oe/Inbox.dbx", "z");
  ASSERT_TRUE(eventually([this] { return called("oe", data() + "/oe/Inbox.dbx;" + data() + "/oe/Sent.dbx;"); }));

  // A fault in the history pass is logged, and the thread goes on.
  historyThrows_ = true;
  writeWhole(data() + "/.mozilla/hist/places.sqlite", "y");
  ASSERT_TRUE(eventually([this] { return log().find("Error - History Realtime - Exception (9)") != std::string::npos; }));
  writeWhole(data() + "/after.txt", "x");
  EXPECT_TRUE(eventually([this] { return called("file", data() + "/after.txt"); }));
}

TEST_F(RealTime, AChangedPstReachesTheOutlookSyncByItsDisplayName) {
  // One PST outside the indexed folder (its folder is watched for its own
  // files), one inside it.
  makeDirs(root_ + "/outside/sub");
  const std::string outside = root_ + "/outside/mail.pst", inside = data() + "/other.pst";
  IndexSources src = getIndexSources();
  src.ooStores = [=](char*, std::map<std::string, std::string>& out) {
    out = {{outside, "My Mail"}, {inside, "Other"}};
    return 0;
  };
  src.ooSync = [this](TS_TableSet&, const std::set<std::string>& stores, int mode) {
    std::string all;
    for (const std::string& s : stores) all += s + ";";
    record({"oo", all, mode, ""});
    return 0;
  };
  setIndexSources(src);
  setNumber("I2", 1);
  outlookAvailable = true;
  SyClockSpeedScope slower(20);
  begin();
  ASSERT_TRUE(eventually([this] { return passes_ == 1; }));
  // No Outlook folder chosen: dropped, and not indexed as files.
  writeWhole(outside, "x");
  writeWhole(inside, "x");
  writeWhole(data() + "/done.txt", "x");
  ASSERT_TRUE(eventually([this] { return called("file", data() + "/done.txt"); }));
  EXPECT_FALSE(called("file", inside));
  for (const Call& c : calls()) EXPECT_NE(c.kind, "oo");

  setText("I14", ":ALL");
  char err[2048] = "";
  ASSERT_EQ(readEnvFromIni(err, "sys.rc"), 0);
  writeWhole(outside, "y");
  writeWhole(inside, "y");
  writeWhole(outside, "z");
  // The three writes gather into one batch ("My Mail;Other;") unless the
  // machine is so busy that they span the gathering pause; then they are
  // synchronised over two batches. A change of the inside store is the
  // barrier: once a sync of it is seen after it was written, every change
  // written before it has been synchronised.
  auto syncs = [this](const std::string& store) {
    int n = 0;
    for (const Call& c : calls()) n += c.kind == "oo" && c.path.find(store) != std::string::npos;
    return n;
  };
  ASSERT_TRUE(eventually([&] { return syncs("My Mail;") > 0 && syncs("Other;") > 0; })) << log();
  const int insideSyncs = syncs("Other;");
  writeWhole(inside, "b");
  ASSERT_TRUE(eventually([&] { return syncs("Other;") > insideSyncs; })) << log();
  const int synced = syncs(";");
  for (const Call& c : calls()) {
    if (c.kind == "oo") {
      EXPECT_EQ(c.action, kIndexModeRealTime);
    }
  }
  // A file beside a PST, or below its folder, is no store.
  writeWhole(root_ + "/outside/notes.txt", "x");
  writeWhole(root_ + "/outside/sub/deep.pst", "x");
  writeWhole(data() + "/after.txt", "x");
  ASSERT_TRUE(eventually([this] { return called("file", data() + "/after.txt"); }));
  EXPECT_FALSE(called("file", root_ + "/outside/sub/deep.pst"));
  EXPECT_EQ(syncs(";"), synced);
  // Without Outlook found at start-up, a PST's change is dropped.
  outlookAvailable = false;
  writeWhole(outside, "w");
  writeWhole(data() + "/last.txt", "x");
  ASSERT_TRUE(eventually([this] { return called("file", data() + "/last.txt"); }));
  EXPECT_EQ(syncs(";"), synced);
}

TEST_F(RealTime, OwnFilesFaultsAndEarlyEnds) {
  // The whole scratch tree is indexed, the installation root with its log
  // among it: its changes (the log's own lines) are never handed over.
  setText("I5", root_);
  begin();
  ASSERT_TRUE(eventually([this] { return passes_ == 1; }));
  writeWhole(data() + "/boom.txt", "x");
  writeWhole(data() + "/after-boom.txt", "x");
  ASSERT_TRUE(eventually([this] { return called("file", data() + "/after-boom.txt"); }));
  EXPECT_NE(log().find("Error - File Realtime - Exception (7) : " + data() + "/boom.txt"), std::string::npos);

  // A batch ended by -1 leaves the rest of the queue to the next cycle,
  // which takes it without waiting for another change.
  writeWhole(data() + "/stop.txt", "x");
  writeWhole(data() + "/later.txt", "x");
  ASSERT_TRUE(eventually([this] { return called("file", data() + "/later.txt"); }));
  EXPECT_NE(log().find("file triggered indexing stopped"), std::string::npos);
  for (const Call& c : calls()) EXPECT_FALSE(isPathUnderFolder(root_ + "/prog", c.path)) << c.path;

  // With real-time indexing switched off, changes are dropped. It stays
  // off to the end, so a change routed late cannot be taken for one that
  // was handed over.
  indexSettings().enableTriggeredIndexing = false;
  writeWhole(data() + "/off.txt", "x");
  writeWhole(data() + "/off2.txt", "x");
  eventually([] { return detectorQueueSize() == 0; });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(called("file", data() + "/off.txt"));
  EXPECT_FALSE(called("file", data() + "/off2.txt"));
}

}  // namespace
