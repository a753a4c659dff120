#include <string.h>

#include <string>

#include "src-ts/ts-disk.h"
#include "src-ts/ts-rpage.h"
#include "ts-sfile_fixture.h"

namespace {

class FreeSpace : public StorageFiles {
 protected:
  void SetUp() override {
    StorageFiles::SetUp();
    no_ = new_file();
    f_ = sfpool_get(&pool_, session_, vol_, no_);
    ASSERT_NE(f_, nullptr) << msg_;
  }
  void TearDown() override {
    if (f_ != nullptr) sfpool_release(&pool_, session_, f_);
    StorageFiles::TearDown();
  }
  // A real, empty record page of the file with `used` bytes taken by one
  // record, so that its free space is 4064 - used rounded.
  int32_t record_page(int used) {
    int32_t id = -1;
    EXPECT_EQ(disk_alloc_page(&disk_, session_, no_, -1, &id), 0) << msg_;
    C_BUFFER* fr = nullptr;
    EXPECT_EQ(bcache_new_page(&w_->bcache, session_, &fr, vol_, no_, id), 0) << msg_;
    rpage_init(fr->page, no_, id);
    std::string s((size_t)used, 'r');
    int slot, u;
    EXPECT_EQ(rpage_add_record(msg_, fr->page, s.data(), used, &slot, &u), 0) << msg_;
    buf_set_dirty(fr, 1);
    bcache_unfix_page(&w_->bcache, session_, fr);
    return id;
  }
  int count_pages() { return (int)free_list_pages().size(); }
  std::vector<int32_t> free_list_pages() {
    std::vector<int32_t> out;
    for (int32_t id = f_->entry.free_size_page; id != -1;) {
      out.push_back(id);
      id = (int32_t)sy_get_le32(page(no_, id).data() + FSL_NEXT);
    }
    return out;
  }

  int no_ = -1;
  C_STORAGE_FILE* f_ = nullptr;
};

TEST_F(FreeSpace, ListGrowsAPageAfter509AndRefillsInChainOrder) {
  // The fresh file lists its record page: 508 more fill the first page.
  for (int i = 0; i < 508; i++) ASSERT_EQ(sfile_freesize_add(f_, session_, 100000 + i, 500), 0) << msg_;
  EXPECT_EQ(count_pages(), 1);
  ASSERT_EQ(sfile_freesize_add(f_, session_, 200000, 600), 0) << msg_;
  auto pages = free_list_pages();
  ASSERT_EQ(pages.size(), 2u);
  std::vector<uint8_t> second = page(no_, pages[1]);
  EXPECT_EQ(sy_get_le32(second.data() + FSL_KIND), (uint32_t)FSL_PAGE_KIND);
  EXPECT_EQ((int)sy_get_le32(second.data() + FSL_COUNT), 1);
  EXPECT_EQ((int)sy_get_le32(second.data() + FSL_FILE_NO), no_);
  EXPECT_EQ((int32_t)sy_get_le32(second.data() + FSL_OWN_ID), pages[1]);
  // A size that falls below 128 drops the entry; the next add fills the hole.
  ASSERT_EQ(sfile_freesize_update(f_, session_, 100003, 500, 100), 0);
  ASSERT_EQ(sfile_freesize_add(f_, session_, 300000, 700), 0);
  EXPECT_EQ((int)sy_get_le32(page(no_, pages[0]).data() + FSL_COUNT), 509);
  // Small sizes are never listed; removing an unlisted page warns.
  ASSERT_EQ(sfile_freesize_add(f_, session_, 400000, 127), 0);
  EXPECT_EQ(sfile_freesize_remove(f_, session_, 400000, 127), 1);
  EXPECT_EQ(sfile_freesize_remove(f_, session_, 400001, 300), 1);
  EXPECT_NE(log_text().find("Warning: cannot delete page 400001 free size 300"), std::string::npos);
  EXPECT_EQ(log_text().find("page 400000"), std::string::npos);
  int32_t first = -1;
  int lp = 0, entries = 0, counts[4];
  double total = 0;
  ASSERT_EQ(sfile_freesize_histogram(f_, session_, &first, &lp, &entries, &total, counts), 0);
  EXPECT_EQ(lp, 2);
  EXPECT_EQ(entries, 510);
  EXPECT_EQ(counts[3], 1);  // the record page, 4064
  EXPECT_EQ(counts[0], 509);
}

TEST_F(FreeSpace, CacheThresholdAdapts) {
  C_FREE_SPACE_CACHE c;
  ASSERT_EQ(fsp_cache_init(&c, msg_, 128, nullptr), 0);
  for (int i = 0; i < 129; i++) ASSERT_EQ(fsp_cache_add_page(&c, msg_, i, 200), 0);
  EXPECT_EQ(c.threshold, 128);
  ASSERT_EQ(fsp_cache_add_page(&c, msg_, 500, 300), 0);
  EXPECT_EQ(c.threshold, 256);
  for (int k = 0; k < 4; k++) EXPECT_EQ(c.parts[k].threshold, 256);
  EXPECT_EQ(fsp_cache_add_page(&c, msg_, 501, 200), 0);  // below: not kept
  EXPECT_EQ(c.parts[0].count, 130);
  fsp_cache_clear(&c);
  ASSERT_EQ(fsp_cache_add_page(&c, msg_, 600, 300), 0);  // fewer than 8: down
  EXPECT_EQ(c.threshold, 128);
  ASSERT_EQ(fsp_cache_add_page(&c, msg_, 601, 300), 0);
  EXPECT_EQ(c.threshold, 128);
  // Take: with few entries, the largest class first.
  ASSERT_EQ(fsp_cache_add_page(&c, msg_, 700, 3000), 0);
  int32_t id;
  int size;
  ASSERT_EQ(fsp_cache_take(&c, &id, &size, 200), 0);
  EXPECT_EQ(id, 700);
  EXPECT_EQ(fsp_cache_take(&c, &id, &size, 3500), 1);
  // An update across classes moves the page.
  ASSERT_EQ(fsp_cache_update(&c, msg_, 700, 3000, 200), 0);
  EXPECT_EQ(c.parts[2].count, 0);
  EXPECT_EQ(c.parts[0].count, 3);
  fsp_cache_finalize(&c);
}

TEST_F(FreeSpace, AttachMovesTheListInAndDetachWritesLargestFirst) {
  int32_t small = record_page(3000), big = record_page(100);
  ASSERT_EQ(sfile_freesize_add(f_, session_, small, 1060), 0);
  ASSERT_EQ(sfile_freesize_add(f_, session_, big, 3960), 0);
  ASSERT_EQ(sfile_attach_accelerator(f_, session_), 0) << msg_;
  EXPECT_TRUE(free_list(f_).empty());
  int32_t id = -1;
  int rec = 0;
  ASSERT_EQ(sfile_find_free_page(f_, session_, 500, &id, &rec), 0);
  EXPECT_EQ(id, f_->entry.first_record_page);  // class 3 holds it and big
  ASSERT_EQ(sfile_detach_accelerator(f_, session_), 0) << msg_;
  auto list = free_list(f_);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].second, 4064);
  EXPECT_EQ(list[1].first, big);
  EXPECT_EQ(list[2].first, small);
}

TEST_F(FreeSpace, ListingOfManyEntriesIsCut) {
  for (int i = 0; i < 1499; i++) ASSERT_EQ(sfile_freesize_add(f_, session_, record_page(64), 4000), 0) << msg_;
  std::vector<char> text(1 << 20, 0);
  int len = 0;
  ASSERT_EQ(sfile_format_free_pages(f_, session_, text.data(), text.size(), &len), 0) << msg_;
  std::string s(text.data());
  EXPECT_EQ((int)s.size(), len);
  int lines = 0, cuts = 0;
  for (size_t at = 0; (at = s.find(" byte", at)) != std::string::npos; at++) lines++;
  for (size_t at = 0; (at = s.find("    ....\n", at)) != std::string::npos; at++) cuts++;
  EXPECT_EQ(lines, 999);
  EXPECT_EQ(cuts, 2);  // after the list pages where the count passed 1000
  EXPECT_NE(s.find("1: page "), std::string::npos);
  // The fresh file's record page is listed with 4064 bytes, the room of a
  // record with its slot entry, while the empty page reports 4068.
  EXPECT_NE(s.find("   0: page " + std::to_string(f_->entry.first_record_page) + ", 4064(4068) byte*\n"),
            std::string::npos);
  EXPECT_NE(s.find("on 1500 pages.\nFree size mismatch = 1\n"), std::string::npos) << s.substr(s.size() - 200);
  int null_len = 0;
  ASSERT_EQ(sfile_format_free_pages(f_, session_, nullptr, 0, &null_len), 0);
  EXPECT_EQ(null_len, len);
}

}  // namespace
