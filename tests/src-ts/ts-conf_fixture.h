// Loads configuration texts through a file of a private folder and
// finalises the kernel's record after each test.
#ifndef TESTS_SRC_TS_TS_CONF_FIXTURE_H
#define TESTS_SRC_TS_TS_CONF_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "src-ts/ts-conf.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-conf_test-dir.h"

class ConfTest : public ::testing::Test {
 public:
  // The folder of the fixture files. Named from the tree's root, not from
  // __FILE__: a compiler cache may hand the compiler paths relative to the
  // build folder, and tests run in another folder.
  static std::string data_dir() { return std::string(TQV_SOURCE_DIR) + "/tests/src-ts/data/conf"; }

 protected:
  void TearDown() override { conf_finalize(); }

  // Writes text as sys.rc and initialises the record from it.
  int load(const std::string& text) {
    msg_[0] = '\0';
    std::string path = dir_.write("sys.rc", text);
    return conf_init(msg_, path.c_str());
  }
  int reconfigure(const std::string& text) {
    msg_[0] = '\0';
    return conf_reconfigure(msg_, text.c_str());
  }
  C_CONF* conf() { return ts_conf(); }
  std::string msg() const { return msg_; }

  TestDir dir_;
  char msg_[SY_MSG_SIZE] = "";
};

#endif
