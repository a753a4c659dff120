// The real-time thread against the real engine and the real file indexer:
// after every kind of change in the indexed folder, after changes lost to
// an overflow and with a subtree left unwatched, the records (their KEYs,
// and the text of the one that changed) come into line with the folder.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "indexer/hwzi.h"
#include "indexer/ix-detector.h"
#include "indexer/iz-walker.h"
#include "tests/indexer-pipeline/ix-engine-fixture.h"

namespace {

using ixtest::eventually;
using ixtest::makeDirs;
using ixtest::writeWhole;

class EngineRealTime : public ixtest::EngineTree {
 public:
  void SetUp() override {
    ixtest::EngineTree::SetUp();
    if (HasFatalFailure()) return;
    makeDirs(root_ + "/outside");
    setFileSource("TXT", "JPG");
  }
  void TearDown() override {
    setDetectorWatchHook(nullptr);
    ixtest::EngineTree::TearDown();
  }

  // Starts the threads and waits for the first pass to end.
  void begin() {
    char err[2048] = "";
    ASSERT_EQ(readEnvFromIni(err, "sys.rc"), 0) << err;
    ASSERT_EQ(initializeIndexing(err), 0) << err;
    startIndexing();
    resumeFullScan();
    ASSERT_TRUE(eventually([this] { return passesEnded() >= 1; })) << log();
    // startIndexing and resumeFullScan may each bring a pass: let both end.
    sy_sleep_ms(5000);
    ASSERT_TRUE(eventually([] { return !isBulkIndexingActive(); }));
  }
  int passesEnded() {
    std::string l = log();
    int n = 0;
    for (size_t at = l.find("indexFileBulk() end"); at != std::string::npos;
         at = l.find("indexFileBulk() end", at + 1))
      ++n;
    return n;
  }

  // Every KEY of the documents' and the pictures' tables.
  std::set<std::string> indexed() {
    std::set<std::string> all = keysOf(HWZI_TABLE_DOC, "");
    for (const std::string& k : keysOf(HWZI_TABLE_MUL, "")) all.insert(k);
    return all;
  }
  std::set<std::string> onDisk() {
    std::set<std::string> out;
    DirectoryWalker w;
    if (w.Open(data().c_str(), true, false) != 0) return out;
    std::string path;
    while (w.Next(path) == 0) out.insert(path);
    return out;
  }
  bool inLine() { return indexed() == onDisk(); }
};

TEST_F(EngineRealTime, TheRecordsFollowEveryKindOfChange) {
  begin();
  struct Step {
    const char* name;
    std::function<void()> act;
    const char* word;  // a word the changed file's record must hold
    const char* holder;
  } steps[] = {
      {"create", [this] { writeWhole(data() + "/a.txt", "apple"); }, "apple", "/a.txt"},
      {"modify", [this] { writeWhole(data() + "/a.txt", "banana"); }, "banana", "/a.txt"},
      {"rename", [this] { ASSERT_EQ(rename((data() + "/a.txt").c_str(), (data() + "/b.txt").c_str()), 0); },
       "banana", "/b.txt"},
      {"rename to another extension",
       [this] { ASSERT_EQ(rename((data() + "/b.txt").c_str(), (data() + "/b.jpg").c_str()), 0); }, nullptr, nullptr},
      {"delete", [this] { ASSERT_EQ(unlink((data() + "/b.jpg").c_str()), 0); }, nullptr, nullptr},
      {"folder with files",
       [this] {
         makeDirs(data() + "/d/e");
         writeWhole(data() + "/d/x.txt", "cherry");
         writeWhole(data() + "/d/e/y.txt", "damson");
       },
       "damson", "/d/e/y.txt"},
      {"folder moved out",
       [this] { ASSERT_EQ(rename((data() + "/d").c_str(), (root_ + "/outside/d").c_str()), 0); }, nullptr, nullptr},
      {"folder moved in",
       [this] { ASSERT_EQ(rename((root_ + "/outside/d").c_str(), (data() + "/m").c_str()), 0); }, "damson",
       "/m/e/y.txt"},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    EXPECT_TRUE(eventually([this] { return inLine(); })) << log();
    if (s.word != nullptr) {
      EXPECT_TRUE(eventually([&] {
        return keysOf(HWZI_TABLE_DOC, std::string("BODY = '") + s.word + "'") ==
               std::set<std::string>{data() + s.holder};
      })) << log();
    }
  }
}

TEST_F(EngineRealTime, ChangesLostToAnOverflowComeBackWithARescan) {
  writeWhole(data() + "/kept.txt", "kept");
  // The pass that walked kept.txt, so that no pass of the start is still
  // to come when the changes are lost.
  runFirstPass();
  if (HasFatalFailure()) return;
  // Changes made while nothing watches are lost, as in an overflow.
  char err[2048] = "";
  stopDetector(err);
  writeWhole(data() + "/lost.txt", "lost");
  unlink((data() + "/kept.txt").c_str());
  startDetector(err);
  sy_sleep_ms(5000);
  EXPECT_FALSE(inLine());
  int before = walkedPasses();
  injectDetectorOverflow();
  EXPECT_TRUE(eventually([&] {
    return walkedPasses() > before && inLine() &&
           keysOf(HWZI_TABLE_DOC, "BODY = 'lost'") == std::set<std::string>{data() + "/lost.txt"};
  })) << log();
}

TEST_F(EngineRealTime, AnUnwatchedSubtreeIsLoggedOnceAndTheBulkPassCoversIt) {
  makeDirs(data() + "/big/sub");
  setDetectorWatchHook([this](const std::string& folder) { return folder == data() + "/big" ? ENOSPC : 0; });
  begin();
  writeWhole(data() + "/big/sub/x.txt", "x");
  writeWhole(data() + "/big/y.txt", "y");
  writeWhole(data() + "/seen.txt", "seen");
  ASSERT_TRUE(eventually([this] { return indexed().count(data() + "/seen.txt") == 1; })) << log();
  EXPECT_FALSE(inLine());
  std::string text = log();
  size_t first = text.find("max_user_watches");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.find("max_user_watches", first + 1), std::string::npos);
  startIndexing();
  EXPECT_TRUE(eventually([this] { return passesEnded() >= 2 && inLine(); })) << log();
}

}  // namespace
