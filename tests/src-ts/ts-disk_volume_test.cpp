/*
 * Exercises a volume kept as a header segment file and numbered data segment files: its layout on
 * creation, the allocation and freeing of pages and extents for numbered files, growth,
 * replacement of the files, and the refusal of bad requests. A page id holds the segment number
 * from bit 17 up and the page number within the segment below it. Allocations change system pages
 * at the front of a data segment through the buffer cache, so a case that inspects those changes
 * raw first syncs the cache or reopens the volume. In the other direction, a page or file replaced
 * beneath the cache is seen by cached reads only after bcache_invalidate.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <set>
#include <thread>
#include <vector>

#include "pagestore_fixture.h"
#include "src-ts/ts-ftab.h"
#include "sys/sy-bytes.h"

namespace {

// Signed on purpose: the system pages use -1 and -2 as marks beside extent numbers.
int16_t le16(const std::vector<uint8_t>& p, int at) { return (int16_t)sy_get_le16(p.data() + at); }
// Bits count from the top of each byte: bit 0 is mask 0x80 of byte 0, bit 9 is mask 0x40 of byte
// 1.
bool bit(const std::vector<uint8_t>& p, int i) { return p[i / 8] & (0x80 >> (i % 8)); }

class Volume : public PageStore {};

// An extent is 64 pages of 4096 bytes, 262144 in all, so a new data segment of two extents has
// pages 0 to 127. Extent 0 is kept for the system pages, which leaves extent 1 for files.
TEST_F(Volume, SizeZeroHasHeaderSegmentAndTwoExtentDataSegment) {
  create(0);
  EXPECT_EQ(file_size("ts00000.vdf"), 215 * 4096);
  EXPECT_EQ(file_size("ts00001.vdf"), 2 * 262144);
  EXPECT_EQ(file_size("ts00002.vdf"), -1);
  std::vector<uint8_t> h = raw_page(0);
  EXPECT_STREQ((const char*)h.data() + 4, "3.2.2");
  EXPECT_EQ(sy_get_le32(h.data() + 276), 0u);
  EXPECT_EQ(le16(h, 280), 1);
  EXPECT_EQ(le16(h, 282), 1);
  EXPECT_EQ(sy_get_le32(h.data() + 1284), 1u);
  EXPECT_EQ(h[1288], 4);
  EXPECT_NE(sy_get_le32(h.data() + 260), 0u);
  for (int i = 284; i < 1284; i++) ASSERT_EQ(h[i], 0) << i;

  // Pages 0 to 12 are the system pages, each ending in its own page id. Pages 0 to 7 hold a
  // four-byte pair per file, head extent and current extent, with -1 for none. The pair of file 0
  // is 1 and 1, which matches the free entry of this segment: one free extent, the first being
  // number 1.
  for (int p = 0; p <= 12; p++) {
    std::vector<uint8_t> sp = raw_page(1 << 17 | p);
    EXPECT_EQ(sy_get_le32(sp.data() + 4092), (uint32_t)(1 << 17 | p)) << p;
    if (p < 8) {
      for (int e = 0; e < 1022; e++) {
        int16_t want_head = (p == 0 && e == 0) ? 1 : -1, want_cur = (p == 0 && e == 0) ? 1 : -1;
        ASSERT_EQ(le16(sp, e * 4), want_head) << p << "/" << e;
        ASSERT_EQ(le16(sp, e * 4 + 2), want_cur) << p << "/" << e;
      }
    }
    if (p == 8) {
      // The chain page has one two-byte entry per extent; -2 marks an extent that is in no chain.
      for (int e = 0; e < 2044; e++) ASSERT_EQ(le16(sp, e * 2), -2);
    }
    if (p == 9) {
      // One bit per page: all 64 pages of extent 0 count as used, although only 13 of them are
      // system pages.
      for (int i = 0; i < 128; i++) ASSERT_EQ(bit(sp, i), i < 64) << i;
    }
  }
  std::vector<uint8_t> unused = raw_page(1 << 17 | 13);
  for (uint8_t c : unused) ASSERT_EQ(c, 0);

  int page;
  ASSERT_EQ(disk_alloc_page(&disk_, session_, 5, -1, &page), 0) << msg_;
  // Page 64 is the start of extent 1, the first that a file can get.
  EXPECT_EQ(page, 1 << 17 | 64);
}

// 1000 MB are 4000 extents of 256 KB. A segment takes at most 1600, so they split into 1600, 1600
// and 800; the count of 4 includes the header segment.
TEST_F(Volume, ThousandMegabytesMakeThreeSegments) {
  create(1000);
  EXPECT_EQ(file_size("ts00001.vdf"), 1600LL * 262144);
  EXPECT_EQ(file_size("ts00002.vdf"), 1600LL * 262144);
  EXPECT_EQ(file_size("ts00003.vdf"), 800LL * 262144);
  EXPECT_EQ(disk_segment_count(&disk_), 4);
  int fc, ff;
  ASSERT_EQ(disk_segment_free_entry(&disk_, session_, 3, &fc, &ff), 0);
  // One less than the 800 extents, as extent 0 holds the system pages.
  EXPECT_EQ(fc, 799);
  EXPECT_EQ(ff, 1);
}

TEST_F(Volume, MagicIsAFullRandomWordPerVolume) {
  // The design drew 0..32767 from a generator seeded by the clock: volumes
  // made together could share a magic, and none exceeded 15 bits.
  std::set<uint32_t> seen;
  // Eight full random words all staying within 15 bits has a chance of 1 in 2^136, so this check
  // does not fail by bad luck.
  bool above_15_bits = false;
  for (int i = 0; i < 8; i++) {
    create(0);
    int32_t magic;
    ASSERT_EQ(vol_get_magic(&disk_, session_, &magic), 0) << msg_;
    seen.insert((uint32_t)magic);
    if ((uint32_t)magic > 32767) above_15_bits = true;
    std::vector<uint8_t> h = raw_page(0);
    EXPECT_EQ(sy_get_le32(h.data()), (uint32_t)magic);
    // The next round creates the volume anew, so this one is closed here, and the fixture's flag
    // is cleared by hand to match.
    disk_close(&disk_);
    disk_open_ = false;
  }
  EXPECT_EQ(seen.size(), 8u);
  EXPECT_TRUE(above_15_bits);
}

// Extent 1 gives the first 64 pages. The next request finds no free extent, so the segment grows
// from 2 to 34 extents and the page comes from extent 2. Extents 0 to 2 are then taken, which
// leaves 31 free, starting at 3.
TEST_F(Volume, SixtyFifthPageGrowsTheSegmentByThirtyTwoExtents) {
  create(0);
  std::vector<int> pages;
  for (int i = 0; i < 65; i++) {
    int p;
    ASSERT_EQ(disk_alloc_page(&disk_, session_, 3, -1, &p), 0) << msg_;
    pages.push_back(p);
  }
  for (int i = 0; i < 64; i++) EXPECT_EQ(pages[i], 1 << 17 | (64 + i));
  EXPECT_EQ(pages[64], 1 << 17 | 128);  // first page of extent 2
  EXPECT_NE(log_text().find("segment 1 expanded (0.5 MB => 8.5 MB)\n"), std::string::npos) << log_text();
  EXPECT_EQ(file_size("ts00001.vdf"), 34LL * 262144);
  EXPECT_EQ(disk_segment_extents(&disk_, 1), 34);
  int fc, ff;
  ASSERT_EQ(disk_segment_free_entry(&disk_, session_, 1, &fc, &ff), 0);
  EXPECT_EQ(fc, 31);
  EXPECT_EQ(ff, 3);
  reopen();
  std::vector<uint8_t> dir = raw_page(1 << 17);
  EXPECT_EQ(le16(dir, 3 * 4), 2);      // extent 2 heads file 3's chain
  EXPECT_EQ(le16(dir, 3 * 4 + 2), 2);  // and is its current extent
  std::vector<uint8_t> chain = raw_page(1 << 17 | 8);
  // A chain runs from the newest extent to the oldest: extent 2 points to 1, and 1 ends the chain
  // with -1. Extent 3 is still free and keeps -2.
  EXPECT_EQ(le16(chain, 2 * 2), 1);
  EXPECT_EQ(le16(chain, 1 * 2), -1);
  EXPECT_EQ(le16(chain, 3 * 2), -2);
}

TEST_F(Volume, FreeingEverythingRestoresFreeExtentCounts) {
  create(10);  // one segment of 40 extents
  int fc0, ff0, counted0;
  // The free count is obtained in two ways, from the stored entry and by counting. Both must agree
  // now and again after everything has been freed.
  ASSERT_EQ(disk_segment_free_entry(&disk_, session_, 1, &fc0, &ff0), 0);
  ASSERT_EQ(disk_count_free_extents(&disk_, session_, 1, &counted0), 0);
  EXPECT_EQ(fc0, 39);
  EXPECT_EQ(counted0, 39);
  std::vector<std::pair<int, int>> owned;
  for (int i = 0; i < 300; i++) {
    int f = 1 + i % 3, p;
    ASSERT_EQ(disk_alloc_page(&disk_, session_, f, -1, &p), 0) << msg_;
    owned.push_back({f, p});
  }
  // The call hands out a whole extent and returns the id of its first page. The 64 ids are noted
  // singly, since the extent is given back page by page.
  int x;
  ASSERT_EQ(disk_alloc_extent(&disk_, session_, 4, -1, &x), 0) << msg_;
  EXPECT_EQ(disk_page_of(x) % 64, 0);
  for (int i = 0; i < 64; i++) owned.push_back({4, x + i});
  int fc1, ff1;
  ASSERT_EQ(disk_segment_free_entry(&disk_, session_, 1, &fc1, &ff1), 0);
  EXPECT_LT(fc1, fc0);
  // Every page belongs to exactly the file it was given to.
  std::set<int> distinct;
  for (auto& [f, p] : owned) {
    int own;
    ASSERT_EQ(disk_page_owned(&disk_, session_, f, p, &own), 0);
    EXPECT_EQ(own, 1);
    distinct.insert(p);
  }
  EXPECT_EQ(distinct.size(), owned.size());
  // Pages go back in reverse order, so files and extents empty in a different order than they
  // filled. Testing before the decrement lets the unsigned index stop at 0.
  for (size_t i = owned.size(); i-- > 0;)
    ASSERT_EQ(disk_free_page(&disk_, session_, owned[i].first, owned[i].second), 0) << msg_;
  int fc2, ff2, counted2;
  ASSERT_EQ(disk_segment_free_entry(&disk_, session_, 1, &fc2, &ff2), 0);
  ASSERT_EQ(disk_count_free_extents(&disk_, session_, 1, &counted2), 0);
  EXPECT_EQ(fc2, fc0);
  EXPECT_EQ(ff2, 1);
  EXPECT_EQ(counted2, counted0);
  int fe, fp;
  ASSERT_EQ(disk_segment_free_stats(&disk_, session_, 1, &fe, &fp), 0);
  EXPECT_EQ(fe, 39);
  // The second figure leaves out pages of wholly free extents: 39 of those exist here and it is
  // still 0, so no extent is left partly used.
  EXPECT_EQ(fp, 0);
}

// Freeing needs the file that owns the page. The message names the file that was passed, 3, not
// the real owner, 2. A page in segment 5, which does not exist, is refused as well.
TEST_F(Volume, FreeingRefusesPagesOfOtherFiles) {
  create(0);
  int p;
  ASSERT_EQ(disk_alloc_page(&disk_, session_, 2, -1, &p), 0);
  EXPECT_EQ(disk_free_page(&disk_, session_, 3, p), -1);
  EXPECT_EQ(std::string(msg_), "cannot delete page " + std::to_string(p) + " (owner 3).");
  EXPECT_EQ(disk_free_page(&disk_, session_, 2, 5 << 17 | 64), -1);
}

// A near page ties the allocation to that page's extent. File 2 owns nothing in segment 1, so its
// chain starts at -1 and never reaches extent 1, where a lies; the call fails instead of choosing
// another place.
TEST_F(Volume, NearPageStaysInItsExtentOrNamesTheBrokenChain) {
  create(0);
  int a, b;
  ASSERT_EQ(disk_alloc_page(&disk_, session_, 1, -1, &a), 0);
  ASSERT_EQ(disk_alloc_page(&disk_, session_, 1, a, &b), 0);
  EXPECT_EQ(disk_page_of(b) / 64, disk_page_of(a) / 64);
  int c;
  EXPECT_EQ(disk_alloc_page(&disk_, session_, 2, a, &c), -1);
  EXPECT_STREQ(msg_, "file extent no = -1 (seg_no=1, start_ext_no=-1, ext_no=1)\n");
}

TEST_F(Volume, AllocationStateSurvivesReopen) {
  create(0);
  std::set<int> first;
  for (int i = 0; i < 20; i++) {
    int p;
    ASSERT_EQ(disk_alloc_page(&disk_, session_, 7, -1, &p), 0);
    first.insert(p);
  }
  reopen();
  for (int i = 0; i < 20; i++) {
    int p;
    ASSERT_EQ(disk_alloc_page(&disk_, session_, 7, -1, &p), 0);
    EXPECT_EQ(first.count(p), 0u) << p;
  }
  int last;
  ASSERT_EQ(disk_last_used_page(&disk_, session_, &last), 0);
  // The 40 pages fill 64 to 103 without a gap, so the file went on in its half-used extent after
  // the reopen.
  EXPECT_EQ(last, 1 << 17 | (64 + 39));
}

TEST_F(Volume, RangeChecksOfRawTransfers) {
  create(0);
  char page[4096] = {};
  EXPECT_EQ(disk_read_page(&disk_, session_, 1 << 17 | 128, page), -1);
  // The message gives 63 as the last page, the end of extent 0 and thus of the space in use, while
  // the file itself reaches to page 127.
  EXPECT_STREQ(msg_, "page 131200[1,128] out of range (last page = 131135[1,63]) (C7281).");
  EXPECT_EQ(disk_read_page(&disk_, session_, 9 << 17, page), -1);
  EXPECT_STREQ(msg_, "page 1179648 (9/2,0/0) (131135,1,63) out of range (C7280).");
  EXPECT_EQ(disk_write_page(&disk_, session_, 9 << 17, page), -1);
  EXPECT_STREQ(msg_, "page 1179648 (9/2,0/0) out of range (C7290).");
  memset(page, 0x5A, sizeof(page));
  // Within an existing segment a write past the end extends the file: page 200 makes it 201 pages
  // long. The variant below returns 1 for a page outside, writes nothing and leaves the size
  // alone.
  ASSERT_EQ(disk_write_page(&disk_, session_, 1 << 17 | 200, page), 0) << msg_;
  EXPECT_EQ(file_size("ts00001.vdf"), 201 * 4096);
  EXPECT_EQ(disk_write_page_if_inside(&disk_, session_, 1 << 17 | 300, page), 1);
  EXPECT_EQ(file_size("ts00001.vdf"), 201 * 4096);
}

TEST_F(Volume, ReadOnlyModeRefusesEveryWriteAndCreate) {
  create(0);
  int p;
  ASSERT_EQ(disk_alloc_page(&disk_, session_, 1, -1, &p), 0);
  // This reopen brings the allocation to the disk while writing is still allowed. The one after
  // the switch opens the files again under read-only mode.
  reopen();
  oftab_set_read_only(1);
  reopen();
  std::vector<uint8_t> h = raw_page(0);
  EXPECT_STREQ((const char*)h.data() + 4, "3.2.2");
  EXPECT_EQ(disk_write_page(&disk_, session_, p, h.data()), -1);
  EXPECT_STREQ(msg_, "access denied (read-only mode).");
  // A change made in the cache cannot reach the disk either.
  int q;
  // Allocation succeeds because it only changes cached pages; the refusal comes when the sync
  // tries to write them.
  ASSERT_EQ(disk_alloc_page(&disk_, session_, 1, -1, &q), 0) << msg_;
  int n;
  EXPECT_EQ(bcache_sync(&w_->bcache, session_, disk_.volume_id, &n), -1);
  EXPECT_STREQ(msg_, "access denied (read-only mode).");
  // The changed pages are dropped first, because closing writes what the cache still holds and
  // that write would be refused.
  bcache_invalidate(&w_->bcache, disk_.volume_id);
  disk_close(&disk_);
  disk_open_ = false;
  open_disk();
  EXPECT_EQ(disk_create(&disk_, session_, 0, 0), -1);
  EXPECT_STREQ(msg_, "access denied (read-only mode).");
}

TEST_F(Volume, CorruptChainValueIsReportedNotFollowed) {
  create(0);
  int p;
  ASSERT_EQ(disk_alloc_page(&disk_, session_, 4, -1, &p), 0);
  // The reopen puts the allocation on the disk, so the raw page below is the current directory and
  // differs from it only in the damaged head.
  reopen();
  std::vector<uint8_t> dir = raw_page(1 << 17);
  sy_put_le16(dir.data() + 4 * 4, 999);  // head beyond the segment's extents
  ASSERT_EQ(disk_write_page(&disk_, session_, 1 << 17, dir.data()), 0);
  // Without this the checks could be answered from an intact cached copy and never meet the
  // damaged value.
  bcache_invalidate(&w_->bcache, disk_.volume_id);
  int own;
  EXPECT_EQ(disk_page_owned(&disk_, session_, 4, p, &own), -1);
  EXPECT_STREQ(msg_, "volume vol segment 1 corrupt: extent 999 in the chain of file 4.");
  EXPECT_EQ(disk_free_page(&disk_, session_, 4, p), -1);
}

TEST(DiskPageIds, NextPageIdFollowsVolumeOrder) {
  // The cases cover both segment borders: 214 is the last of the 215 header pages, and 102399 is
  // the last page of a full segment, 1600 * 64 - 1. The next id is page 0 of the following
  // segment, not the next integer.
  struct { int in, out; } cases[] = {
      {0, 1}, {214, 1 << 17}, {1 << 17 | 5, 1 << 17 | 6}, {2 << 17 | 102399, 393216}, {3 << 17, 3 << 17 | 1}};
  for (auto& c : cases) EXPECT_EQ(disk_next_page_id(c.in), c.out) << c.in;
  EXPECT_EQ(disk_page_id(5, 77), 5 << 17 | 77);
  EXPECT_EQ(disk_segment_of(5 << 17 | 77), 5);
  EXPECT_EQ(disk_page_of(5 << 17 | 77), 77);
}

TEST_F(Volume, CloseWritesWhatTheCacheStillHolds) {
  create(0);
  int p;
  ASSERT_EQ(disk_alloc_page(&disk_, session_, 6, -1, &p), 0);
  C_BUFFER* f;
  ASSERT_EQ(bcache_new_page(&w_->bcache, session_, &f, 1, 6, p), 0);
  memset(f->page, 0xC3, 4096);
  // The page is only filled, marked changed and released, with no sync, so it is disk_close that
  // has to bring it to the file.
  buf_set_dirty(f, 1);
  bcache_unfix_page(&w_->bcache, session_, f);
  disk_close(&disk_);
  disk_open_ = false;
  open_disk();
  std::vector<uint8_t> back = raw_page(p);
  EXPECT_EQ(back[0], 0xC3);
  EXPECT_EQ(back[4095], 0xC3);
  int own;
  ASSERT_EQ(disk_page_owned(&disk_, session_, 6, p, &own), 0);
  EXPECT_EQ(own, 1);
}

TEST_F(Volume, HeaderAgeAndInfo) {
  create(0);
  int32_t age;
  ASSERT_EQ(vol_get_age(&disk_, session_, &age), 0);
  EXPECT_EQ(age, 1);
  ASSERT_EQ(disk_advance_age(&disk_, session_, 3, &age), 0);
  EXPECT_EQ(age, 4);
  char version[256], created[20], advanced[20];
  int32_t magic;
  ASSERT_EQ(disk_volume_info(&disk_, session_, version, created, advanced, &magic), 0);
  EXPECT_STREQ(version, "3.2.2");
  // 19 characters and the terminator fill the 20-byte buffer exactly.
  EXPECT_EQ(strlen(created), 19u);
  int bytes;
  ASSERT_EQ(disk_header_page_size(&disk_, session_, &bytes), 0);
  EXPECT_EQ(bytes, 4096);
  reopen();
  ASSERT_EQ(vol_get_age(&disk_, session_, &age), 0);
  EXPECT_EQ(age, 4);
  char usage[64];
  ASSERT_EQ(disk_format_usage(&disk_, session_, usage, sizeof(usage)), 0);
  // 279 pages of 4096 bytes are 1142784 bytes, about 1.09 MB, shown as 1.1.
  EXPECT_STREQ(usage, "1.1 MB");  // 215 pages + one extent in use
}

}  // namespace

namespace {

class VolumeFiles : public PageStore {
 protected:
  // Copies a file of the volume folder under another name. A new_magic other than 0 replaces the
  // first four bytes, where the header segment keeps its magic, so that the copy can be told from
  // the original.
  void copy_file(const std::string& from, const std::string& to, uint32_t new_magic = 0) {
    FILE* in = fopen((dir_ + "/" + from).c_str(), "rb");
    FILE* out = fopen((dir_ + "/" + to).c_str(), "wb");
    ASSERT_TRUE(in && out);
    std::vector<char> b(1 << 16);
    size_t n;
    bool first = true;
    while ((n = fread(b.data(), 1, b.size(), in)) > 0) {
      if (first && new_magic) sy_put_le32(b.data(), new_magic);
      first = false;
      ASSERT_EQ(fwrite(b.data(), 1, n, out), n);
    }
    fclose(in);
    fclose(out);
  }
  // Reads through the cache, so after files were exchanged the volume must be invalidated before
  // this shows the new value.
  int32_t magic() {
    int32_t m = 0;
    EXPECT_EQ(vol_get_magic(&disk_, session_, &m), 0) << msg_;
    return m;
  }
};

TEST_F(VolumeFiles, SwappedInFilesCanBeRestoredOrTheOldOnesDropped) {
  create(0);
  int32_t mine = magic();
  reopen();
  // Only the header copy gets another magic; the value read later tells which set of files is in
  // place.
  copy_file("ts00000.vdf", "ts00000.new", 0x12345678);
  copy_file("ts00001.vdf", "ts00001.new");
  int counts;
  ASSERT_EQ(disk_swap_in_files(&disk_, msg_, "new", 2, &counts), 0) << msg_;
  // Two numbers packed in one, 2 in the upper half and 2 in the lower. The caller hands it back
  // unchanged to restore or drop the files set aside.
  EXPECT_EQ(counts, 2 << 16 | 2);
  bcache_invalidate(&w_->bcache, 1);
  EXPECT_EQ(magic(), 0x12345678);
  EXPECT_EQ(file_size("ts00000.___"), 215 * 4096);
  EXPECT_EQ(file_size("ts00000.new"), -1);
  disk_restore_set_aside(&disk_, "new", counts);
  bcache_invalidate(&w_->bcache, 1);
  EXPECT_EQ(magic(), mine);
  EXPECT_EQ(file_size("ts00000.new"), 215 * 4096);
  EXPECT_EQ(file_size("ts00000.___"), -1);
  // The restore gave the new files their old names back, so the same swap can run again, this time
  // ending with the replaced files dropped.
  ASSERT_EQ(disk_swap_in_files(&disk_, msg_, "new", 2, &counts), 0) << msg_;
  disk_drop_set_aside(&disk_, counts);
  EXPECT_EQ(file_size("ts00000.___"), -1);
  EXPECT_EQ(file_size("ts00001.___"), -1);
  int c2;
  EXPECT_EQ(disk_swap_in_files(&disk_, msg_, "zzz", 2, &c2), -1);
  EXPECT_STREQ(msg_, "cannot find file 'ts00000.zzz'.");
}

// The last argument is the wanted number of extents. A larger number extends the segment and a
// segment that does not exist is created, while a smaller number other than 0 leaves the file as
// it is.
TEST_F(VolumeFiles, ResizeCreatesExtendsAndRemovesSegments) {
  create(0);
  ASSERT_EQ(disk_resize_segment(&disk_, session_, 1, 40), 0) << msg_;
  EXPECT_EQ(file_size("ts00001.vdf"), 40LL * 262144);
  int fc, ff;
  ASSERT_EQ(disk_segment_free_entry(&disk_, session_, 1, &fc, &ff), 0);
  EXPECT_EQ(fc, 39);
  ASSERT_EQ(disk_resize_segment(&disk_, session_, 1, 10), 0);  // fewer: nothing
  EXPECT_EQ(file_size("ts00001.vdf"), 40LL * 262144);
  ASSERT_EQ(disk_resize_segment(&disk_, session_, 2, 3), 0) << msg_;
  EXPECT_EQ(file_size("ts00002.vdf"), 3LL * 262144);
  EXPECT_EQ(disk_segment_count(&disk_), 3);
  // Zero is the exception to the rule that a segment does not shrink: it removes the file and the
  // segment.
  ASSERT_EQ(disk_resize_segment(&disk_, session_, 2, 0), 0) << msg_;
  EXPECT_EQ(file_size("ts00002.vdf"), -1);
  EXPECT_EQ(disk_segment_count(&disk_), 2);
}

TEST_F(VolumeFiles, ResetOfAGrownSegmentCountsItsNewExtentsFree) {
  create(0);
  int p;
  ASSERT_EQ(disk_alloc_page(&disk_, session_, 3, -1, &p), 0);
  int n;
  // The raw copy below must contain the first allocation, which until this sync may exist only in
  // the cache.
  ASSERT_EQ(bcache_sync(&w_->bcache, session_, 1, &n), 0);
  std::vector<uint8_t> before = raw_page(1 << 17);
  for (int i = 0; i < 64; i++) ASSERT_EQ(disk_alloc_page(&disk_, session_, 3, -1, &p), 0);
  EXPECT_EQ(disk_segment_extents(&disk_, 1), 34);
  // A rollback puts the old system pages back, then resets the growth.
  ASSERT_EQ(bcache_sync(&w_->bcache, session_, 1, &n), 0);
  // The newer directory page has to leave the cache, or it would hide the old one written next.
  bcache_invalidate(&w_->bcache, 1);
  ASSERT_EQ(disk_write_page(&disk_, session_, 1 << 17, before.data()), 0);
  ASSERT_EQ(disk_reset_grown_segments(&disk_, session_, 2, 2), 0) << msg_;
  int fc, ff;
  ASSERT_EQ(disk_segment_free_entry(&disk_, session_, 1, &fc, &ff), 0);
  // The restored page knows only the two old extents, both taken. The reset adds the 32 grown
  // ones, 34 - 2, starting at extent 2.
  EXPECT_EQ(fc, 32);
  EXPECT_EQ(ff, 2);
  EXPECT_EQ(disk_reset_grown_segments(&disk_, session_, 2, 34), 0);  // nothing grew
}

}  // namespace

namespace {

class VolumeAlloc : public PageStore {};

TEST_F(VolumeAlloc, MaxSizedSegmentsSettingGivesEveryDataSegment1600Extents) {
  struct { int on; int64_t seg1; } cases[] = {{0, 2LL * 262144}, {1, 1600LL * 262144}};
  for (auto& k : cases) {
    uint8_t saved = ts_conf()->create_max_sized_segments;
    // The setting is shared by the whole process, so it is changed just for the creation and put
    // back before the checks.
    ts_conf()->create_max_sized_segments = (uint8_t)k.on;
    create(0);
    ts_conf()->create_max_sized_segments = saved;
    EXPECT_EQ(file_size("ts00001.vdf"), k.seg1) << k.on;
    disk_close(&disk_);
    disk_open_ = false;
  }
}

TEST_F(VolumeAlloc, FullSegmentIsSkippedAndANewTwoExtentSegmentAppended) {
  // 400 MB make one segment of exactly 1600 extents, the maximum, so once its 1599 free ones are
  // taken it cannot grow and a new segment is needed.
  create(400);
  for (int i = 0; i < 1599; i++) {
    int x;
    ASSERT_EQ(disk_alloc_extent(&disk_, session_, 1, -1, &x), 0) << i << " " << msg_;
  }
  int fe, fp;
  ASSERT_EQ(disk_segment_free_stats(&disk_, session_, 1, &fe, &fp), 0);
  EXPECT_EQ(fe + fp, 0);
  int p;
  ASSERT_EQ(disk_alloc_page(&disk_, session_, 2, -1, &p), 0) << msg_;
  EXPECT_EQ(p, 2 << 17 | 64);
  EXPECT_EQ(file_size("ts00002.vdf"), 2LL * 262144);
  // The full mark lets later searches pass over the segment, so file 1 also gets its next page in
  // segment 2 although its extents are all in segment 1.
  EXPECT_EQ(disk_.full[1], 1);
  ASSERT_EQ(disk_alloc_page(&disk_, session_, 1, -1, &p), 0) << msg_;
  EXPECT_EQ(disk_segment_of(p), 2);
  // A page freed in the full segment makes it a candidate again.
  ASSERT_EQ(disk_free_page(&disk_, session_, 1, 1 << 17 | 100), 0) << msg_;
  // Page 100 lies in extent 1, which file 1 took whole; freeing this single page is enough to
  // clear the mark.
  EXPECT_EQ(disk_.full[1], 0);
}

// Each of the four files needs three extents for its 150 pages, 12 in all, while the new volume
// has one free. The segment therefore has to grow while the threads compete.
TEST_F(VolumeAlloc, ConcurrentAllocationsNeverShareAPage) {
  create(0);
  std::vector<std::vector<int>> got(4);
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; t++)
    ts.emplace_back([&, t] {
      // Each thread has its own session and message buffer, so an error text of one cannot
      // overwrite that of another.
      char m[SY_MSG_SIZE];
      int s;
      ASSERT_EQ(new_session_handle(m, &s), 0);
      session_set_message_buffer(s, m);
      for (int i = 0; i < 150; i++) {
        int p;
        ASSERT_EQ(disk_alloc_page(&disk_, s, 10 + t, -1, &p), 0) << m;
        // No lock is needed: a thread appends only to its own list, and the lists are read after
        // the joins.
        got[t].push_back(p);
      }
      hnd_free_session(m, s);
    });
  for (auto& t : ts) t.join();
  std::set<int> all;
  for (int t = 0; t < 4; t++)
    for (int p : got[t]) {
      EXPECT_TRUE(all.insert(p).second) << p;
      int own;
      ASSERT_EQ(disk_page_owned(&disk_, session_, 10 + t, p, &own), 0);
      EXPECT_EQ(own, 1);
    }
  EXPECT_EQ(all.size(), 600u);
}

}  // namespace
