// The kernel as its users see it: libhwzl.so and its public header only.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

// Takes a kernel through one whole life, from initialization and the start of services through a
// single session to stop and finalize, and then through an initialization that must fail. The
// steps of the first test build on each other: the session needs running services, and the log is
// read once the kernel is finalized. Failure texts land in the fixture's message buffer, which
// most checks print when they fail.
constexpr int kMsg = 1024;

// A file that cannot be opened gives an empty string, so the searches in the log text then fail
// instead of throwing.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Kernel : public KernelFolder {
 protected:
  char msg_[kMsg] = {};
};

TEST_F(Kernel, StartsConnectsAndShutsDownThroughTheExportsAlone) {
  ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
  ASSERT_EQ(ts_sys_start_services(msg_), 0) << msg_;
  EXPECT_STREQ(ts_get_version(), "3.2.2 2007-03-30 22:08:56");
  ASSERT_EQ(ts_sys_get_volume_count(), 1);
  EXPECT_STREQ(ts_sys_get_volume_name(0), "DOCS");

  T_HANDLE s = -1;
  ASSERT_EQ(ts_session_connect(msg_, &s), 0) << msg_;
  EXPECT_EQ(ts_sys_get_active_session_count(), 1);
  EXPECT_EQ(ts_session_set_link_id(msg_, s, 42), 0) << msg_;
  char line[64];
  // The 42 in the middle is the link id set just above, so this shows that the session kept it.
  EXPECT_STREQ(ts_format_session_handle(line, s), "0 42 0");
  int pages = -1;
  EXPECT_EQ(ts_sys_sync(msg_, s, &pages), 0) << msg_;
  EXPECT_EQ(pages, 0);

  // Working memory handed out and given back across the library boundary.
  int granted = 0;
  char* p = (char*)ts_usr_heap_alloc(100, &granted);
  ASSERT_NE(p, nullptr);
  // The grant may exceed the request, hence no test for equality; p[99] then touches the last of
  // the 100 bytes asked for.
  EXPECT_GE(granted, 100);
  p[99] = 1;
  ts_usr_heap_free(p);

  ASSERT_EQ(ts_session_disconnect(msg_, s), 0) << msg_;
  // The variable s still holds the old handle, which must now be refused, with a different code
  // for each call.
  EXPECT_EQ(ts_session_disconnect(msg_, s), -1);
  EXPECT_NE(std::string(msg_).find("(C103)."), std::string::npos) << msg_;
  EXPECT_EQ(ts_session_set_link_id(msg_, s, 1), -1);
  EXPECT_NE(std::string(msg_).find("(C106)."), std::string::npos) << msg_;
  EXPECT_EQ(ts_sys_get_active_session_count(), 0);

  EXPECT_EQ(ts_sys_stop_services(msg_), 0);
  EXPECT_EQ(ts_sys_finalize(), 0);
  EXPECT_EQ(ts_sys_finalize(), 0);
  EXPECT_EQ(ts_sys_get_volume_count(), 0);
  std::string text = read_file(log_);
  EXPECT_NE(text.find("volume DOCS (0) attached.\n"), std::string::npos) << text;
  EXPECT_NE(text.find("30 session handles created.\n"), std::string::npos) << text;
}

TEST_F(Kernel, NullBuffersUseTheDefaultOneAndBadStartLeavesNothing) {
  write(conf_, "VOLUME = DOCS, \"" + dir_ + "/missing.rc\"\n");
  EXPECT_LT(ts_sys_initialize(msg_, conf_.c_str()), 0);
  EXPECT_NE(std::string(msg_).find("missing.rc"), std::string::npos) << msg_;
  EXPECT_EQ(ts_sys_get_volume_count(), 0);
  T_HANDLE s = -1;
  EXPECT_EQ(ts_session_connect(nullptr, &s), -1);  // no pools: no session
  EXPECT_EQ(ts_usr_heap_get(), nullptr);
  EXPECT_EQ(ts_sys_finalize(), 0);
}

}  // namespace
