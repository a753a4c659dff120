// Handles, the full-scan controls and the status names over a fake
// pipeline: names compared exactly, volume sizes summed without losing
// bytes, the index percentage measured from the current pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "indexer/ts-manager.h"
#include "tests/indexer/hz-fixture.h"

namespace {

using Steps = std::vector<std::string>;

class Status : public FakeEngine {
 protected:
  std::string status(const char* name) {
    char value[HWZI_STATUS_SIZE] = "";
    if (HWZI_GetStatus(err_, nullptr, name, value) != 0) return std::string("error: ") + err_;
    return value;
  }
};

TEST_F(Status, EveryCallRefusedBeforeStart) {
  HwziHandle* h = nullptr;
  char value[HWZI_STATUS_SIZE];
  EXPECT_EQ(HWZI_CreateHandle(err_, &h), 1);
  EXPECT_STREQ(err_, "not initialized");
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(HWZI_GetStatus(err_, nullptr, "VERSION", value), 1);
  EXPECT_EQ(HWZI_StartFullScanIndexing(err_, nullptr), 1);
  EXPECT_EQ(HWZI_PauseFullScanIndexing(err_, nullptr), 1);
  EXPECT_STREQ(err_, "not initialized");
  EXPECT_TRUE(fake_.take().empty());
}

TEST_F(Status, HandlesComeAndGoWhileStarted) {
  start();
  HwziHandle* h = nullptr;
  ASSERT_EQ(HWZI_CreateHandle(err_, &h), 0) << err_;
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(HWZI_DestroyHandle(err_, h), 0);
}

TEST_F(Status, PauseAndResumeLogOnlyWhenTheCommandChanges) {
  start();
  for (int i = 0; i < 2; ++i) EXPECT_EQ(HWZI_PauseFullScanIndexing(err_, nullptr), 0);
  EXPECT_EQ(HWZI_ResumeFullScanIndexing(err_, nullptr), 0);
  EXPECT_EQ(fake_.take(), (Steps{"pauseFullScan", "pauseFullScan", "resumeFullScan"}));
  std::string text = log();
  EXPECT_EQ(count(text, "* hwzi_pauseFullScanIndexing() start"), 1);
  EXPECT_EQ(count(text, "* hwzi_pauseFullScanIndexing() end"), 1);
  EXPECT_EQ(count(text, "* hwzi_resumeFullScanIndexing() end"), 1);
  // While indexing is stopped the command fails and is not remembered.
  fake_.failing = {"pauseFullScan"};
  EXPECT_EQ(HWZI_PauseFullScanIndexing(err_, nullptr), 1);
  fake_.failing.clear();
  EXPECT_EQ(HWZI_PauseFullScanIndexing(err_, nullptr), 0);
  EXPECT_EQ(count(log(), "* hwzi_pauseFullScanIndexing() end"), 2);
}

TEST_F(Status, NamesAreComparedExactly) {
  start();
  fake_.currentItem = std::string(300, 'x');
  struct Case {
    const char* name;
    std::string answer;
  };
  const Case cases[] = {
      {"VERSION", "2.0.0 20070627:142400"},
      {"version", "error: undefined name"},
      {"CURRENT_INDEXING_ITEM", std::string(255, 'x')},
      {"IS_FULL_SCAN_STATE", "NO"},
      {"INDEX_PERCENTAGE_FILES", "error: undefined name"},
      {"FULL_SCAN_PROGRESS_FILE", "0 0 0 0 0"},  // the table's own: no pass counted
      {"FULL_SCAN_PROGRESS_MAIL", "error: undefined name"},
      {"VOLUME_SIZE_", "error: undefined name"},
      {"", "error: undefined name"},
  };
  for (const Case& c : cases) EXPECT_EQ(status(c.name), c.answer) << c.name;
  // A pass in progress, paused: in a full scan, but not indexing.
  fake_.bulkActive = true;
  fake_.failing = {"isFullScanIndexing"};
  EXPECT_EQ(status("IS_FULL_SCAN_STATE"), "YES");
  EXPECT_EQ(status("IS_FULL_SCAN_INDEXING"), "NO");
  fake_.failing.clear();
  EXPECT_EQ(status("IS_FULL_SCAN_INDEXING"), "YES");
}

TEST_F(Status, IndexPercentageIsTheMeasuredProgressOfThePass) {
  start();
  struct Case {
    bool running;
    int64_t done, found;
    const char* answer;
  };
  const Case cases[] = {
      {false, 5, 10, "0"},  {true, 0, 0, "0"},           {true, 3, 4, "75"},
      {true, 10, 10, "99"}, {true, 12, 10, "99"},        {true, 1, 1000, "0"},
      {true, 4000000000LL, 8000000000LL, "50"},  // counts beyond 32 bits
  };
  for (const Case& c : cases) {
    fake_.passRunning = c.running;
    fake_.done = c.done;
    fake_.found = c.found;
    for (const char* word : {"FILE", "MAIL", "HISTORY"})
      EXPECT_EQ(status((std::string("INDEX_PERCENTAGE_") + word).c_str()), c.answer)
          << c.done << "/" << c.found << " " << word;
  }
}

// The volume folders come from the rc files beside the program folder;
// engine access reads them before it opens the link.
TEST_F(Status, VolumeSizesAddEveryByteInA20CharacterField) {
  std::string bin = root_ + "/bin", mail = root_ + "/mail";
  ASSERT_EQ(mkdir(bin.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(mail.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((mail + "/sub").c_str(), 0700), 0);
  std::ofstream(bin + "/file.rc") << "VOLUME_DEVICE = \"" << root_ << "/missing\"\n";
  std::ofstream(bin + "/mail.rc") << "VOLUME_DEVICE = \"" << mail << "\"\n";
  std::ofstream(bin + "/hist.rc") << "VOLUME_DEVICE = \"" << root_ << "/missing\"\n";
  setProgramFolder(bin);
  char scratch[1024];
  TS_Initialize(scratch, "/nonexistent/sys.rc");
  std::ofstream(mail + "/a") << std::string(100, 'a');
  std::ofstream(mail + "/sub/b") << std::string(250, 'b');
  start();
  EXPECT_EQ(status("VOLUME_SIZE_MAIL"), std::string(17, ' ') + "350");
  EXPECT_EQ(status("VOLUME_SIZE_FILE"), "error: can't read directory");
  // A volume above 16 MiB: single precision would print 16777216.
  int fd = open((mail + "/big").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 16777217), 0);
  close(fd);
  EXPECT_EQ(status("VOLUME_SIZE_MAIL"), "            16777567");
  // A link out of the folder is not followed.
  ASSERT_EQ(symlink((mail + "/big").c_str(), (mail + "/link").c_str()), 0);
  EXPECT_EQ(status("VOLUME_SIZE_MAIL"), "            16777567");
}

}  // namespace
