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
#include <tuple>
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

// A size the volume can never reach is refused before a file is made: above
// what its segments hold, or above the room on its devices.
TEST_F(Volume, CreateRefusesASizeItsSegmentsOrDevicesCannotHold) {
  start();
  std::string dev = dir_ + "/v";
  const char* dev_path[] = {dev.c_str()};
  int free_mb = ts_get_device_free_space_mb(dev_path, 1);
  struct Case {
    int size_mb;
    const char* text;
  } cases[] = {
      {2147483647, " segments hold at most "},
      // Far past the room of the test's file system (other programs free
      // space while the test runs), where the segments could still hold it.
      {free_mb < 3000000 ? free_mb * 2 + 1024 : 0, " MB free on the volume devices."},
  };
  for (const Case& c : cases) {
    if (c.size_mb == 0) continue;
    SCOPED_TRACE(c.size_mb);
    EXPECT_EQ(ts_sys_create_volume(msg_, name_, c.size_mb), -1);
    EXPECT_NE(std::string(msg_).find(c.text), std::string::npos) << msg_;
    int flag = -1;
    EXPECT_EQ(ts_sys_volume_created(msg_, name_, &flag), 0) << msg_;
    EXPECT_EQ(flag, 0);
    EXPECT_TRUE(std::filesystem::is_empty(dev)) << "files made before the refusal";
  }
  // A size that fits is made.
  ASSERT_EQ(ts_sys_create_volume(msg_, name_, 1), 0) << msg_;
  ASSERT_EQ(ts_session_disconnect(msg_, session_), 0) << msg_;
}

// A copy's files put in place of the volume's own: the volume is the copy
// again (its magic number, drawn at each creation, is the copy's), its
// handles answer "reopen handles." until reopened, and an offer that lacks
// a file changes nothing.
TEST_F(Volume, ReplaceDiskFilesPutsACopysFilesInPlaceOfTheVolumes) {
  start();
  ASSERT_EQ(ts_sys_create_volume(msg_, name_, 0), 0) << msg_;
  open();
  Files copied = files();
  unsigned copied_magic = 0;
  ASSERT_EQ(ts_volume_get_magic(msg_, volume_, &copied_magic), 0) << msg_;
  int segments = 0, ages = 0;
  for (const auto& [dir, from, to, count] :
       {std::tuple<std::string, std::string, std::string, int*>{dir_ + "/v", ".vdf", "._vd", &segments},
        {dir_ + "/l", ".pvm", "._pv", &ages}}) {
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
      std::string p = e.path().string();
      if (p.size() > 4 && p.compare(p.size() - 4, 4, from) == 0) {
        std::filesystem::copy_file(p, p.substr(0, p.size() - 4) + to);
        (*count)++;
      }
    }
  }
  ASSERT_GT(segments, 1);
  ASSERT_GT(ages, 0);
  ASSERT_EQ(ts_sys_create_volume(msg_, name_, 0), 0) << msg_;  // made anew: a magic of its own
  unsigned later = 0;
  ASSERT_EQ(ts_volume_get_magic(msg_, volume_, &later), 0) << msg_;
  ASSERT_NE(later, copied_magic);

  char vd[] = "_vd", pv[] = "_pv", own[] = "vdf";
  struct Case {
    const char* what;
    char* name;
    char* suffix;
    int segments;
    const char* text;
  } refused[] = {
      {"null name", nullptr, vd, segments, "no volume name given."},
      {"a segment file missing", name_, vd, segments + 1, "cannot find file '"},
      {"the volume's own suffix", name_, own, segments, "invalid file extension 'vdf'."},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ts_volume_replace_disk_files(msg_, c.name, c.suffix, c.segments, pv, ages), -1);
    EXPECT_EQ(std::string(msg_).rfind(c.text, 0), 0u) << msg_;
    unsigned magic = 0;
    EXPECT_EQ(ts_volume_get_magic(msg_, volume_, &magic), 0) << msg_;
    EXPECT_EQ(magic, later);
  }

  ASSERT_EQ(ts_volume_replace_disk_files(msg_, name_, vd, segments, pv, ages), 0) << msg_;
  unsigned age = 0;
  EXPECT_EQ(ts_volume_get_age(msg_, volume_, &age), -98);
  ASSERT_EQ(ts_volume_close(msg_, volume_), 0) << msg_;
  open();
  Files now = files();
  EXPECT_EQ(now.age, copied.age);
  EXPECT_EQ(now.segments, copied.segments);
  unsigned magic = 0;
  EXPECT_EQ(ts_volume_get_magic(msg_, volume_, &magic), 0) << msg_;
  EXPECT_EQ(magic, copied_magic);
  for (const char* dir : {"/v", "/l"})
    for (const auto& e : std::filesystem::directory_iterator(dir_ + dir))
      EXPECT_EQ(e.path().string().find("._"), std::string::npos) << e.path();
  stop();
}

}  // namespace
