// The indexing engine run as its host runs it: a scratch tree with the
// engine's installation in the program folder's parent (as set-up makes
// it), the socket server on any free port, and the host's steps
// (HWZI_CreateVolume, HWZI_Initialize with the process's real pipeline,
// the start and resume of the full scan) with a wait until the first pass
// has walked the files and ended. The indexing settings are the test's.
#ifndef TESTS_INDEXER_PIPELINE_IX_HOST_FIXTURE_H
#define TESTS_INDEXER_PIPELINE_IX_HOST_FIXTURE_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "indexer/hwzi.h"
#include "src-ts/hwzl.h"
#include "tests/indexer-pipeline/ix-fixture.h"
#include "tests/indexer/engine-install.h"

namespace ixtest {

class HostTree : public ScratchTree {
 public:
  void SetUp() override {
    ScratchTree::SetUp();
    if (HasFatalFailure()) return;
    std::filesystem::remove_all(root_ + "/prog");
    ASSERT_EQ(mkdir((root_ + "/prog").c_str(), 0700), 0);
    writeEngineInstallation(root_ + "/prog", root_ + "/kernel.log");
    if (HasFatalFailure()) return;
    setNumber("I30", 0);  // the socket server on any free port
  }
  void TearDown() override {
    char err[HWZI_ERRBUF_SIZE] = "";
    if (handle_ != nullptr) HWZI_DestroyHandle(err, handle_);
    HWZI_Finalize(err);
    ts_sys_finalize();
    ScratchTree::TearDown();
  }

  // A file of the data folder, its folders made.
  std::string file(const std::string& name, const std::string& bytes) {
    std::string p = data() + "/" + name;
    makeDirs(p.substr(0, p.rfind('/')));
    writeWhole(p, bytes);
    return p;
  }
  std::string status(const char* name) {
    char err[HWZI_ERRBUF_SIZE] = "", value[HWZI_STATUS_SIZE] = "";
    EXPECT_EQ(HWZI_GetStatus(err, handle_, name, value), 0) << err;
    return value;
  }
  // The host's steps: the volumes made, the engine started with a handle,
  // the full scan started and resumed.
  void startHost() {
    char err[HWZI_ERRBUF_SIZE] = "";
    ASSERT_EQ(HWZI_CreateVolume(err), 0) << err;
    ASSERT_EQ(HWZI_Initialize(err, ""), 0) << err;
    ASSERT_EQ(HWZI_CreateHandle(err, &handle_), 0) << err;
    ASSERT_EQ(HWZI_StartFullScanIndexing(err, handle_), 0) << err;
    ASSERT_EQ(HWZI_ResumeFullScanIndexing(err, handle_), 0) << err;
  }
  // The host's steps, then the wait for the first pass to end.
  void startAndScan() {
    startHost();
    if (HasFatalFailure()) return;
    auto passEnded = [&] { return walkedPasses() >= 1 && status("IS_FULL_SCAN_STATE") == "NO"; };
    for (int i = 0; i < 6 && !passEnded(); ++i) eventually(passEnded);
    ASSERT_TRUE(passEnded()) << log();
  }

  HwziHandle* handle_ = nullptr;
};

}  // namespace ixtest

#endif
