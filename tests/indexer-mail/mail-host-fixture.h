// The fixture of the mail stores' host tests: the engine run as its host
// runs it (tests/indexer-pipeline/ix-host-fixture.h), TZ pinned to
// Asia/Seoul, the filter daemon TQV-F in the program folder, and an opener
// on PATH that records the paths it is given in <root>/opened.
#ifndef TESTS_INDEXER_MAIL_MAIL_HOST_FIXTURE_H
#define TESTS_INDEXER_MAIL_MAIL_HOST_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <sstream>
#include <string>

#include "indexer/ts-manager.h"
#include "tests/indexer-pipeline/ix-host-fixture.h"

namespace mailhost {

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class MailHost : public ixtest::HostTree {
 public:
  void SetUp() override {
    setenv("TZ", "Asia/Seoul", 1);
    tzset();
    ixtest::HostTree::SetUp();
    if (HasFatalFailure()) return;
    std::string filter = root_ + "/prog/bin/TQV-F";
    ixtest::writeWhole(filter, "#!/bin/sh\nexec '" + std::string(TQVF_PROGRAM) + "' \"$1\" 0 \"$3\" \"$4\"\n");
    ASSERT_EQ(chmod(filter.c_str(), 0755), 0);
    ixtest::makeDirs(root_ + "/stub");
    std::ofstream(root_ + "/stub/xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << root_ << "/opened'\n";
    chmod((root_ + "/stub/xdg-open").c_str(), 0755);
    oldPath_ = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (root_ + "/stub:" + oldPath_).c_str(), 1);
  }
  void TearDown() override {
    set_.CloseAll();
    setenv("PATH", oldPath_.c_str(), 1);
    ixtest::HostTree::TearDown();
  }

  // The i-th path the opener was given, or empty.
  std::string opened(size_t i) {
    std::istringstream in(readFile(root_ + "/opened"));
    std::string line;
    for (size_t k = 0; k <= i; k++)
      if (!std::getline(in, line)) return std::string();
    return line;
  }

  TS_TableSet set_;
  std::string oldPath_;
};

}  // namespace mailhost

#endif
