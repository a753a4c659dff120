// The engine started as the product starts it: the process's own pipeline
// table (settings from a private registry, the indexing threads, the
// detector, the filter client and the socket server on a free port) over
// a small installation, then stopped again with a configure-environment
// worker still running; nothing is left behind (AddressSanitizer).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "indexer/hwzi.h"
#include "indexer/hz-frame.h"
#include "indexer/hz-pipeline.h"
#include "indexer/iz-log.h"
#include "indexer/ix-settings.h"
#include "platform/config/registry-config.h"
#include "platform/registry/reg-store.h"
#include "src-ts/hwzl.h"
#include "websupport/ws-reg.h"
#include "tests/tqv-test-scratch.h"

namespace {

// Builds a complete installation in a scratch folder and points the process-wide settings (program
// folder, registry root, HOME) at it, then puts them back. Because these are global to the
// process, whatever SetUp redirects must be undone in TearDown.
class Product : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("hzp"));
    dir_ = scratch_.path();
    bin_ = dir_ + "/bin";
    // Parents come before children, as mkdir makes one level only. The log folders are made here,
    // the volumes' own folders are not.
    for (const char* d : {"/bin", "/log", "/home", "/log/file", "/log/mail", "/log/hist"})
      ASSERT_EQ(mkdir((dir_ + d).c_str(), 0700), 0) << d;
    std::string conf = "SYS_LOG = \"" + dir_ + "/kernel.log\"\nDATA_LOCATION = \"" + TQV_DATA_DIR +
                       "\"\nCREATE_MANAGING_THREADS = NO\nCREATE_VOLUME_BY_FORCE = NO\n";
    // Each volume needs two entries: its own .rc file with the device paths, and a VOLUME line in
    // sys.rc that names that file.
    for (const char* v : {"file", "mail", "hist"}) {
      std::ofstream(bin_ + "/" + v + ".rc")
          << "VOLUME_DEVICE = \"" << dir_ << "/" << v << "\"\nLOG_DEVICE = \"" << dir_ << "/log/" << v << "\"\n";
      conf += std::string("VOLUME = ") + v + ", \"" + bin_ + "/" + v + ".rc\"\n";
    }
    std::ofstream(bin_ + "/sys.rc") << conf;
    setProgramFolder(bin_);
    reg_set_root(dir_.c_str());
    reg_set_durable(0);
    // The value is copied because setenv may invalidate the pointer, and hadHome_ tells an unset
    // HOME from an empty one.
    const char* home = getenv("HOME");
    hadHome_ = home != nullptr;
    if (home != nullptr) savedHome_ = home;
    setenv("HOME", (dir_ + "/home").c_str(), 1);
    // Port 0 lets the system choose. The value is stored only after the registry root was moved,
    // so it lands in the scratch registry.
    int32_t anyPort = 0;
    ASSERT_EQ(SetRegValue(kIndexKey, "I30", REG_DWORD, &anyPort, sizeof anyPort, 0), 0);
    resetIndexSettings();
    useLog = true;
    hzSetPipeline(nullptr);
  }
  void TearDown() override {
    char err[HWZI_ERRBUF_SIZE];
    // Needed only when a failed assertion left the test early with the engine still running.
    if (hzInitialized.load()) HWZI_Finalize(err);
    resetIndexSettings();
    reg_set_root(nullptr);
    setProgramFolder("");
    if (hadHome_)
      setenv("HOME", savedHome_.c_str(), 1);
    else
      unsetenv("HOME");
    ts_sys_finalize();
    // Last, once the engine that uses files in this folder is down.
    scratch_.remove();
  }
  // A log that does not exist reads as an empty string.
  std::string log() const {
    std::ifstream in(bin_ + "/temp/hwz.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  TqvScratchDir scratch_;
  std::string dir_, bin_, savedHome_;
  bool hadHome_ = false;
};

TEST_F(Product, StartsEverythingAndStopsItAgain) {
  char err[HWZI_ERRBUF_SIZE] = "";
  // The volumes have to exist before the engine starts on them.
  ASSERT_EQ(HWZI_CreateVolume(err), 0) << err;
  ASSERT_EQ(HWZI_Initialize(err, ""), 0) << err;
  HwziHandle* h = nullptr;
  ASSERT_EQ(HWZI_CreateHandle(err, &h), 0) << err;
  char value[HWZI_STATUS_SIZE];
  ASSERT_EQ(HWZI_GetStatus(err, h, "IS_FULL_SCAN_INDEXING", value), 0) << err;
  // Starts at -1 so that a call which succeeds without writing the count is not taken for an empty
  // table.
  int count = -1;
  ASSERT_EQ(HWZI_GetItemCount(err, h, 0, 0, &count), 0) << err;
  EXPECT_EQ(count, 0);
  EXPECT_EQ(HWZI_DestroyHandle(err, h), 0);
  // Called right before the stop, so that Finalize meets the worker while it may still be running.
  EXPECT_EQ(HWZI_ConfigureEnvironment(err, 0), 0);
  ASSERT_EQ(HWZI_Finalize(err), 0) << err;
  std::string text = log();
  EXPECT_NE(text.find("DM_StartDaemon() call"), std::string::npos);
  EXPECT_NE(text.find("* hwzi_finalize() end"), std::string::npos);
  // Started again from nothing.
  ASSERT_EQ(HWZI_Initialize(err, ""), 0) << err;
  // The second round reuses the volumes made above and would fail if the first stop had left the
  // engine marked as started.
  ASSERT_EQ(HWZI_Finalize(err), 0) << err;
}

}  // namespace
