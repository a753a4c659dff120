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
  // The folder of the fixture files.
  static std::string data_dir() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/data/conf";
  }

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
