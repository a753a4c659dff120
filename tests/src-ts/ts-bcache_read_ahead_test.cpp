// The buffer cache's read-ahead of neighbouring pages: each page it brings
// in is the image a fix of its own would read (a changed cached image kept,
// a queued image taken from the queue, a page on the file checked against
// its checksum), it writes nothing to find frames, and whatever it cannot
// read is left to the fixes, which read it one by one and say what is wrong.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "pagestore_fixture.h"
#include "src-ts/ts-disk-sum.h"
#include "sys/sy-bytes.h"

namespace {

struct Counts {
  double reads, writes;
  int cached, fixed;
};

class ReadAhead : public PageStore {
 protected:
  C_BUFFER_CACHE* c() { return &w_->bcache; }
  Counts counts() {
    int parts, frames0, page_size, shared_fixed, shared_refs, excl_fixed, excl_refs, free_frames;
    double new_pages, shared_fixes, excl_fixes, shared_hits, cached_hits, unfixes;
    Counts k;
    bcache_monitor(c(), &parts, &frames0, &page_size, &new_pages, &shared_fixes, &excl_fixes, &shared_hits,
                   &cached_hits, &unfixes, &k.reads, &k.writes, &shared_fixed, &shared_refs, &excl_fixed, &excl_refs,
                   &free_frames, &k.cached, &k.fixed);
    return k;
  }
  // n neighbouring pages of file 9, each written to the file holding its
  // id under a kept checksum; the cache left empty.
  void checked_pages(int n) {
    create(0);
    ASSERT_EQ(disk_keep_page_sums(&disk_, msg_, 1), 0) << msg_;
    for (int i = 0; i < n; i++) {
      int p;
      ASSERT_EQ(disk_alloc_page(&disk_, session_, 9, -1, &p), 0) << msg_;
      if (i > 0) {
        ASSERT_EQ(p, ids_[0] + i);
      }
      ids_.push_back(p);
    }
    uint8_t b[4096];
    for (int id : ids_) {
      fill_page_id(b, id);
      ASSERT_EQ(disk_write_page(&disk_, session_, id, b), 0) << msg_;
    }
    int written;
    ASSERT_EQ(bcache_sync(c(), session_, -1, &written), 0) << msg_;
    bcache_invalidate(c(), -1);
  }
  // One byte of the page changed on the file behind the cache's back.
  void damage_on_file(int id) {
    int fd = open((dir_ + "/ts00001.vdf").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    const off_t at = (off_t)disk_page_of(id) * 4096 + 100;
    char byte;
    ASSERT_EQ(pread(fd, &byte, 1, at), 1);
    byte ^= 0x5A;
    ASSERT_EQ(pwrite(fd, &byte, 1, at), 1);
    close(fd);
  }
  // Fixes the page shared: 0 with its image's id (-1 when it holds none of
  // those asked about), or the fix's failure.
  int fix_holding(int id, const std::vector<int>& images, int* held) {
    C_BUFFER* f = nullptr;
    int r = bcache_fix_page(c(), session_, &f, 1, 9, id, 0);
    if (r < 0) return r;
    *held = -1;
    for (int image : images)
      if (page_holds_id(f->page, image)) *held = image;
    bcache_unfix_page(c(), session_, f);
    return 0;
  }
  std::vector<int> ids_;
};

TEST_F(ReadAhead, EachPageBroughtInIsTheImageItsOwnFixWouldRead) {
  ASSERT_NO_FATAL_FAILURE(checked_pages(12));
  const int changed = ids_[3], queued = ids_[5], changed_image = 900003, queued_image = 900005;
  // A page changed in the cache and not written yet: its file bytes are
  // older than the cache's.
  C_BUFFER* f = nullptr;
  ASSERT_EQ(bcache_fix_page(c(), session_, &f, 1, 9, changed, 1), 0) << msg_;
  fill_page_id(f->page, changed_image);
  buf_set_dirty(f, 1);
  bcache_unfix_page(c(), session_, f);
  // A page whose last image waits in the write queue, not on the file.
  uint8_t b[4096];
  fill_page_id(b, queued_image);
  ASSERT_EQ(disk_write_page_deferred(&disk_, session_, queued, b), 0) << msg_;

  const Counts before = counts();
  strcpy(msg_, "earlier text");
  // The cached page splits the run: pages 0-2 and 4-11 are read.
  EXPECT_EQ(bcache_read_ahead(c(), session_, 1, 9, ids_[0], 12), 11);
  EXPECT_STREQ(msg_, "earlier text");
  const Counts after = counts();
  EXPECT_EQ(after.reads - before.reads, 11);
  EXPECT_EQ(after.writes, before.writes);
  EXPECT_EQ(after.cached, before.cached + 11);
  EXPECT_EQ(after.fixed, 0);
  for (int i = 0; i < 12; i++) {
    const int want = ids_[i] == changed ? changed_image : ids_[i] == queued ? queued_image : ids_[i];
    int held = 0;
    ASSERT_EQ(fix_holding(ids_[i], {ids_[i], changed_image, queued_image}, &held), 0) << msg_;
    EXPECT_EQ(held, want) << "page " << i;
  }
  // Every page was a hit: none was read again.
  EXPECT_EQ(counts().reads, after.reads);
  // Asked again, nothing is missing.
  EXPECT_EQ(bcache_read_ahead(c(), session_, 1, 9, ids_[0], 12), 0);
}

TEST_F(ReadAhead, ADamagedPageIsLeftToItsFixWhichRefusesIt) {
  ASSERT_NO_FATAL_FAILURE(checked_pages(8));
  ASSERT_NO_FATAL_FAILURE(damage_on_file(ids_[4]));
  strcpy(msg_, "earlier text");
  EXPECT_EQ(bcache_read_ahead(c(), session_, 1, 9, ids_[0], 8), 0);
  EXPECT_STREQ(msg_, "earlier text");
  EXPECT_EQ(counts().cached, 0);
  for (int i = 0; i < 8; i++) {
    int held = 0;
    const int r = fix_holding(ids_[i], {ids_[i]}, &held);
    if (i == 4) {
      EXPECT_LT(r, 0);
      EXPECT_NE(strstr(msg_, "cannot read disk page"), nullptr) << msg_;
      EXPECT_NE(log_text().find("damaged"), std::string::npos);
    } else {
      ASSERT_EQ(r, 0) << msg_;
      EXPECT_EQ(held, ids_[i]) << "page " << i;
    }
  }
  EXPECT_EQ(counts().fixed, 0);
}

TEST_F(ReadAhead, NoVictimIsWrittenAndNoPageOutsideTheSegmentIsTaken) {
  ASSERT_NO_FATAL_FAILURE(checked_pages(300));
  // Every frame of the cache holds a changed page: each victim would need
  // a write first.
  const int frames = 256;
  for (int i = 0; i < frames; i++) {
    C_BUFFER* f = nullptr;
    ASSERT_EQ(bcache_fix_page(c(), session_, &f, 1, 9, ids_[i], 1), 0) << msg_;
    buf_set_dirty(f, 1);
    bcache_unfix_page(c(), session_, f);
  }
  const Counts full = counts();
  ASSERT_EQ(full.cached, frames);
  EXPECT_EQ(bcache_read_ahead(c(), session_, 1, 9, ids_[270], 16), 0);
  EXPECT_EQ(counts().writes, full.writes);
  EXPECT_EQ(counts().reads, full.reads);
  int held = 0;
  ASSERT_EQ(fix_holding(ids_[270], {ids_[270]}, &held), 0) << msg_;
  EXPECT_EQ(held, ids_[270]);

  // Past the segment's extents, and runs that cannot be one: nothing is
  // entered, and the fix says what it always said.
  const int beyond = 1 << 17 | 5000;
  for (int first : {beyond - 4, beyond, -1})
    EXPECT_EQ(bcache_read_ahead(c(), session_, 1, 9, first, 8), 0) << first;
  EXPECT_EQ(bcache_read_ahead(c(), session_, 7, 9, ids_[280], 8), 0);  // a volume not open
  C_BUFFER* f = nullptr;
  EXPECT_EQ(bcache_fix_page(c(), session_, &f, 1, 9, beyond, 0), -1);
  EXPECT_STREQ(msg_, "cannot read disk page 136072 (1,5000).");
  EXPECT_EQ(counts().fixed, 0);
}

}  // namespace
