// A small installation of the indexing engine for tests of the interface
// on a real local engine: the program folder bin/ with the engine
// configuration sys.rc naming the volumes file, mail and hist, their own
// file.rc, mail.rc and hist.rc, and the three volumes made with
// HWZI_CreateVolume before HWZI_Initialize, as set-up does. Below the
// interface only engine access is real: no settings are read, no indexing
// thread, detector, filter client or server is started.
// The installation is made once for a suite and its engine runs through
// all the suite's tests; each test has a handle of its own.
#ifndef TESTS_INDEXER_HZ_INSTALL_H
#define TESTS_INDEXER_HZ_INSTALL_H

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "indexer/hwzi.h"
#include "indexer/hz-pipeline.h"
#include "indexer/iz-log.h"
#include "tests/indexer/engine-install.h"
#include "tests/tqv-test-scratch.h"
#include "indexer/hz-frame.h"
#include "src-ts/hwzl.h"

// A document of the interface's tests: its key and its four fields.
struct Doc {
  const char* key;
  const char* title;
  const char* body;
  const char* ext;
  const char* time;
};

class Installed : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { install(hzEngineOnlyPipeline()); }
  // The installation started over the given table (a suite that wants
  // more than engine access real, such as the socket server).
  static void install(HzPipeline table) {
    ASSERT_TRUE(scratch_.make("hzi"));
    dir_ = scratch_.path();
    bin_ = dir_ + "/bin";
    writeEngineInstallation(dir_, dir_ + "/kernel.log");
    if (::testing::Test::HasFatalFailure()) return;
    setProgramFolder(bin_);
    table_ = std::move(table);
    hzSetPipeline(&table_);
    char err[HWZI_ERRBUF_SIZE] = "";
    ASSERT_EQ(HWZI_CreateVolume(err), 0) << err;
    ASSERT_EQ(HWZI_Initialize(err, ""), 0) << err;
  }
  static void TearDownTestSuite() {
    char err[HWZI_ERRBUF_SIZE] = "";
    HWZI_Finalize(err);
    hzSetPipeline(nullptr);
    setProgramFolder("");
    ts_sys_finalize();
    scratch_.remove();
  }
  void SetUp() override {
    ASSERT_TRUE(hzInitialized.load()) << "the installation did not start";
    ASSERT_EQ(HWZI_CreateHandle(err_, &handle_), 0) << err_;
  }
  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(HWZI_DestroyHandle(err_, handle_), 0) << err_;
    }
  }

  void storeDoc(const Doc& d) { store(0, 0, d.key, "TITLE BODY EXT TIME", {d.title, d.body, d.ext, d.time}); }

  // Stores a record through HWZI_SetItemByKey: fields and values in order.
  void store(int volumeId, int tableId, const std::string& key, const std::string& fields,
             std::vector<std::string> values) {
    std::vector<char*> v;
    std::vector<int> lengths;
    for (std::string& s : values) {
      v.push_back(s.data());
      lengths.push_back(static_cast<int>(s.size()));
    }
    ASSERT_EQ(HWZI_SetItemByKey(err_, handle_, volumeId, tableId, key.c_str(), fields.c_str(), v.data(),
                                lengths.data()),
              0)
        << err_;
  }
  // The row id of a key in a table.
  int rowOf(int volumeId, int tableId, const std::string& key) {
    int ids[4] = {}, filled = 0, total = 0;
    unsigned int ranks[4] = {};
    std::string escaped;
    for (char c : key) {
      if (c == '\\' || c == '\'' || c == '?' || c == '*') escaped += '\\';
      escaped += c;
    }
    std::string where = "KEY = '" + escaped + "'";
    if (HWZI_SubmitQuery(err_, handle_, volumeId, tableId, ids, ranks, &filled, &total, nullptr, 0, 0, 4,
                         where.c_str(), "") != 0 ||
        filled != 1)
      return -1;
    return ids[0];
  }
  std::string hwzLog() {
    std::ifstream in(bin_ + "/temp/hwz.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  static inline TqvScratchDir scratch_;
  static inline std::string dir_, bin_;
  static inline HzPipeline table_;
  HwziHandle* handle_ = nullptr;
  char err_[HWZI_ERRBUF_SIZE] = "";
};

#endif
