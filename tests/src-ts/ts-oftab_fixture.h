// A segment-file set over one scratch folder and its open-file table, for
// the tests of the table and of its mappings.
//
// Invariants: each test has its own folder and table; the set and the table
// are finalized when the test ends (so every mapping is dropped), and
// read-only mode is off again after a ReadOnlyScope.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "src-ts/ts-oftab.h"
#include "sys/sy-msg.h"
#include "tests/tqv-test-scratch.h"


inline void write_file(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, text.data(), text.size()), (ssize_t)text.size());
  close(fd);
}

struct ReadOnlyScope {
  explicit ReadOnlyScope(int on) { oftab_set_read_only(on); }
  ~ReadOnlyScope() { oftab_set_read_only(0); }
};

class SegFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("oftab"));
    dir_ = scratch_.path();
    devs_[0] = dir_.c_str();
  }
  void TearDown() override {
    segfiles_finalize(&set_);
    oftab_finalize(&tab_);
  }
  void open_set(int entries, int capacity) {
    ASSERT_EQ(oftab_init(msg_, &tab_, entries), 0) << msg_;
    ASSERT_EQ(segfiles_init(msg_, &set_, capacity, devs_, 1, "vdf", &tab_), 0) << msg_;
  }
  std::string read_through(int f, int n) {
    int h;
    EXPECT_EQ(segfiles_acquire(msg_, &set_, 0, f, &h), 0) << msg_;
    std::string out(n, '\0');
    EXPECT_EQ(segfiles_read(msg_, &set_, h, 0, out.data(), n), 0) << msg_;
    segfiles_release(&set_, h);
    return out;
  }
  TqvScratchDir scratch_;
  std::string dir_;
  const char* devs_[1];
  C_OPEN_FILE_TABLE tab_{};
  C_SEGMENT_FILES set_{};
  char msg_[SY_MSG_SIZE] = {};
};
