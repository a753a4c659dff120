// Shared fixture of the indexing pipeline's tests: a scratch tree with a
// program folder (<root>/prog/bin, so the installation root is <root>/prog),
// a registry, a home folder beside another user's, and a data folder to
// index; helpers to write registry values, files and to read the log.
#ifndef TESTS_INDEXER_PIPELINE_IX_FIXTURE_H
#define TESTS_INDEXER_PIPELINE_IX_FIXTURE_H

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "indexer/ix-detector.h"
#include "indexer/ix-settings.h"
#include "indexer/iz-folders.h"
#include "indexer/iz-log.h"
#include "platform/registry/reg-hive.h"
#include "platform/registry/reg-store.h"
#include "tests/tqv-test-runtime-dir.h"
#include "tests/tqv-test-scratch.h"
#include "websupport/ws-reg.h"

namespace ixtest {

inline std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeWhole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline void makeDirs(const std::string& path) {
  std::string cmd = "mkdir -p '" + path + "'";
  ASSERT_EQ(system(cmd.c_str()), 0);
}

inline int countEntries(const char* folder) {
  int n = 0;
  DIR* d = opendir(folder);
  if (!d) return -1;
  while (struct dirent* e = readdir(d))
    if (e->d_name[0] != '.') ++n;
  closedir(d);
  return n;
}

// Polls cond every few real milliseconds until it holds or about a minute
// passed; the result of the last look. The bound is only how long a failing
// test waits: a passing one returns at the first look that holds, and a
// sanitized build on a busy two-core runner can take many seconds for what
// takes one here (the real-time thread alone waits three for changes to
// gather).
inline bool eventually(const std::function<bool()>& cond) {
  for (int i = 0; i < 12000; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

class ScratchTree : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("ix-test", TqvScratchPlace::kSystemTmp));
    root_ = scratch_.path();
    makeDirs(root_ + "/prog/bin");
    makeDirs(root_ + "/home/me");
    makeDirs(root_ + "/home/other");
    makeDirs(data());
    setProgramFolder(root_ + "/prog/bin");
    reg_set_root(root_.c_str());
    reg_set_durable(0);
    home_.emplace("HOME", root_ + "/home/me");
    // A runtime folder of this tree: the filter daemon's socket and lock are
    // named by its port there, and tests running side by side on the same
    // default port must not reach, or stop, each other's daemon.
    makeDirs(root_ + "/run");
    ASSERT_EQ(chmod((root_ + "/run").c_str(), 0700), 0);
    runtime_.emplace("XDG_RUNTIME_DIR", root_ + "/run");
    // The accounts of this tree, not of the machine: ours, the other
    // user's, and a service's that is no person's.
    std::string root = root_;
    setUserAccountSource([root] {
      uid_t me = geteuid();
      return std::vector<UserAccount>{
          {me, root + "/home/me"}, {me == 1001 ? 1002u : 1001u, root + "/home/other"}, {2, root + "/srv"}};
    });
    useLog = true;
    resetIndexSettings();
  }

  void TearDown() override {
    char err[2048] = "";
    finalizeDetector(err);
    clearDetectedChanges();
    resetIndexSettings();
    setUserAccountSource({});
    reg_set_root(nullptr);
    setProgramFolder("");
    runtime_.reset();
    home_.reset();
    scratch_.remove();
  }

  std::string data() const { return root_ + "/data"; }
  std::string log() const { return readWhole(root_ + "/prog/bin/temp/hwz.log"); }
  // Passes that walked files and ended, from the log.
  int walkedPasses() const {
    std::string l = log();
    int n = 0;
    size_t walked = std::string::npos;
    for (size_t at = 0; (at = l.find("indexFileBulk() ", at)) != std::string::npos; at++) {
      if (l.compare(at, 19, "indexFileBulk() end") == 0 && walked != std::string::npos) {
        ++n;
        walked = std::string::npos;
      } else if (l.compare(at, 21, "indexFileBulk() start") == 0) {
        size_t add = l.find("B add: ", at);
        size_t end = l.find("indexFileBulk() end", at);
        walked = add < end ? add : std::string::npos;
      }
    }
    return n;
  }
  // Lines after this call only.
  void clearLog() { unlink((root_ + "/prog/bin/temp/hwz.log").c_str()); }

  // What a pass must leave out of the data folder: a hidden file, a file in
  // the folder "skip" that setFileSource excludes, a FIFO, and what a
  // symbolic-link loop would lead to; their paths.
  std::vector<std::string> makeLeftOut(const std::string& bytes) {
    makeDirs(data() + "/skip");
    writeWhole(data() + "/.hidden.txt", bytes);
    writeWhole(data() + "/skip/x.txt", bytes);
    EXPECT_EQ(mkfifo((data() + "/pipe.txt").c_str(), 0600), 0);
    EXPECT_EQ(symlink(".", (data() + "/loop").c_str()), 0);
    return {data() + "/.hidden.txt", data() + "/skip/x.txt", data() + "/pipe.txt", data() + "/loop/u.txt"};
  }
  // The file source and real-time indexing on, over the data folder less
  // "skip", with these extension lists of documents and pictures.
  void setFileSource(const std::string& documents, const std::string& pictures) {
    setNumber("I1", 1);
    setNumber("I23", 1);
    setText("I5", data());
    setText("I6", data() + "/skip");
    setText("I9", documents);
    setText("I10", pictures);
  }

  void setNumber(const char* name, int32_t v, const char* key = kIndexKey) {
    ASSERT_EQ(SetRegValue(key, name, REG_DWORD, &v, sizeof v, 0), 0);
  }
  void setText(const char* name, const std::string& v, const char* key = kIndexKey) {
    ASSERT_EQ(SetRegValue(key, name, REG_SZ, v.c_str(), static_cast<uint32_t>(v.size() + 1), 0), 0);
  }

  TqvScratchDir scratch_;
  std::string root_;
  std::optional<TqvEnvScope> home_;
  std::optional<TqvEnvScope> runtime_;
};

}  // namespace ixtest

#endif
