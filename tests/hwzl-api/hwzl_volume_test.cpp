// A volume's life through the exports alone: create, open, write
// transactions, close, and what a second start of the kernel finds.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/hwzl-api/hwzl_fixture.h"

namespace {

constexpr int kMsg = 1024;

// What the exports report of a volume's files.
struct Files {
  unsigned age = 0;
  std::vector<std::string> segments, ages;
};

class Volume : public KernelFolder {
 protected:
  Volume() { log_in_folder_ = false; }
  // Starts the kernel and opens DOCS under a new session.
  void start() {
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
  }
  void open() { ASSERT_EQ(ts_volume_open(msg_, session_, name_, 0, &volume_), 0) << msg_; }
  void stop() {
    ASSERT_EQ(ts_volume_close(msg_, volume_), 0) << msg_;
    ASSERT_EQ(ts_session_disconnect(msg_, session_), 0) << msg_;
    ASSERT_EQ(ts_sys_finalize(), 0);
  }
  Files files() {
    Files f;
    EXPECT_EQ(ts_volume_get_age(msg_, volume_, &f.age), 0) << msg_;
    int n = 0;
    EXPECT_EQ(ts_volume_get_used_volume_file_count(msg_, volume_, &n), 0) << msg_;
    for (int i = 0; i < n; i++) {
      char* path = nullptr;
      int bytes = 0;
      EXPECT_EQ(ts_volume_get_volume_file_path(msg_, volume_, i, &path, &bytes), 0) << msg_;
      f.segments.push_back(path ? path : "");
    }
    EXPECT_EQ(ts_volume_get_age_file_count(msg_, volume_, &n), 0) << msg_;
    for (int i = 0; i < n; i++) {
      char* path = nullptr;
      int bytes = 0;
      EXPECT_EQ(ts_volume_get_age_file_path(msg_, volume_, i, &path, &bytes), 0) << msg_;
      f.ages.push_back(path ? path : "");
    }
    return f;
  }
  char msg_[kMsg] = {};
  char name_[8] = "DOCS";
  T_HANDLE session_ = -1, volume_ = -1;
};

TEST_F(Volume, WriteTransactionsThenReopenShowTheSameAgeAndFiles) {
  start();
  ASSERT_EQ(ts_sys_create_volume(msg_, name_, 0), 0) << msg_;
  int flag = 0;
  EXPECT_EQ(ts_sys_volume_created(msg_, name_, &flag), 0) << msg_;
  EXPECT_EQ(flag, 1);
  open();
  for (int i = 0; i < 3; i++) {
    ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
    EXPECT_EQ(ts_sys_get_transaction_count(), 1);
    ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  }
  EXPECT_EQ(ts_sys_get_transaction_count(), 0);
  Files before = files();
  ASSERT_FALSE(before.segments.empty());
  for (const std::string& p : before.segments) EXPECT_EQ(p.rfind(dir_ + "/v/", 0), 0u) << p;
  stop();

  start();
  open();
  Files after = files();
  EXPECT_EQ(after.age, before.age);
  EXPECT_EQ(after.segments, before.segments);
  EXPECT_EQ(after.ages, before.ages);
  T_HANDLE closed = volume_;
  stop();
  // The handle of the finished run is refused by the next one.
  start();
  EXPECT_EQ(ts_volume_close(msg_, closed), -1);
  EXPECT_NE(std::string(msg_).find("invalid volume handle "), std::string::npos) << msg_;
}

// A session that goes without closing its volume gives back the handle and
// the transaction it held.
TEST_F(Volume, DisconnectEndsTheOpenTransactionOfItsHandle) {
  start();
  ASSERT_EQ(ts_sys_create_volume(msg_, name_, 0), 0) << msg_;
  open();
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
  EXPECT_EQ(ts_sys_get_transaction_count(), 1);
  ASSERT_EQ(ts_session_disconnect(msg_, session_), 0) << msg_;
  EXPECT_EQ(ts_sys_get_transaction_count(), 0);
  int v[6];
  ts_sys_get_handle_status(&v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
  EXPECT_EQ(v[0], 0);
  EXPECT_EQ(v[2], 0);
  // Another session writes at once.
  ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
  open();
  ASSERT_EQ(ts_volume_bot(msg_, volume_, 1, 0, 0), 0) << msg_;
  ASSERT_EQ(ts_volume_eot(msg_, volume_), 0) << msg_;
  stop();
}

// A data segment cut below one extent, or gone, is found at start-up: the
// kernel starts, names the file in its log, and the volume is attached as
// not consistent, refusing writes.
TEST_F(Volume, AShortOrMissingSegmentFileAttachesTheVolumeAsNotConsistent) {
  struct Case {
    const char* what;
    long long size;  // -1: the file removed
  } cases[] = {{"empty", 0}, {"one byte", 1}, {"one page", 4096}, {"an extent less one byte", 262143}, {"missing", -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start();
    ASSERT_EQ(ts_sys_create_volume(msg_, name_, 0), 0) << msg_;
    ASSERT_EQ(ts_session_disconnect(msg_, session_), 0) << msg_;
    ASSERT_EQ(ts_sys_finalize(), 0);
    std::string segment = dir_ + "/v/ts00001.vdf";
    if (c.size < 0)
      ASSERT_EQ(unlink(segment.c_str()), 0);
    else
      ASSERT_EQ(truncate(segment.c_str(), c.size), 0);

    std::string log = dir_ + "/kernel.log";
    write(conf_, "SYS_LOG = \"" + log + "\"\nVOLUME = DOCS, \"" + dir_ + "/docs.rc\"\n");
    std::filesystem::remove(log);
    ASSERT_EQ(ts_sys_initialize(msg_, conf_.c_str()), 0) << msg_;
    int consistent = -1;
    EXPECT_EQ(ts_sys_volume_consistent(msg_, name_, &consistent), 0) << msg_;
    EXPECT_EQ(consistent, 0);
    std::ifstream in(log);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("ts00001.vdf"), std::string::npos) << text;
    ASSERT_EQ(ts_session_connect(msg_, &session_), 0) << msg_;
    open();
    EXPECT_LT(ts_volume_bot(msg_, volume_, 1, 0, 0), 0);
    EXPECT_NE(std::string(msg_).find("not consistent"), std::string::npos) << msg_;
    stop();
    write(conf_, "VOLUME = DOCS, \"" + dir_ + "/docs.rc\"\n");
  }
}

}  // namespace
