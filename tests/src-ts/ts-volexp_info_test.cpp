/*
 * Tests the exported calls that report on a volume or dump its contents, and those that serve
 * pages from images held by the caller. Some reports exist both by handle and by name, and the
 * monitor test compares the two routes. Where a caller passes no message buffer, the text lands in
 * the workspace's default message. The record and log file dumps return just the length when given
 * no text buffer, so a caller can size one first.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "tests/src-ts/ts-volexp_fixture.h"

namespace {

class InfoExports : public ExportedVolumes {
 protected:
  // Handles are closed while the fixture's registry is still in place, as the base teardown puts
  // the workspace's own registry back.
  void TearDown() override {
    for (int h : open_) ts_volume_close(err_, h);
    ExportedVolumes::TearDown();
  }
  int open(const char* name) {
    int h = -1;
    EXPECT_EQ(ts_volume_open(err_, session_, (char*)name, 0, &h), 0) << err_;
    open_.push_back(h);
    return h;
  }

  std::vector<int> open_;
};

// Receives the results of a monitor call. The arrays are passed as pointers to pointers, which is
// why fb to fp exist beside them. These point into this same object, so copying it would leave the
// copy filling the original's arrays. No array size is passed, so a volume monitored here must
// have no more than 8 segments.
struct MonitorOut {
  char state[16] = "", version[TS_VOLUME_VERSION_SIZE] = "", created[TS_VOLUME_TIME_SIZE] = "",
       updated[TS_VOLUME_TIME_SIZE] = "";
  unsigned magic = 0, age = 0;
  int page_size = 0, max_bytes = 0, last_id = 0, last_segment = 0, last_page = 0, segments = 0;
  double r1 = 1, r2 = 1;
  double file_bytes[8] = {}, free_bytes[8] = {};
  int flag[8] = {}, spare[8] = {}, free_extents[8] = {}, free_pages[8] = {};
  double* fb = file_bytes;
  double* frb = free_bytes;
  int *fl = flag, *sp = spare, *fe = free_extents, *fp = free_pages;
};

TEST_F(InfoExports, InfoAndMonitorByHandleAndByName) {
  created("A");
  int h = open("A");
  int state = -1;
  char version[TS_VOLUME_VERSION_SIZE] = "x", made[TS_VOLUME_TIME_SIZE] = "";
  unsigned magic = 0, magic2 = 0;
  ASSERT_EQ(ts_volume_get_volume_info(err_, h, &state, version, made, &magic), 0) << err_;
  EXPECT_EQ(state, 0);
  EXPECT_STREQ(version, "3.2.2");
  EXPECT_EQ(strlen(made), 19u);
  ASSERT_EQ(ts_volume_get_magic(err_, h, &magic2), 0) << err_;
  EXPECT_EQ(magic, magic2);

  MonitorOut a, b;
  ASSERT_EQ(ts_volume_monitor(err_, h, a.state, a.version, a.created, a.updated, &a.magic, &a.age, &a.page_size,
                              &a.max_bytes, &a.r1, &a.r2, &a.last_id, &a.last_segment, &a.last_page, &a.segments,
                              &a.fb, &a.frb, &a.fl, &a.sp, &a.fe, &a.fp),
            0)
      << err_;
  EXPECT_STREQ(a.state, "OK");
  EXPECT_EQ(a.magic, magic);
  EXPECT_EQ(a.segments, 2);
  EXPECT_EQ(a.file_bytes[1], 16.0 * 1048576);
  // 16 MB is 64 extents of 262144 bytes (64 pages of 4096); one is in use on the fresh volume, so
  // 63 are free.
  EXPECT_EQ(a.free_extents[1], 63);
  ASSERT_EQ(ts_volume_monitor_by_name(err_, (char*)"A", b.state, b.version, b.created, b.updated, &b.magic, &b.age,
                                      &b.page_size, &b.max_bytes, &b.r1, &b.r2, &b.last_id, &b.last_segment,
                                      &b.last_page, &b.segments, &b.fb, &b.frb, &b.fl, &b.sp, &b.fe, &b.fp),
            0)
      << err_;
  EXPECT_STREQ(b.state, a.state);
  EXPECT_EQ(b.last_id, a.last_id);
  EXPECT_EQ(b.free_bytes[1], a.free_bytes[1]);
  EXPECT_EQ(ts_volume_monitor_by_name(err_, (char*)"Q", b.state, b.version, b.created, b.updated, &b.magic, &b.age,
                                      &b.page_size, &b.max_bytes, &b.r1, &b.r2, &b.last_id, &b.last_segment,
                                      &b.last_page, &b.segments, &b.fb, &b.frb, &b.fl, &b.sp, &b.fe, &b.fp),
            -1);
  EXPECT_STREQ(err_, "volume 'Q' not exists.");
  int count = 0;
  ASSERT_EQ(ts_volume_get_segment_count_by_name(err_, (char*)"A", &count), 0);
  EXPECT_EQ(count, 2);
}

TEST_F(InfoExports, AnInconsistentVolumeIsReported) {
  leave_unfinished("A");
  // Recovery is turned off before the attach, so that the unfinished transaction is still there to
  // report.
  ts_conf()->auto_volume_recovery = 0;
  attach("A");
  int h = open("A");
  int state = -1, consistent = -1;
  char version[TS_VOLUME_VERSION_SIZE];
  unsigned magic;
  // The creation time may be null. The two answers run in opposite senses: state is 1 for an
  // inconsistent volume, while the consistency check gives 0.
  ASSERT_EQ(ts_volume_get_volume_info(err_, h, &state, version, nullptr, &magic), 0) << err_;
  EXPECT_EQ(state, 1);
  ASSERT_EQ(ts_volume_check_consistency(err_, h, &consistent), 0) << err_;
  EXPECT_EQ(consistent, 0);
  MonitorOut a;
  ASSERT_EQ(ts_volume_monitor(err_, h, a.state, a.version, a.created, a.updated, &a.magic, &a.age, &a.page_size,
                              &a.max_bytes, &a.r1, &a.r2, &a.last_id, &a.last_segment, &a.last_page, &a.segments,
                              &a.fb, &a.frb, &a.fl, &a.sp, &a.fe, &a.fp),
            0)
      << err_;
  EXPECT_STREQ(a.state, "Not Consistent");
  // Rolling the volume back makes it consistent again.
  EXPECT_EQ(ts_volume_rollback(err_, h), 0) << err_;
  ASSERT_EQ(ts_volume_check_consistency(err_, h, &consistent), 0) << err_;
  EXPECT_EQ(consistent, 1);
}

TEST_F(InfoExports, FilesAgesAndDevices) {
  created("A");
  int h = open("A");
  int count = -1, bytes = -1;
  ASSERT_EQ(ts_volume_get_age_file_count(err_, h, &count), 0) << err_;
  EXPECT_GE(count, 1);
  char* path = nullptr;
  ASSERT_EQ(ts_volume_get_age_file_path(err_, h, 0, &path, &bytes), 0) << err_;
  EXPECT_EQ(std::string(path), dir_ + "/Al/ts00000.pvm");
  EXPECT_GT(bytes, 0);
  EXPECT_EQ(ts_volume_get_age_file_path(err_, h, 99, &path, &bytes), -1);
  EXPECT_STREQ(err_, "pvm file 99 not exists.");
  ASSERT_EQ(ts_volume_get_volume_file_used_size_by_extent(err_, h, 1, &bytes), 0) << err_;
  EXPECT_EQ(bytes, 262144);
  EXPECT_EQ(ts_volume_get_volume_file_path(err_, h, 7, &path, &bytes), -1);
  EXPECT_STREQ(err_, "file 7 out of range.");

  // Both functions share one signature, so a loop can run the same checks on the volume and log
  // directories.
  struct {
    int (*fn)(char*, char*, char***, int*);
    std::string dir;
  } lists[] = {{ts_volume_get_volume_device, dir_ + "/Av"}, {ts_volume_get_log_device, dir_ + "/Al"}};
  for (auto& l : lists) {
    char** dirs = nullptr;
    ASSERT_EQ(l.fn(err_, (char*)"A", &dirs, &count), 0) << err_;
    ASSERT_EQ(count, 1);
    EXPECT_EQ(std::string(dirs[0]), l.dir);
  }
  char** dirs = nullptr;
  ASSERT_EQ(ts_volume_get_temp_device(nullptr, (char*)"A", &dirs, &count), 0);
  // Having no temp directories is a success with count 0, while an unknown volume is an error.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(ts_volume_get_temp_device(nullptr, (char*)"nope", &dirs, &count), -1);
  EXPECT_STREQ(w_->default_message, "volume 'nope' not exists.");
}

TEST_F(InfoExports, PagesRecordsDumpsAndComparison) {
  created("A");
  created("B");
  int a = open("A"), b = open("B");
  std::vector<char> page(4096), text(TS_VOLUME_DUMP_TEXT_MAX);
  int id = -1;
  ASSERT_EQ(ts_volume_copy_page_data_in_segment(err_, a, 1, 9, page.data(), &id), 0) << err_;
  // A page id is the segment shifted left by 17 bits with the page number below: 131072 + 9 =
  // 131081. In segment 0 the id equals the page number, as with 5 below.
  EXPECT_EQ(id, 1 << 17 | 9);
  ASSERT_EQ(ts_volume_copy_page_data(err_, a, 5, page.data(), &id), 0) << err_;
  EXPECT_EQ(id, 5);
  int counted = -1, length = -1;
  // Two passes: the null buffer yields the length, which must equal what the second pass writes.
  ASSERT_EQ(ts_volume_format_record(err_, a, 1 << 17 | 64, 0, nullptr, &counted), 0) << err_;
  ASSERT_EQ(ts_volume_format_record(err_, a, 1 << 17 | 64, 0, text.data(), &length), 0) << err_;
  EXPECT_EQ(counted, length);
  EXPECT_EQ((int)strlen(text.data()), length);
  ASSERT_EQ(ts_volume_format_page_usage(err_, a, 1, text.data()), 0) << err_;
  EXPECT_NE(strstr(text.data(), "Free Ext Count= 63 (63)\n"), nullptr) << text.data();
  EXPECT_EQ(ts_volume_format_page_usage(err_, a, 0, text.data()), -1);
  EXPECT_STREQ(err_, "seg 0 out of range (2).");
  ASSERT_EQ(ts_volume_format_page_age(err_, a, 1, text.data()), 0) << err_;
  EXPECT_EQ(std::string(text.data()).substr(0, 8), "\n00000: ");
  ASSERT_EQ(ts_volume_format_log_file(err_, a, 0, 0, nullptr, &counted), 0) << err_;
  ASSERT_EQ(ts_volume_format_log_file(err_, a, 0, 0, text.data(), &length), 0) << err_;
  EXPECT_EQ(counted, length);
  EXPECT_EQ(std::string(text.data()).substr(0, 12), "Log File = [");

  // 0 means equal, 1 different and -1 an error. With 1 as the fourth argument two fresh volumes
  // match; with -1 they differ.
  EXPECT_EQ(ts_volume_compare(err_, a, a, -1, nullptr, 0), 0) << err_;
  EXPECT_EQ(ts_volume_compare(err_, a, b, 1, nullptr, 0), 0) << err_;
  EXPECT_EQ(ts_volume_compare(err_, a, b, -1, nullptr, 0), 1);
  EXPECT_STREQ(err_, "volumes differ.");
  EXPECT_EQ(ts_volume_compare(err_, a, b + 0x10000, -1, nullptr, 0), -1);
  EXPECT_NE(strstr(err_, "(C107)."), nullptr) << err_;
}

TEST_F(InfoExports, LoggingExportsAreClamped) {
  created("A");
  int h = open("A");
  EXPECT_EQ(ts_volume_commit(err_, h), 0) << err_;
  // Nothing to redo on a fresh volume: the operation's 1 stays 1.
  EXPECT_EQ(ts_volume_redo(err_, h), 1);
  EXPECT_EQ(ts_volume_notify_volume_change(err_, h), 0);
  EXPECT_EQ(ts_volume_create_change_log_files(err_, h), 0);
  ASSERT_EQ(ts_volume_start_logging(err_, h), 0) << err_;
  EXPECT_EQ(ts_volume_end_logging(err_, h), 0) << err_;
}

TEST_F(InfoExports, HotBuffersServePagesFromTheCallersImages) {
  C_VOLUME* v = created("A");
  int h = open("A");
  std::vector<char> image(4096, 0x5A), other(4096, 0x33);
  // Page 70 comes before 65, so the attach has to sort. It reorders the caller's ids and sources
  // together, or images would go to the wrong pages.
  int ids[2] = {1 << 17 | 70, 1 << 17 | 65};
  char* sources[2] = {image.data(), other.data()};
  int offsets[2] = {-1, -1};
  // Reads one byte while the page is fixed; the unfix gives the buffer back, and f must not be
  // used after it.
  auto first_byte = [&](int page_id) {
    C_BUFFER* f;
    EXPECT_EQ(bcache_fix_page(&w_->bcache, session_, &f, v->id, 3, page_id, 0), 0) << msg_;
    int b = f->page[0];
    bcache_unfix_page(&w_->bcache, session_, f);
    return b;
  };
  ASSERT_EQ(ts_volume_attach_hot_buffer(err_, h, ids, sources, offsets, 2), 0) << err_;
  EXPECT_EQ(ids[0], 1 << 17 | 65) << "sorted by page id";
  EXPECT_EQ(sources[0], other.data());
  EXPECT_EQ(first_byte(1 << 17 | 70), 0x5A);
  EXPECT_EQ(first_byte(1 << 17 | 65), 0x33);
  ASSERT_EQ(ts_volume_detach_hot_buffer(err_, h), 0) << err_;
  EXPECT_NE(log_text().find("2 memory pages (100.0 %), 0 dsk page (0.0 %), total 2 pages actually accessed.\n"),
            std::string::npos)
      << log_text();
  // Pages served from the images can remain in the cache after the detach, so the cache is
  // invalidated before page 70 is expected to show the volume's own content, 0.
  bcache_invalidate(&w_->bcache, v->id);
  EXPECT_EQ(first_byte(1 << 17 | 70), 0);
  // By name: no buffer, no answer, same effect.
  ts_attach_hot_buffer((char*)"A", ids, sources, offsets, 2);
  EXPECT_EQ(first_byte(1 << 17 | 70), 0x5A);
  ts_detach_hot_buffer((char*)"A");
  ts_attach_hot_buffer((char*)"nope", ids, sources, offsets, 2);
}

}  // namespace
