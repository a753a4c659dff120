// A private folder with a kernel configuration of no volume, and the kernel
// started on it: the handle manager takes its tables from the kernel's
// working memory. The kernel is finalised after each test.
#ifndef TESTS_CLIENT_CLIENT_KERNEL_FIXTURE_H
#define TESTS_CLIENT_CLIENT_KERNEL_FIXTURE_H

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "src-ts/hwzl.h"
#include "tests/tqv-test-scratch.h"

class ClientKernel : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("hwzm"));
    dir_ = scratch_.path();
    conf_ = dir_ + "/sys.rc";
    std::ofstream(conf_) << "SYS_LOG = \"" << dir_ << "/kernel.log\"\n";
    char msg[1024] = "";
    ASSERT_EQ(ts_sys_initialize(msg, conf_.c_str()), 0) << msg;
  }
  void TearDown() override {
    ts_sys_finalize();
    scratch_.remove();
  }
  TqvScratchDir scratch_;
  std::string dir_, conf_;
};

#endif
