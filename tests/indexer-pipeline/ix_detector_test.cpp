// The inotify detector: how file system events become changes (creation,
// saves, renames, deletions, folders made, moved in, out and inside the
// tree), what is not watched, and what happens to changes that cannot be
// reported: the kernel's overflow, a full queue, the watch limit, and a
// rebuild of the set while changes wait; roots that go and come back; one
// detector's calls and queue, nested roots, and folders watched for their
// own files only.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "indexer/ix-detector.h"
#include "indexer/ix-sources.h"
#include "tests/indexer-pipeline/ix-fixture.h"

namespace {

using ixtest::eventually;
using ixtest::makeDirs;
using ixtest::writeWhole;

// A change with its paths relative to the data folder.
struct Got {
  int action;
  std::string path;
  std::string oldPath;
  bool operator<(const Got& o) const {
    return std::tie(path, action, oldPath) < std::tie(o.path, o.action, o.oldPath);
  }
  bool operator==(const Got& o) const {
    return action == o.action && path == o.path && oldPath == o.oldPath;
  }
};

std::ostream& operator<<(std::ostream& os, const Got& g) {
  return os << "{" << g.action << " " << g.path << " <- " << g.oldPath << "}";
}

std::atomic<int> rescans{0};

class Detector : public ixtest::ScratchTree {
 public:
  void SetUp() override {
    ixtest::ScratchTree::SetUp();
    rescans = 0;
    setDetectorRescanHandler([] { ++rescans; });
    makeDirs(data() + "/skip");
    makeDirs(data() + "/.hid");
    makeDirs(root_ + "/outside");
  }
  void TearDown() override {
    char err[2048] = "";
    finalizeDetector(err);
    setDetectorRescanHandler(nullptr);
    setDetectorWatchHook(nullptr);
    setDetectorQueueBound(0);
    ixtest::ScratchTree::TearDown();
  }

  DetectorConfig config() const {
    DetectorConfig c;
    c.roots = {data()};
    c.excluded = {data() + "/skip"};
    c.programRoot = root_ + "/prog";
    return c;
  }

  void start() { start(config()); }
  void start(const DetectorConfig& c) {
    char err[2048] = "";
    ASSERT_EQ(initializeDetector(err, c), 0) << err;
    ASSERT_EQ(startDetector(err), 0) << err;
  }

  std::string rel(const std::string& path) const {
    std::string prefix = data() + "/";
    if (path.compare(0, prefix.size(), prefix) == 0) return path.substr(prefix.size());
    return path;
  }

  // Waits until at least n changes wait, gives the detector a moment to
  // queue any that follow, and takes them all, sorted.
  std::vector<Got> take(size_t n) {
    eventually([n] { return detectorQueueSize() >= n; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<Got> out;
    std::string path, oldPath;
    int action = 0;
    while (nextDetectedChange(path, action, oldPath) == 0) {
      out.push_back(Got{action, rel(path), action == kChangeRenamedNew ? rel(oldPath) : ""});
      oldPath.clear();
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  void rename(const std::string& from, const std::string& to) {
    ASSERT_EQ(::rename(from.c_str(), to.c_str()), 0) << from << " " << strerror(errno);
  }
};

TEST_F(Detector, EventsBecomeChanges) {
  struct Case {
    const char* name;
    std::function<void(Detector&)> prepare;
    std::function<void(Detector&)> act;
    std::vector<Got> expected;
    bool exact;
  };
  auto file = [](const char* name) { return [name](Detector& t) { writeWhole(t.data() + "/" + name, "x"); }; };
  std::vector<Case> cases = {
      // One save is one modified change, however many writes it made; two
      // saves are two changes, also while the first one waits.
      {"create", nullptr, file("a.txt"), {{kChangeAdded, "a.txt", ""}, {kChangeModified, "a.txt", ""}}, true},
      {"modify", file("a.txt"), [](Detector& t) { writeWhole(t.data() + "/a.txt", std::string(100000, 'm')); },
       {{kChangeModified, "a.txt", ""}}, true},
      {"saved twice", file("a.txt"),
       [](Detector& t) {
         writeWhole(t.data() + "/a.txt", "once");
         writeWhole(t.data() + "/a.txt", "twice");
       },
       {{kChangeModified, "a.txt", ""}, {kChangeModified, "a.txt", ""}}, true},
      {"rename", file("a.txt"), [](Detector& t) { t.rename(t.data() + "/a.txt", t.data() + "/b.txt"); },
       {{kChangeRenamedNew, "b.txt", "a.txt"}}, true},
      {"rename to another extension", file("a.txt"),
       [](Detector& t) { t.rename(t.data() + "/a.txt", t.data() + "/a.jpg"); },
       {{kChangeRenamedNew, "a.jpg", "a.txt"}}, true},
      {"delete", file("a.txt"), [](Detector& t) { unlink((t.data() + "/a.txt").c_str()); },
       {{kChangeRemoved, "a.txt", ""}}, true},
      // Files made before the new folder's watch existed are listed.
      {"folder with files",
       nullptr,
       [](Detector& t) {
         makeDirs(t.data() + "/d/e");
         writeWhole(t.data() + "/d/x.txt", "x");
         writeWhole(t.data() + "/d/e/y.txt", "y");
       },
       {{kChangeAdded, "d/e/y.txt", ""}, {kChangeAdded, "d/x.txt", ""}},
       false},
      {"folder moved in",
       [](Detector& t) {
         makeDirs(t.root_ + "/outside/d/e");
         writeWhole(t.root_ + "/outside/d/x.txt", "x");
         writeWhole(t.root_ + "/outside/d/e/y.txt", "y");
       },
       [](Detector& t) { t.rename(t.root_ + "/outside/d", t.data() + "/d"); },
       {{kChangeAdded, "d/e/y.txt", ""}, {kChangeAdded, "d/x.txt", ""}},
       true},
      {"folder moved inside",
       [](Detector& t) {
         makeDirs(t.data() + "/d/e");
         writeWhole(t.data() + "/d/x.txt", "x");
         writeWhole(t.data() + "/d/e/y.txt", "y");
       },
       [](Detector& t) { t.rename(t.data() + "/d", t.data() + "/n"); },
       {{kChangeRenamedNew, "n/e/y.txt", "d/e/y.txt"}, {kChangeRenamedNew, "n/x.txt", "d/x.txt"}},
       true},
      {"folder moved out",
       [](Detector& t) {
         makeDirs(t.data() + "/d");
         writeWhole(t.data() + "/d/x.txt", "x");
       },
       [](Detector& t) { t.rename(t.data() + "/d", t.root_ + "/outside/d"); },
       {{kChangeRemoved, "d", ""}},
       true},
      {"hidden and excluded folders are not watched", nullptr,
       [](Detector& t) {
         writeWhole(t.data() + "/.hid/x.txt", "x");
         writeWhole(t.data() + "/skip/x.txt", "x");
         writeWhole(t.data() + "/last.txt", "x");
       },
       {{kChangeAdded, "last.txt", ""}, {kChangeModified, "last.txt", ""}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare(*this);
    start();
    c.act(*this);
    std::vector<Got> got = take(c.expected.size());
    if (c.exact) {
      EXPECT_EQ(got, c.expected);
    } else {
      for (const Got& e : c.expected) EXPECT_NE(std::find(got.begin(), got.end(), e), got.end()) << e;
    }
    char err[2048] = "";
    finalizeDetector(err);
    // A late event of this case must not reach the next one.
    clearDetectedChanges();
    ASSERT_EQ(system(("rm -rf '" + data() + "'/* '" + root_ + "/outside'/*").c_str()), 0);
  }
  // Only the folder moved out lost records the detector cannot name.
  EXPECT_EQ(rescans.load(), 1);
}

TEST_F(Detector, FoldersMovedInOrInsideKeepBeingWatched) {
  makeDirs(data() + "/d");
  makeDirs(root_ + "/outside/m");
  writeWhole(data() + "/d/x.txt", "x");
  writeWhole(root_ + "/outside/m/y.txt", "y");
  start();
  rename(data() + "/d", data() + "/n");
  rename(root_ + "/outside/m", data() + "/m");
  // Both moves handled before the next files are made (a file made before
  // the walk of the moved folder would also be handed over by the walk).
  EXPECT_EQ(take(2), (std::vector<Got>{{kChangeAdded, "m/y.txt", ""}, {kChangeRenamedNew, "n/x.txt", "d/x.txt"}}));
  writeWhole(data() + "/n/late.txt", "x");
  writeWhole(data() + "/m/late.txt", "x");
  std::vector<Got> got = take(4);
  std::vector<Got> expected = {{kChangeAdded, "m/late.txt", ""},
                               {kChangeModified, "m/late.txt", ""},
                               {kChangeAdded, "n/late.txt", ""},
                               {kChangeModified, "n/late.txt", ""}};
  EXPECT_EQ(got, expected);
}

TEST_F(Detector, OverflowAndAFullQueueAskForARescan) {
  start();
  injectDetectorOverflow();
  EXPECT_TRUE(eventually([] { return rescans.load() == 1; }));

  setDetectorQueueBound(3);
  for (const char* name : {"a", "b", "c", "d", "e"}) {
    std::string path = data() + "/" + name;
    FILE* f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  EXPECT_TRUE(eventually([] { return rescans.load() == 2; }));
  // Once per filling: the later losses of the same filling add none.
  EXPECT_EQ(rescans.load(), 2);
  EXPECT_EQ(take(3).size(), 3u);
  writeWhole(data() + "/f", "x");
  EXPECT_EQ(take(2).size(), 2u);
  EXPECT_EQ(rescans.load(), 2);
}

// A real overflow of the kernel's queue: its events beyond
// max_queued_events are dropped, which only a rescan can make good.
TEST_F(Detector, TheKernelsOverflowAsksForARescan) {
  long limit = std::stol("0" + ixtest::readWhole("/proc/sys/fs/inotify/max_queued_events"));
  if (limit <= 0 || limit > (1L << 20)) GTEST_SKIP() << "max_queued_events out of reach: " << limit;
  start();
  holdDetectorReads(true);
  // Alternate writes to two files, so that no event merges with the one
  // before it: one event each, until the kernel's queue is full.
  int fds[2];
  for (int i = 0; i < 2; ++i) {
    fds[i] = open((data() + "/.burst" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fds[i], 0);
  }
  for (long i = 0; i < limit + 64; ++i) ASSERT_EQ(write(fds[i & 1], "x", 1), 1);
  for (int fd : fds) close(fd);
  writeWhole(data() + "/lost.txt", "x");
  EXPECT_EQ(rescans.load(), 0);
  holdDetectorReads(false);
  EXPECT_TRUE(eventually([] { return rescans.load() == 1; }));
  for (const Got& g : take(0)) EXPECT_EQ(g.path.find("lost"), std::string::npos) << g;
}

TEST_F(Detector, TheWatchLimitIsLoggedOnceAndTheRestIsLeftToTheBulkPass) {
  makeDirs(data() + "/a1/deeper");
  makeDirs(data() + "/a2");
  setDetectorWatchHook([this](const std::string& folder) {
    return folder.compare(0, data().size() + 2, data() + "/a") == 0 ? ENOSPC : 0;
  });
  start();
  EXPECT_EQ(detectorWatchCount(), 1);
  std::string text = log();
  size_t first = text.find("max_user_watches");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("max_user_watches", first + 1), std::string::npos);
  EXPECT_NE(getDetectorErrorText().find("max_user_watches"), std::string::npos);
  // The watched part still reports, and the files of a folder moved in are
  // still listed, though the folder gets no watch.
  writeWhole(data() + "/top.txt", "x");
  makeDirs(root_ + "/outside/new");
  writeWhole(root_ + "/outside/new/x.txt", "x");
  rename(root_ + "/outside/new", data() + "/new");
  std::vector<Got> got = take(3);
  EXPECT_NE(std::find(got.begin(), got.end(), Got{kChangeAdded, "top.txt", ""}), got.end());
  EXPECT_NE(std::find(got.begin(), got.end(), Got{kChangeAdded, "new/x.txt", ""}), got.end());
}

TEST_F(Detector, ARebuildKeepsWaitingChangesAndKeepsWatching) {
  start();
  writeWhole(data() + "/a.txt", "x");
  ASSERT_TRUE(eventually([] { return detectorQueueSize() == 2; }));
  char err[2048] = "";
  ASSERT_EQ(initializeDetector(err, config()), 0);
  EXPECT_TRUE(isDetecting());
  writeWhole(data() + "/b.txt", "x");
  std::vector<Got> got = take(4);
  std::vector<Got> expected = {{kChangeAdded, "a.txt", ""},
                               {kChangeModified, "a.txt", ""},
                               {kChangeAdded, "b.txt", ""},
                               {kChangeModified, "b.txt", ""}};
  EXPECT_EQ(got, expected);
}

// Roots are folders that can go and come back; while one is missing its
// changes are waited for above it.
TEST_F(Detector, ARootDeletedMovedAwayOrMadeAgainIsWatchedWhenItIsThere) {
  writeWhole(data() + "/x.txt", "x");
  start();
  ASSERT_EQ(system(("rm -rf '" + data() + "'").c_str()), 0);
  EXPECT_EQ(take(1), (std::vector<Got>{{kChangeRemoved, "x.txt", ""}}));
  // Made again with a file in a new folder: the file is handed over, and
  // the root reports again.
  makeDirs(data() + "/d");
  writeWhole(data() + "/d/y.txt", "y");
  std::vector<Got> got = take(1);
  EXPECT_NE(std::find(got.begin(), got.end(), Got{kChangeAdded, "d/y.txt", ""}), got.end());
  writeWhole(data() + "/z.txt", "z");
  EXPECT_EQ(take(2), (std::vector<Got>{{kChangeAdded, "z.txt", ""}, {kChangeModified, "z.txt", ""}}));
  // Moved away: its records go with a rescan, and what happens in the
  // moved folder is not reported under the root's path.
  rename(data(), root_ + "/outside/gone");
  EXPECT_EQ(take(1), (std::vector<Got>{{kChangeRemoved, data(), ""}}));
  EXPECT_EQ(rescans.load(), 1);
  writeWhole(root_ + "/outside/gone/w.txt", "w");
  makeDirs(data());
  writeWhole(data() + "/v.txt", "v");
  got = take(1);
  EXPECT_NE(std::find(got.begin(), got.end(), Got{kChangeAdded, "v.txt", ""}), got.end());
  for (const Got& g : got) EXPECT_EQ(g.path.find("w.txt"), std::string::npos) << g;
}

TEST_F(Detector, ARootMadeAfterTheStartIsWatched) {
  DetectorConfig c = config();
  std::string later = root_ + "/later/deep";
  c.roots = {later};
  start(c);
  EXPECT_EQ(detectorWatchCount(), 0);
  makeDirs(root_ + "/later");
  writeWhole(root_ + "/later/not-a-root.txt", "x");
  makeDirs(later + "/sub");
  writeWhole(later + "/sub/a.txt", "a");
  std::vector<Got> got = take(1);
  EXPECT_NE(std::find(got.begin(), got.end(), Got{kChangeAdded, later + "/sub/a.txt", ""}), got.end());
  for (const Got& g : got) EXPECT_EQ(g.path.find("not-a-root"), std::string::npos) << g;
  writeWhole(later + "/b.txt", "b");
  EXPECT_EQ(take(2), (std::vector<Got>{{kChangeAdded, later + "/b.txt", ""}, {kChangeModified, later + "/b.txt", ""}}));
  EXPECT_EQ(detectorWatchCount(), 2);
}

TEST_F(Detector, StartAndStopTwice) {
  start();
  char err[2048] = "";
  clearLog();
  EXPECT_EQ(startDetector(err), 0);
  EXPECT_NE(log().find("\tdetecting already started"), std::string::npos);
  EXPECT_EQ(stopDetector(err), 0);
  EXPECT_FALSE(isDetecting());
  EXPECT_EQ(detectorWatchCount(), 0);
  EXPECT_NE(log().find("DirectoryDetector::StopDetecting(" + data() + ") call"), std::string::npos);
  EXPECT_EQ(stopDetector(err), 0);
  EXPECT_NE(log().find("\tdetecting not started"), std::string::npos);
  // Changes while stopped are not seen; started again, it watches again.
  writeWhole(data() + "/a.txt", "x");
  EXPECT_EQ(startDetector(err), 0);
  writeWhole(data() + "/b.txt", "x");
  std::vector<Got> got = take(2);
  EXPECT_EQ(got, (std::vector<Got>{{kChangeAdded, "b.txt", ""}, {kChangeModified, "b.txt", ""}}));
  clearLog();
  EXPECT_EQ(finalizeDetector(err), 0);
  std::string text = log();
  size_t at = text.find("finalizeDetector() call");
  ASSERT_NE(at, std::string::npos) << text;
  at = text.find("DirectoryDetector::Finalize(" + data() + ") call", at);
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("HandleDirectoryChange() end", at), std::string::npos) << text;
}

// One detector by itself: its calls, their refusals with the detector error
// text, its queue, and its log lines.
TEST_F(Detector, ADetectorsCallsAndQueue) {
  DirectoryDetector d;
  EXPECT_EQ(d.Finalize(), 0);  // never initialised
  EXPECT_EQ(d.GetFolder(), "");
  clearLog();
  ASSERT_EQ(d.Initialize(data(), config()), 0);
  EXPECT_EQ(d.GetFolder(), data());
  EXPECT_EQ(d.StopDetecting(), 1);
  EXPECT_EQ(getDetectorErrorText(), "already stopped");
  ASSERT_EQ(d.StartDectecting(), 0);
  EXPECT_EQ(d.StartDectecting(), 1);
  EXPECT_EQ(getDetectorErrorText(), "already detecting");
  writeWhole(data() + "/a.txt", "x");
  ASSERT_TRUE(eventually([&] { return d.GetChangeCount() == 2; }));
  int action = -1;
  std::string path;
  ASSERT_EQ(d.PopChange(&action, &path), 0);
  EXPECT_EQ(action, kChangeAdded);
  EXPECT_EQ(path, data() + "/a.txt");
  EXPECT_EQ(d.PushChange(kChangeRemoved, "/elsewhere"), 0);
  EXPECT_EQ(d.GetChangeCount(), 2);
  ASSERT_EQ(d.PopChange(&action, &path), 0);
  EXPECT_EQ(action, kChangeModified);
  ASSERT_EQ(d.PopChange(&action, &path), 0);
  EXPECT_EQ(path, "/elsewhere");
  EXPECT_EQ(d.PopChange(&action, &path), 1);
  d.PushChange(kChangeAdded, "/x");
  d.ClearChanges();
  EXPECT_EQ(d.GetChangeCount(), 0);
  ASSERT_EQ(d.StopDetecting(), 0);
  writeWhole(data() + "/b.txt", "x");  // not seen while stopped
  EXPECT_EQ(d.Finalize(), 0);
  EXPECT_EQ(d.GetChangeCount(), 0);
  std::string text = log();
  size_t at = 0;
  for (const std::string& line :
       {"DirectoryDetector::Initialize(" + data() + ") call", std::string("HandleDirectoryChange() start"),
        "DirectoryDetector::StopDetecting(" + data() + ") call", "DirectoryDetector::StartDectecting(" + data() + ") call",
        "DirectoryDetector::Finalize(" + data() + ") call", std::string("HandleDirectoryChange() end")}) {
    size_t next = text.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << " in " << text;
    at = next;
  }
}

// Several roots, one inside another: each folder reports once, through the
// detector of its innermost root, and the changes come root by root.
TEST_F(Detector, NestedRootsReportOnceEachInTheRootsOrder) {
  makeDirs(data() + "/inner");
  DetectorConfig c = config();
  c.roots = {data(), data() + "/inner", data()};
  start(c);
  writeWhole(data() + "/inner/i.txt", "x");
  ASSERT_TRUE(eventually([] { return detectorQueueSize() >= 2; }));
  writeWhole(data() + "/o.txt", "x");
  ASSERT_TRUE(eventually([] { return detectorQueueSize() >= 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::vector<std::string> order;
  std::string path, oldPath;
  int action = 0;
  while (nextDetectedChange(path, action, oldPath) == 0) order.push_back(rel(path));
  EXPECT_EQ(order, (std::vector<std::string>{"o.txt", "o.txt", "inner/i.txt", "inner/i.txt"}));
}

TEST_F(Detector, AFlatFolderReportsItsOwnFilesOnly) {
  // Outside the roots: the files directly in it, not those of a folder in
  // it, old or new. Inside a root it is the root's, whose subfolders stay
  // watched; named twice it is watched once.
  std::string pst = root_ + "/outside";
  makeDirs(pst + "/sub");
  makeDirs(data() + "/mail/deep");
  DetectorConfig c = config();
  c.flat = {pst, data() + "/mail", pst};
  start(c);
  writeWhole(pst + "/sub/other.pst", "x");
  makeDirs(pst + "/new");
  writeWhole(pst + "/new/n.pst", "x");
  writeWhole(pst + "/store.pst", "x");
  writeWhole(data() + "/mail/deep/d.pst", "x");
  writeWhole(data() + "/mail/m.pst", "x");
  std::vector<Got> expected = {{kChangeAdded, pst + "/store.pst", ""}, {kChangeModified, pst + "/store.pst", ""},
                               {kChangeAdded, "mail/deep/d.pst", ""},   {kChangeModified, "mail/deep/d.pst", ""},
                               {kChangeAdded, "mail/m.pst", ""},        {kChangeModified, "mail/m.pst", ""}};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(take(6), expected);
}

}  // namespace
