#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "src-ts/ts-logset-buf.h"
#include "src-ts/ts-logset.h"
#include "src-ts/ts-pvm.h"
#include "src-ts/ts-vtx-log.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-folder_sync_probe.h"
#include "tests/src-ts/ts-logset_test-util.h"
#include "tests/tqv-test-scratch.h"

namespace {

class LogSet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("logset"));
    dir_ = scratch_.path();
    dirs_[0] = dir_.c_str();
    ASSERT_EQ(logset_init(msg_, &set_, dirs_, 1, "puf", VTX_HEADER_SIZE, VTX_RECORD_SIZE), 0) << msg_;
  }
  void TearDown() override { logset_finalize(&set_); }
  std::vector<uint8_t> record(int32_t pid, T_TIME_STAMP s) {
    std::vector<uint8_t> page(VTX_PAGE_SIZE, (uint8_t)pid), rec(VTX_RECORD_SIZE);
    vtx_encode_record(rec.data(), page.data(), pid, s);
    return rec;
  }
  TqvScratchDir scratch_;
  std::string dir_;
  const char* dirs_[1];
  char msg_[SY_MSG_SIZE] = "";
  C_LOG_FILE_SET set_;
};

TEST_F(LogSet, RecordsPerFileKeepEachFileUnder400MB) {
  EXPECT_EQ(set_.records_per_file, 102100);
  EXPECT_LE(28 + (int64_t)set_.records_per_file * 4108, 419430400);
}

TEST_F(LogSet, HeaderRoundTripAndMissingFile) {
  uint8_t h[VTX_HEADER_SIZE];
  EXPECT_EQ(logset_read_header(msg_, &set_, h), -1);
  EXPECT_STREQ(msg_, "log file 'ts00000.puf' not exists.");
  ASSERT_EQ(logset_reset_log(msg_, &set_, 1), 0) << msg_;
  ASSERT_EQ(logset_read_header(msg_, &set_, h), 0) << msg_;
  T_LOG_FILE_HEADER d;
  vtx_decode_header(h, &d);
  EXPECT_EQ(d.status, 0);
  EXPECT_FALSE(vtx_stamp_equal(d.begin, d.end));  // a clean log reads as finished
  EXPECT_EQ(vtx_size(dir_ + "/ts00000.puf"), 28);
}

TEST_F(LogSet, AppendsAfterTheHeaderAndRollsOverToZeroHeaderedFiles) {
  ASSERT_EQ(logset_reset_log(msg_, &set_, 1), 0) << msg_;
  set_.records_per_file = 2;  // small files, same rule
  logset_reset(&set_);
  T_TIME_STAMP s = vtx_fresh_stamp();
  for (int i = 0; i < 5; i++) ASSERT_EQ(logset_append(msg_, &set_, i, record(i, s).data()), 0) << msg_;
  ASSERT_EQ(logset_sync(msg_, &set_), 0) << msg_;
  EXPECT_EQ(vtx_size(dir_ + "/ts00000.puf"), 28 + 2 * 4108);
  EXPECT_EQ(vtx_size(dir_ + "/ts00001.puf"), 28 + 2 * 4108);
  EXPECT_EQ(vtx_size(dir_ + "/ts00002.puf"), 28 + 1 * 4108);
  std::string f1 = vtx_read_file(dir_ + "/ts00001.puf");
  EXPECT_EQ(f1.substr(0, 28), std::string(28, '\0'));
  EXPECT_EQ(sy_get_le32(f1.data() + 28 + 4096), 2u);  // record 2 opens file 1
  // The header of file 0 survives the appends.
  uint8_t h[VTX_HEADER_SIZE];
  ASSERT_EQ(logset_read_header(msg_, &set_, h), 0);

  // A reset starts over at file 0 without truncating: the stale tail stays.
  logset_reset(&set_);
  ASSERT_EQ(logset_append(msg_, &set_, 0, record(9, s).data()), 0);
  EXPECT_EQ(vtx_size(dir_ + "/ts00000.puf"), 28 + 2 * 4108);
  EXPECT_EQ(sy_get_le32(vtx_read_file(dir_ + "/ts00000.puf").data() + 28 + 4096), 9u);

  logset_cut(&set_);
  EXPECT_EQ(vtx_size(dir_ + "/ts00000.puf"), 28);
  EXPECT_FALSE(vtx_exists(dir_ + "/ts00001.puf"));
  EXPECT_FALSE(vtx_exists(dir_ + "/ts00002.puf"));
}

TEST_F(LogSet, EveryLogFileMadeHasItsFolderForcedOnce) {
  FolderSyncProbe probe;
  ASSERT_EQ(logset_reset_log(msg_, &set_, 1), 0) << msg_;
  ASSERT_EQ(probe.folders, std::vector<std::string>{dir_});  // file 0
  set_.records_per_file = 2;
  logset_reset(&set_);
  T_TIME_STAMP s = vtx_fresh_stamp();
  for (int i = 0; i < 5; i++) ASSERT_EQ(logset_append(msg_, &set_, i, record(i, s).data()), 0) << msg_;
  ASSERT_EQ(logset_sync(msg_, &set_), 0) << msg_;
  EXPECT_EQ(probe.folders.size(), 3u);  // files 1 and 2 made by the appends
  logset_reset(&set_);
  for (int i = 0; i < 5; i++) ASSERT_EQ(logset_append(msg_, &set_, i, record(i, s).data()), 0) << msg_;
  EXPECT_EQ(probe.folders.size(), 3u);  // reused, not made again
}

// The stamp of record k of file f, as it is on the file now.
T_TIME_STAMP stamp_on_file(const std::string& dir, int f, int k) {
  char name[32];
  snprintf(name, sizeof name, "/ts%05d.puf", f);
  std::string b = vtx_read_file(dir + name);
  size_t at = 28 + (size_t)k * 4108 + 4100;
  return b.size() >= at + 8 ? vtx_get_stamp((const uint8_t*)b.data() + at) : T_TIME_STAMP{0, 0};
}

TEST_F(LogSet, TheFirstRecordAfterEachForceKeepsItsStampInvertedUntilTheNextForce) {
  ASSERT_EQ(logset_reset_log(msg_, &set_, 1), 0) << msg_;
  ASSERT_EQ(logset_seal_records(msg_, &set_, 8), 0) << msg_;
  set_.records_per_file = 3;  // the third record opens file 1
  logset_reset(&set_);
  T_TIME_STAMP s = vtx_fresh_stamp(), inverted = {~s.seconds, ~s.sequence};
  for (int i = 0; i < 2; i++) ASSERT_EQ(logset_append(msg_, &set_, i, record(i, s).data()), 0) << msg_;
  EXPECT_TRUE(vtx_stamp_equal(stamp_on_file(dir_, 0, 0), inverted));  // readers stop here
  EXPECT_TRUE(vtx_stamp_equal(stamp_on_file(dir_, 0, 1), s));
  int64_t before = set_.syncs;
  ASSERT_EQ(logset_sync(msg_, &set_), 0) << msg_;
  EXPECT_EQ(set_.syncs - before, 2);  // the records, then the seal
  EXPECT_TRUE(vtx_stamp_equal(stamp_on_file(dir_, 0, 0), s));
  ASSERT_EQ(logset_sync(msg_, &set_), 0) << msg_;
  EXPECT_EQ(set_.syncs - before, 2);  // nothing new: nothing paid

  // After a force the next record is the first again, also when it is the
  // one that moves on to the next file (whose opening forces file 0).
  ASSERT_EQ(logset_append(msg_, &set_, 2, record(2, s).data()), 0) << msg_;
  EXPECT_TRUE(vtx_stamp_equal(stamp_on_file(dir_, 0, 2), inverted));
  ASSERT_EQ(logset_append(msg_, &set_, 3, record(3, s).data()), 0) << msg_;
  EXPECT_TRUE(vtx_stamp_equal(stamp_on_file(dir_, 0, 2), s));
  EXPECT_TRUE(vtx_stamp_equal(stamp_on_file(dir_, 1, 0), inverted));
  ASSERT_EQ(logset_sync(msg_, &set_), 0) << msg_;
  EXPECT_TRUE(vtx_stamp_equal(stamp_on_file(dir_, 1, 0), s));
  // The images themselves are never touched.
  EXPECT_EQ(vtx_read_file(dir_ + "/ts00001.puf").substr(28, 4108),
            std::string((const char*)record(3, s).data(), 4108));
}

TEST_F(LogSet, ResetLogWithoutReuseCutsTheFiles) {
  ASSERT_EQ(logset_reset_log(msg_, &set_, 1), 0);
  set_.records_per_file = 1;
  logset_reset(&set_);
  T_TIME_STAMP s = vtx_fresh_stamp();
  for (int i = 0; i < 2; i++) ASSERT_EQ(logset_append(msg_, &set_, i, record(i, s).data()), 0);
  ASSERT_EQ(logset_reset_log(msg_, &set_, 1), 0);
  EXPECT_TRUE(vtx_exists(dir_ + "/ts00001.puf"));
  ASSERT_EQ(logset_reset_log(msg_, &set_, 0), 0);
  EXPECT_FALSE(vtx_exists(dir_ + "/ts00001.puf"));
  EXPECT_EQ(vtx_size(dir_ + "/ts00000.puf"), 28);
}

TEST(Stamps, FreshStampsNeverRepeat) {
  std::set<std::pair<int, int>> seen;
  for (int i = 0; i < 1000; i++) {
    T_TIME_STAMP s = vtx_fresh_stamp();
    EXPECT_TRUE(seen.insert({s.seconds, s.sequence}).second);
  }
}

// The set of touched pages must never drop a member, whatever the number of
// pages: a dropped page would get a second undo record (its before-image then
// being the transaction's own write) and miss its age.
TEST(LogBuffer, HoldsEveryPageOfALargeTransaction) {
  char msg[SY_MSG_SIZE] = "";
  C_LOG_BUFFER buf;
  ASSERT_EQ(logbuf_init(msg, &buf, 8 * 102400), 0);
  const int n = 300000;
  for (int i = 0; i < n; i++) {
    int32_t pid = (i % 3) << 17 | (i / 3);
    ASSERT_EQ(logbuf_add(msg, &buf, pid), 0);
    ASSERT_EQ(logbuf_add(msg, &buf, pid), 0);  // twice is once
  }
  EXPECT_EQ(logbuf_count(&buf), (uint32_t)n);
  for (int i = 0; i < n; i += 997) EXPECT_TRUE(logbuf_contains(&buf, (i % 3) << 17 | (i / 3)));
  EXPECT_FALSE(logbuf_contains(&buf, 5 << 17));
  std::set<int32_t> walked;
  T_LOG_BUFFER_CURSOR c;
  int32_t pid;
  for (int end = logbuf_first(&buf, &c, &pid); end == 0; end = logbuf_next(&buf, &c, &pid))
    EXPECT_TRUE(walked.insert(pid).second);
  EXPECT_EQ(walked.size(), (size_t)n);
  logbuf_clear(&buf);
  EXPECT_TRUE(logbuf_is_empty(&buf));
  EXPECT_FALSE(logbuf_contains(&buf, 0));
  EXPECT_EQ(logbuf_first(&buf, &c, &pid), 1);
  logbuf_finalize(&buf);
}

// One set serves transaction after transaction: after each clearing it
// holds nothing of the transactions before (a page left in would get no
// undo record in the next one), however many pages each had and whether
// the set grew on the way; the walk gives exactly the pages of the running
// one.
TEST(LogBuffer, EachTransactionStartsFromAnEmptySet) {
  char msg[SY_MSG_SIZE] = "";
  C_LOG_BUFFER buf;
  ASSERT_EQ(logbuf_init(msg, &buf, 64 * 1024 * 64), 0);
  // Page ids that crowd into neighbouring slots: same page, other segments.
  const int sizes[] = {3, 40, 700, 20000, 5, 70000, 1};
  int round = 0;
  std::set<int32_t> before;
  for (int n : sizes) {
    SCOPED_TRACE(n);
    std::set<int32_t> now;
    for (int i = 0; i < n; i++) {
      int32_t pid = (i % 17 + round * 17) << 17 | (i / 17);
      ASSERT_EQ(logbuf_add(msg, &buf, pid), 0);
      now.insert(pid);
    }
    for (int32_t pid : before) {
      if (!now.count(pid)) {
        ASSERT_FALSE(logbuf_contains(&buf, pid)) << pid;
      }
    }
    for (int32_t pid : now) ASSERT_TRUE(logbuf_contains(&buf, pid)) << pid;
    std::set<int32_t> walked;
    T_LOG_BUFFER_CURSOR c;
    int32_t pid;
    for (int end = logbuf_first(&buf, &c, &pid); end == 0; end = logbuf_next(&buf, &c, &pid)) walked.insert(pid);
    EXPECT_EQ(walked, now);
    logbuf_clear(&buf);
    EXPECT_TRUE(logbuf_is_empty(&buf));
    before = now;
    round = (round + 1) % 3;
  }
  for (int32_t pid : before) EXPECT_FALSE(logbuf_contains(&buf, pid)) << pid;
  logbuf_finalize(&buf);
}

class AgeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.make("pvm"));
    dir_ = scratch_.path();
    dirs_[0] = dir_.c_str();
    ASSERT_EQ(agefiles_init(msg_, &af_, 0, dirs_, 1, 16), 0) << msg_;
    map_ = agefiles_alloc_map();
  }
  void TearDown() override {
    agefiles_free_map(map_);
    agefiles_finalize(&af_);
  }
  int age(int32_t pid) {
    int32_t a = -1;
    map_->segment = -1;  // read fresh from the file
    EXPECT_EQ(agefiles_read_age(msg_, &af_, map_, pid, &a), 0) << msg_;
    return a;
  }
  static int32_t next_pid(void*, int32_t p) { return p + 1; }
  TqvScratchDir scratch_;
  std::string dir_;
  const char* dirs_[1];
  char msg_[SY_MSG_SIZE] = "";
  C_AGE_FILES af_;
  T_SEGMENT_MAP* map_;
};

TEST_F(AgeFiles, FreshMapsAgeOnlyPagesUpToTheLastUsed) {
  ASSERT_EQ(agefiles_write_map(msg_, &af_, 0, 214), 0) << msg_;
  EXPECT_EQ(age(0), 1);
  EXPECT_EQ(age(214), 1);
  EXPECT_EQ(age(215), 0);
  ASSERT_EQ(agefiles_ensure_maps(msg_, &af_, 3), 0);
  EXPECT_EQ(af_.mapped_segments, 3);
  EXPECT_EQ(age(2 << 17), 1);
  EXPECT_EQ(age(2 << 17 | 1), 0);
  EXPECT_EQ(vtx_size(dir_ + "/ts00000.pvm"), 3L * 409600);
}

TEST_F(AgeFiles, SegmentsFromTheThousandTwentyFourthGoToTheNextFile) {
  ASSERT_EQ(agefiles_write_map(msg_, &af_, 0, 0), 0) << msg_;
  ASSERT_EQ(agefiles_write_map(msg_, &af_, 1024, 5), 0) << msg_;
  EXPECT_EQ(vtx_size(dir_ + "/ts00000.pvm"), 409600);
  EXPECT_EQ(vtx_size(dir_ + "/ts00001.pvm"), 409600);  // at offset 0
  std::string f = vtx_read_file(dir_ + "/ts00001.pvm");
  EXPECT_EQ(sy_get_le32(f.data() + 4 * 5), 1u);
  EXPECT_EQ(sy_get_le32(f.data() + 4 * 6), 0u);
  EXPECT_EQ(agefiles_file_count(&af_), 2);
  EXPECT_EQ(af_.mapped_segments, 1025);
}

TEST_F(AgeFiles, MapCountIsRecountedFromTheFiles) {
  ASSERT_EQ(agefiles_write_map(msg_, &af_, 1023, 0), 0);
  ASSERT_EQ(agefiles_write_map(msg_, &af_, 1026, 0), 0);  // last file holds 3 maps
  agefiles_finalize(&af_);
  ASSERT_EQ(agefiles_init(msg_, &af_, 0, dirs_, 1, 16), 0);
  EXPECT_EQ(af_.mapped_segments, 1024 + 3);
  EXPECT_EQ(agefiles_file_count(&af_), 2);
  char path[4096];
  int64_t bytes = 0;
  ASSERT_EQ(agefiles_file_path(msg_, &af_, 1, path, sizeof path, &bytes), 0);
  EXPECT_EQ(bytes, 3 * 409600);
  EXPECT_EQ(agefiles_file_path(msg_, &af_, 2, path, sizeof path, &bytes), -1);
  EXPECT_STREQ(msg_, "pvm file 2 not exists.");
}

TEST_F(AgeFiles, TouchedPagesAndRangesGetTheAgeExactly) {
  ASSERT_EQ(agefiles_write_map(msg_, &af_, 0, 10), 0);
  ASSERT_EQ(logbuf_add(msg_, &af_.touched, 3), 0);
  ASSERT_EQ(logbuf_add(msg_, &af_.touched, 1 << 17 | 7), 0);
  ASSERT_EQ(agefiles_age_touched_pages(msg_, &af_, 5, 2), 0) << msg_;
  EXPECT_EQ(age(3), 5);
  EXPECT_EQ(age(2), 1);
  EXPECT_EQ(age(4), 1);
  EXPECT_EQ(age(1 << 17 | 7), 5);
  EXPECT_EQ(age(1 << 17 | 6), 0);
  // A run of neighbours that crosses into the next segment.
  logbuf_clear(&af_.touched);
  for (int32_t p = 1 << 17 | 102395; p <= (1 << 17 | 102399); p++) ASSERT_EQ(logbuf_add(msg_, &af_.touched, p), 0);
  for (int32_t p = 2 << 17; p <= (2 << 17 | 2); p++) ASSERT_EQ(logbuf_add(msg_, &af_.touched, p), 0);
  ASSERT_EQ(agefiles_age_touched_pages(msg_, &af_, 9, 3), 0) << msg_;
  EXPECT_EQ(age(1 << 17 | 102394), 0);
  for (int32_t p = 1 << 17 | 102395; p <= (1 << 17 | 102399); p++) EXPECT_EQ(age(p), 9) << p;
  for (int32_t p = 2 << 17; p <= (2 << 17 | 2); p++) EXPECT_EQ(age(p), 9) << p;
  EXPECT_EQ(age(2 << 17 | 3), 0);
  EXPECT_EQ(age(3), 5);
  ASSERT_EQ(agefiles_age_page_range(msg_, &af_, 10, 13, 6, 2, next_pid, nullptr), 0) << msg_;
  EXPECT_EQ(age(10), 1);  // first is excluded
  EXPECT_EQ(age(11), 6);
  EXPECT_EQ(age(13), 6);
  EXPECT_EQ(age(14), 0);
}

}  // namespace
