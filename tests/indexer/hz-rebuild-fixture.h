// An installation of the indexing engine (engine access real, the rest of
// the pipeline standing in, the full scan's start counted) for the tests of
// the rebuild of an index volume that is not whole: a handle, records of
// the file volume by key, the status INDEX_REBUILT, the log, and the
// folders kept beside a volume's.
#ifndef TESTS_INDEXER_HZ_REBUILD_FIXTURE_H
#define TESTS_INDEXER_HZ_REBUILD_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/hz-frame.h"
#include "indexer/hz-pipeline.h"
#include "indexer/hz-volume-rebuild.h"
#include "indexer/iz-log.h"
#include "src-ts/hwzl.h"
#include "tests/indexer/engine-install.h"
#include "tests/tqv-test-scratch.h"

class VolumeRebuild : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("hzr"));
    dir_ = scratch_.path();
    bin_ = dir_ + "/bin";
    writeEngineInstallation(dir_, dir_ + "/kernel.log");
    if (HasFatalFailure()) return;
    setProgramFolder(bin_);
    table_ = hzEngineOnlyPipeline();
    table_.startIndexing = [this] {
      scans_++;
      return 0;
    };
    hzSetPipeline(&table_);
    useLog = true;
    ASSERT_EQ(HWZI_CreateVolume(err_), 0) << err_;
  }
  void TearDown() override {
    if (handle_ != nullptr) HWZI_DestroyHandle(err_, handle_);
    if (hzInitialized.load()) HWZI_Finalize(err_);
    hzSetPipeline(nullptr);
    setProgramFolder("");
    ts_sys_finalize();
    scratch_.remove();
  }

  void start() {
    ASSERT_EQ(HWZI_Initialize(err_, ""), 0) << err_;
    ASSERT_EQ(HWZI_CreateHandle(err_, &handle_), 0) << err_;
  }
  void stop() {
    ASSERT_EQ(HWZI_DestroyHandle(err_, handle_), 0) << err_;
    handle_ = nullptr;
    ASSERT_EQ(HWZI_Finalize(err_), 0) << err_;
  }
  void store(const std::string& key) {
    std::string title = "title of " + key;
    char* values[] = {title.data()};
    int lengths[] = {(int)title.size()};
    ASSERT_EQ(HWZI_SetItemByKey(err_, handle_, 0, 0, key.c_str(), "TITLE", values, lengths), 0) << err_;
  }
  // Whether the file volume answers the key with its record.
  bool found(const std::string& key) {
    char* values[1] = {};
    int lengths[1] = {};
    if (HWZI_GetByKey(err_, handle_, 0, 0, key.c_str(), "TITLE", values, lengths) != 0) return false;
    return values[0] != nullptr && std::string(values[0], (size_t)lengths[0]) == "title of " + key;
  }
  std::string status() {
    char value[HWZI_STATUS_SIZE] = "";
    EXPECT_EQ(HWZI_GetStatus(err_, handle_, "INDEX_REBUILT", value), 0) << err_;
    return value;
  }
  std::string hwzLog() {
    std::ifstream in(bin_ + "/temp/hwz.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The folders beside `folder` kept as its damaged copies.
  std::vector<std::string> kept(const std::string& folder) {
    std::vector<std::string> out;
    std::string prefix = std::filesystem::path(folder).filename().string() + ".damaged-";
    for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(folder).parent_path()))
      if (e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path().string());
    return out;
  }
  // The rebuild the start must have made of the file volume.
  void expectRebuilt(const std::string& oldKey) {
    EXPECT_FALSE(found(oldKey)) << "a record of the damaged volume was answered";
    std::vector<std::string> volume = kept(dir_ + "/file"), log = kept(dir_ + "/log/file");
    ASSERT_EQ(volume.size(), 1u);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(volume[0] + "/ts00000.vdf")) << "the old segment files were not kept";
    EXPECT_TRUE(std::filesystem::exists(log[0] + "/ts00000.puf")) << "the old logs were not kept";
    EXPECT_NE(hwzLog().find("index volume file"), std::string::npos) << hwzLog();
    EXPECT_NE(hwzLog().find(volume[0]), std::string::npos);
    std::string s = status();
    EXPECT_NE(s.find("\tfile\t" + volume[0]), std::string::npos) << s;
    EXPECT_EQ(scans_, 1) << "no full scan, or more than one, was started";
    // The new volume takes records again.
    store("after");
    EXPECT_TRUE(found("after"));
  }

  TqvScratchDir scratch_;
  std::string dir_, bin_;
  HzPipeline table_;
  HwziHandle* handle_ = nullptr;
  char err_[HWZI_ERRBUF_SIZE] = "";
  int scans_ = 0;
};

#endif
