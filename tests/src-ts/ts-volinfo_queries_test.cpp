/*
 * Checks the queries that report on a volume: header facts and state, the monitor's figures,
 * segment files and their use, raw page reads and record text. Expected numbers follow from the
 * layout of a fresh volume, 215 pages in segment 0 and one extent of 64 pages in segment 1.
 * Answers come back through out-parameters, often preset to a value that a right answer would
 * replace. Changes are made through the buffer cache, so it matters whether a query looks at the
 * cache or at the disk.
 */
#include <gtest/gtest.h>

#include <ctype.h>

#include <string>
#include <vector>

#include "src-ts/ts-rpage.h"
#include "src-ts/ts-volinfo.h"
#include "src-ts/ts-vtx-vol.h"
#include "tests/src-ts/ts-volinfo_fixture.h"

namespace {

// Out-parameters of vol_monitor, preset to unlikely values so that a field the call leaves alone
// can be told from one it fills. The per-segment arrays hold four entries and run passes no
// length, so it suits only volumes of at most four segments; the ones here have two.
struct Monitor {
  char state[VOLINFO_STATE_SIZE] = "?";
  char version[VOLINFO_VERSION_SIZE] = "?";
  char created[VOLINFO_TIME_SIZE] = "?";
  char updated[VOLINFO_TIME_SIZE] = "?";
  uint32_t magic = 7, age = 7;
  int page_size = 0, max_bytes = 0;
  double r1 = 1, r2 = 1;
  int last_page_id = 0, last_segment = 0, last_page = 0, segments = -1;
  double file_bytes[4] = {}, free_bytes[4] = {};
  int flag[4] = {9, 9, 9, 9}, spare[4] = {5, 5, 5, 5}, free_extents[4] = {}, free_pages[4] = {};
  int run(C_VOLUME* v, int session) {
    return vol_monitor(v, session, state, version, created, updated, &magic, &age, &page_size, &max_bytes, &r1, &r2,
                       &last_page_id, &last_segment, &last_page, &segments, file_bytes, free_bytes, flag, spare,
                       free_extents, free_pages);
  }
};

class VolumeInfo : public Volumes {
 protected:
  // Puts a known creation time into the header, as it would read after
  // being written at that moment.
  void set_created(C_VOLUME* v, int32_t seconds) {
    C_BUFFER* f;
    ASSERT_EQ(bcache_fix_page(&w_->bcache, session_, &f, v->id, 0, 0, 1), 0) << msg_;
    T_TIME_STAMP t = {seconds, 0};
    ts_stamp_put(f->page + VH_CREATED, &t);
    // Marked while the page is still fixed; the new time then sits in the cache, with no
    // transaction around it.
    buf_set_dirty(f, 1);
    bcache_unfix_page(&w_->bcache, session_, f);
  }
};

// "dddd-dd-dd dd:dd:dd"
bool is_time(const char* t) {
  const char* form = "0000-00-00 00:00:00";
  // Equal lengths let the loop index t by the positions of form without passing its end.
  if (strlen(t) != strlen(form)) return false;
  // A '0' in form accepts any digit and other characters stand for themselves. Only the shape is
  // tested, so "2000-99-99 99:99:99" passes too. The cast keeps isdigit defined for negative char
  // values.
  for (size_t i = 0; form[i]; i++)
    if (form[i] == '0' ? !isdigit((unsigned char)t[i]) : t[i] != form[i]) return false;
  return true;
}

TEST_F(VolumeInfo, FreshVolumeReportsItsHeaderInLocalTime) {
  C_VOLUME* v = created("A");
  set_created(v, 0);
  int state = -1;
  char version[VOLINFO_VERSION_SIZE], made[VOLINFO_TIME_SIZE], changed[VOLINFO_TIME_SIZE];
  uint32_t magic = 0;
  ASSERT_EQ(vol_get_volume_info(v, session_, &state, version, made, changed, &magic), 0) << msg_;
  EXPECT_EQ(state, VOLINFO_CONSISTENT);
  EXPECT_STREQ(version, "3.2.2");
  // Seoul is 9 hours ahead of UTC.
  EXPECT_STREQ(made, "1970-01-01 09:00:00");
  EXPECT_TRUE(is_time(changed)) << changed;
  int32_t stored = 0;
  ASSERT_EQ(vol_get_magic(&v->disk, session_, &stored), 0);
  // The two calls give the magic with different signedness; the cast compares the same 32 bits.
  EXPECT_EQ(magic, (uint32_t)stored);
  int flag = -1;
  ASSERT_EQ(vol_check_consistency(v, session_, &flag), 0);
  EXPECT_EQ(flag, 1);
}

TEST_F(VolumeInfo, MonitorOfAFreshVolume) {
  C_VOLUME* v = created("A");
  Monitor m;
  ASSERT_EQ(m.run(v, session_), 0) << msg_;
  EXPECT_STREQ(m.state, "OK");
  EXPECT_STREQ(m.version, "3.2.2");
  EXPECT_TRUE(is_time(m.created)) << m.created;
  EXPECT_EQ(m.age, 1u);
  EXPECT_EQ(m.page_size, 4096);
  EXPECT_EQ(m.max_bytes, 419430400);
  EXPECT_EQ(m.r1, 0.0);
  EXPECT_EQ(m.r2, 0.0);
  // The system extent of segment 1 is all a fresh volume uses.
  EXPECT_EQ(m.last_page_id, 1 << 17 | 63);
  // The page id above holds the segment from bit 17 up and the page below it: 131072 + 63 = 131135
  // is page 63 of segment 1.
  EXPECT_EQ(m.last_segment, 1);
  EXPECT_EQ(m.last_page, 63);
  ASSERT_EQ(m.segments, 2);
  EXPECT_EQ(m.file_bytes[0], 215.0 * 4096);
  EXPECT_EQ(m.file_bytes[1], 16.0 * 1048576);
  EXPECT_EQ(m.free_extents[0], 0);
  EXPECT_EQ(m.free_pages[0], 0);
  // The 16 MB file holds 16777216 / 262144 = 64 extents, and the system extent takes one. Pages
  // inside free extents are not counted as free pages, hence the 0 below.
  EXPECT_EQ(m.free_extents[1], 63);
  EXPECT_EQ(m.free_pages[1], 0);
  EXPECT_EQ(m.free_bytes[1], 63.0 * 262144);
  // The header segment never has room for a page.
  EXPECT_EQ(m.flag[0], 1);
  EXPECT_EQ(m.flag[1], 0);
  EXPECT_EQ(m.spare[0], 5);  // never written
  EXPECT_EQ(m.flag[2], 9);   // beyond the segments in use
}

TEST_F(VolumeInfo, AVolumeNotCreatedIsState2WithNothingElse) {
  C_VOLUME* v = attach("A");
  int state = -1;
  char version[VOLINFO_VERSION_SIZE] = "junk";
  uint32_t magic = 77;
  // Null time buffers are accepted. With no header to report, the version is emptied but magic
  // keeps its 77.
  ASSERT_EQ(vol_get_volume_info(v, session_, &state, version, nullptr, nullptr, &magic), 0) << msg_;
  EXPECT_EQ(state, VOLINFO_NOT_CREATED);
  EXPECT_STREQ(version, "");
  EXPECT_EQ(magic, 77u);
  Monitor m;
  ASSERT_EQ(m.run(v, session_), 0) << msg_;
  EXPECT_STREQ(m.state, "Not Created");
  EXPECT_STREQ(m.version, "");
  EXPECT_EQ(m.segments, 0);
}

TEST_F(VolumeInfo, AnUnfinishedTransactionMakesTheVolumeNotConsistent) {
  leave_unfinished("A");
  // Must precede the attach, which would otherwise roll the transaction back and leave the volume
  // consistent.
  ts_conf()->auto_volume_recovery = 0;
  C_VOLUME* v = attach("A");
  int state = -1;
  char version[VOLINFO_VERSION_SIZE];
  uint32_t magic;
  ASSERT_EQ(vol_get_volume_info(v, session_, &state, version, nullptr, nullptr, &magic), 0) << msg_;
  EXPECT_EQ(state, VOLINFO_INCONSISTENT);
  EXPECT_STREQ(version, "3.2.2");
  Monitor m;
  ASSERT_EQ(m.run(v, session_), 0) << msg_;
  EXPECT_STREQ(m.state, "Not Consistent");
  EXPECT_EQ(m.segments, 2);
  int flag = -1;
  // The return value only says that the check ran; the answer itself is in flag.
  ASSERT_EQ(vol_check_consistency(v, session_, &flag), 0);
  EXPECT_EQ(flag, 0);
}

TEST_F(VolumeInfo, SegmentFilesAndTheirUse) {
  C_VOLUME* v = created("A");
  EXPECT_EQ(vol_get_segment_count(v), 2);
  int count = -1;
  ASSERT_EQ(vol_get_used_volume_file_count(v, session_, &count), 0) << msg_;
  EXPECT_EQ(count, 2);
  int seg = -1, bytes = -1, last = -1;
  ASSERT_EQ(vol_get_last_segment(v, session_, &seg, &bytes, &last), 0) << msg_;
  EXPECT_EQ(seg, 1);
  EXPECT_EQ(bytes, 262144);
  EXPECT_EQ(last, 1 << 17 | 63);

  const char* path = nullptr;
  ASSERT_EQ(vol_get_volume_file_path(v, session_, 1, &path, &bytes), 0) << msg_;
  EXPECT_EQ(std::string(path), dir_ + "/Av/ts00001.vdf");
  // This is the size of the whole file, unlike the 262144 bytes in use that vol_get_last_segment
  // gave.
  EXPECT_EQ(bytes, 16 * 1048576);
  EXPECT_EQ(vol_get_volume_file_path(v, session_, 9, &path, &bytes), -1);
  EXPECT_STREQ(msg_, "file 9 out of range.");
  EXPECT_EQ(vol_get_volume_file_path(v, session_, -1, &path, &bytes), -1);

  struct {
    int segment;
    int by_page, by_extent;
  } cases[] = {{0, 215 * 4096, 215 * 4096}, {1, 64 * 4096, 262144}};
  // Both measures agree here: segment 0 is counted as 215 pages either way, and the single extent
  // of segment 1 is full, 64 * 4096 = 262144.
  for (auto& c : cases) {
    ASSERT_EQ(vol_get_volume_file_used_size(v, session_, c.segment, &bytes), 0) << msg_;
    EXPECT_EQ(bytes, c.by_page) << c.segment;
    ASSERT_EQ(vol_get_volume_file_used_size_by_extent(v, session_, c.segment, &bytes), 0) << msg_;
    EXPECT_EQ(bytes, c.by_extent) << c.segment;
  }
  // A page beyond the first extent moves the last segment's end.
  int p = new_page(v, 1);
  ASSERT_GE(disk_page_of(p), 64);
  ASSERT_LT(disk_page_of(p), 128);
  ASSERT_EQ(vol_get_last_segment(v, session_, &seg, &bytes, &last), 0) << msg_;
  EXPECT_EQ(bytes, 2 * 262144);
  EXPECT_EQ(last, 1 << 17 | 127);
  // The used size ends at the page itself, while vol_get_last_segment rounds up to whole extents.
  // For page 64 that is 65 * 4096 = 266240 bytes against 524288.
  ASSERT_EQ(vol_get_volume_file_used_size(v, session_, 1, &bytes), 0) << msg_;
  EXPECT_EQ(bytes, (disk_page_of(p) + 1) * 4096);
}

TEST_F(VolumeInfo, AVolumeNotOpenAnswersMinus13WithoutText) {
  C_VOLUME* v = created("A");
  // Only the flag is cleared; the files stay as they are, so the -13 answers come from the flag
  // alone.
  v->open = 0;
  msg_[0] = 0;
  int n = 0, state = 0;
  const char* path;
  uint8_t page[4096];
  EXPECT_EQ(vol_get_used_volume_file_count(v, session_, &n), -13);
  EXPECT_EQ(vol_get_volume_file_path(v, session_, 0, &path, &n), -13);
  EXPECT_EQ(vol_get_volume_file_used_size(v, session_, 0, &n), -13);
  EXPECT_EQ(vol_get_volume_info(v, session_, &state, nullptr, nullptr, nullptr, nullptr), -13);
  EXPECT_EQ(vol_read_page(v, session_, 0, page, &n), -13);
  EXPECT_STREQ(msg_, "");
  // Put back before TearDown finalizes the registry, which then meets the volume in the state it
  // was attached in.
  v->open = 1;
}

TEST_F(VolumeInfo, PagesAreReadFromDiskAndRecordsFormatted) {
  C_VOLUME* v = created("A");
  int p = -1;
  ASSERT_EQ(vol_begin_write(v, session_), 0) << msg_;
  ASSERT_EQ(disk_alloc_page(&v->disk, session_, 3, -1, &p), 0) << msg_;
  C_BUFFER* f;
  ASSERT_EQ(bcache_fix_page(&w_->bcache, session_, &f, v->id, 3, p, 1), 0) << msg_;
  rpage_init(f->page, 3, p);
  int slot = -1, used = 0;
  // The length is given explicitly, so the terminating zero is not part of the record. The byte 01
  // has no printable form and tests how the text column shows it.
  ASSERT_EQ(rpage_add_record(msg_, f->page, "AB\x01yz", 5, &slot, &used), 0) << msg_;
  buf_set_dirty(f, 1);
  bcache_unfix_page(&w_->bcache, session_, f);

  // Not yet written: the disk still holds the page as allocated.
  uint8_t page[4096];
  int id = -1;
  ASSERT_EQ(vol_read_page_in_segment(v, session_, disk_segment_of(p), disk_page_of(p), page, &id), 0) << msg_;
  EXPECT_EQ(id, p);
  // The record exists only in the cached copy so far, which shows that the read bypasses the
  // cache. The commit below brings the page to disk.
  EXPECT_NE(page_rid_count(page), 1);
  ASSERT_EQ(vol_commit_write(v, session_), 0) << msg_;
  ASSERT_EQ(vol_read_page(v, session_, p, page, &id), 0) << msg_;
  EXPECT_EQ(page_rid_count(page), 1);

  int counted = -1, length = -1;
  // A null buffer asks for the length alone, which must match the length reported when the text is
  // really written.
  ASSERT_EQ(vol_format_record(v, session_, p, slot, nullptr, &counted), 0) << msg_;
  // Filled with 'x' so that the string comparison fails unless the call writes its own terminator.
  std::vector<char> text(VOLINFO_RECORD_TEXT_MAX, 'x');
  ASSERT_EQ(vol_format_record(v, session_, p, slot, text.data(), &length), 0) << msg_;
  // The byte 01 appears as a blank between the brackets. The lines take 15 + 15 + 30 = 60
  // characters, the length reported without the terminator.
  EXPECT_STREQ(text.data(), "Offset = 0 (0)\nLength = 5 (5)\n00000: 41 42 01 79 7A [AB yz]\n");
  EXPECT_EQ(length, (int)strlen(text.data()));
  EXPECT_EQ(counted, length);
  // The page holds one record, so slot 2000 does not exist; the call still returns 0 and puts the
  // explanation into the text instead of msg_.
  ASSERT_EQ(vol_format_record(v, session_, p, 2000, text.data(), &length), 0) << msg_;
  EXPECT_STREQ(text.data(), "page type mismatched (0,0).\n");

  struct {
    int segment, page;
  } bad[] = {{9, 0}, {1, 1 << 17}, {-1, 0}, {1, -5}};
  // Page 1 << 17 is the first number that no longer fits below the segment bits of a page id, so
  // it must be refused before the two are combined.
  for (auto& b : bad) {
    EXPECT_EQ(vol_read_page_in_segment(v, session_, b.segment, b.page, page, &id), -1) << b.segment << "," << b.page;
    EXPECT_NE(strstr(msg_, "out of range"), nullptr) << msg_;
  }
}

}  // namespace
