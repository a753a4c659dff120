#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-bcache-fixed.h"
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

// The list as a walk sees it: entries per list page in chain order, with
// the rules of the operations written out plainly, for the memo to be held
// against.
struct ListModel {
  std::vector<std::vector<std::pair<int32_t, int>>> pages;

  bool find(int32_t id, size_t* k, size_t* i) const {
    for (*k = 0; *k < pages.size(); ++*k)
      for (*i = 0; *i < pages[*k].size(); ++*i)
        if (pages[*k][*i].first == id) return true;
    return false;
  }
  void add(int32_t id, int size) {
    if (size < FSL_MIN_SIZE) return;
    for (auto& p : pages)
      if (p.size() < FSL_MAX_ENTRIES) {
        p.push_back({id, size});
        return;
      }
    pages.push_back({{id, size}});
  }
  void update(int32_t id, int size) {
    size_t k, i;
    if (!find(id, &k, &i)) return add(id, size);
    if (size >= FSL_MIN_SIZE)
      pages[k][i].second = size;
    else
      pages[k].erase(pages[k].begin() + (long)i);
  }
  int remove(int32_t id) {
    size_t k, i;
    if (!find(id, &k, &i)) return 1;
    pages[k].erase(pages[k].begin() + (long)i);
    return 0;
  }
  // The first entry with room for need whose page really has it; entries
  // that promised more than their page has are corrected on the way.
  int32_t search(int need, const std::vector<int>& real) {
    for (;;) {
      int32_t id = -1;
      for (auto& p : pages) {
        for (auto& e : p)
          if (e.second >= need) {
            id = e.first;
            break;
          }
        if (id != -1) break;
      }
      if (id == -1) return -1;
      if (real[(size_t)id & 0x1FFFF] >= need) return id;
      update(id, real[(size_t)id & 0x1FFFF]);
    }
  }
  std::vector<std::pair<int32_t, int>> flat() const {
    std::vector<std::pair<int32_t, int>> out;
    for (auto& p : pages) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
};

class FreeListMemo : public FreeSpace {
 protected:
  // The model of the fresh file's list, and record pages of every free size
  // class (their real free space known to the model).
  void SetUp() override {
    FreeSpace::SetUp();
    model_.pages.push_back(free_list(f_));
    real_.assign(1 << 17, 0);
    real_[(size_t)f_->entry.first_record_page & 0x1FFFF] = free_of(f_->entry.first_record_page);
    std::mt19937 rng(18);
    for (int i = 0; i < 1400; i++) {
      int32_t id = record_page(64 + (int)(rng() % 3900));
      ids_.push_back(id);
      real_[(size_t)id & 0x1FFFF] = free_of(id);
    }
  }
  int free_of(int32_t id) { return page_free_space(page(no_, id).data()); }
  void expect_same(const char* after) {
    ASSERT_EQ(free_list(f_), model_.flat()) << after;
    auto pages = free_list_pages();
    ASSERT_EQ(pages.size(), std::max<size_t>(model_.pages.size(), 1)) << after;
  }
  int32_t search(int need) {
    int32_t id = -1;
    int recorded = 0;
    int r = sfile_find_free_page(f_, session_, need, &id, &recorded);
    EXPECT_GE(r, 0) << msg_;
    return r == 1 ? -1 : id;
  }
  // A change of a list page that the memo is not told of.
  void set_entry_behind(int32_t list_page, int slot, int size) {
    FixedPage fx(session_);
    ASSERT_EQ(fx.fix(vol_, no_, list_page, 1), 0) << msg_;
    sy_put_le32(fx.page() + 8 * slot + 4, (uint32_t)size);
    fx.dirty();
  }

  ListModel model_;
  std::vector<int> real_;
  std::vector<int32_t> ids_;
};

// Thousands of random changes and searches over three list pages and more:
// the list on the pages and every answer are those of a plain walk.
TEST_F(FreeListMemo, AnswersAndListAreThoseOfAWalk) {
  std::mt19937 rng(7);
  for (int step = 0; step < 6000; step++) {
    int32_t id = ids_[rng() % ids_.size()];
    int real = real_[(size_t)id & 0x1FFFF];
    // Recorded sizes are the real ones or stale (larger), as the file's
    // writers leave them.
    int size = rng() % 4 == 0 ? (int)(rng() % 4064) : real + (int)(rng() % 2 ? 0 : rng() % 1000);
    switch (rng() % 8) {
      case 0:
      case 1:
        if (size_t k, i; !model_.find(id, &k, &i)) {
          ASSERT_EQ(sfile_freesize_add(f_, session_, id, size), 0) << msg_;
          model_.add(id, size);
        }
        break;
      case 2:
      case 3:
        ASSERT_EQ(sfile_freesize_update(f_, session_, id, -1, size), 0) << msg_;
        model_.update(id, size);
        break;
      case 4:
        ASSERT_EQ(sfile_freesize_remove(f_, session_, id, 100), model_.remove(id)) << msg_;
        break;
      default: {
        int need = 8 + (int)(rng() % 4000);
        ASSERT_EQ(search(need), model_.search(need, real_)) << "step " << step << " need " << need;
      }
    }
    if (step % 50 == 0) expect_same("step");
  }
  expect_same("end");
  EXPECT_GE(model_.pages.size(), 3u);
}

// A list page put back under the memo, as an undo or a redo does (they
// drop the cache's frames of the volume): the memo is built anew, so an
// entry that the page holds again is found and taken out.
TEST_F(FreeListMemo, PagesPutBackBehindTheCacheAreReadAgain) {
  for (int i = 0; i < 10; i++) ASSERT_EQ(sfile_freesize_add(f_, session_, ids_[i], 2000), 0) << msg_;
  sync();
  int32_t list = f_->entry.free_size_page;
  std::vector<uint8_t> before = page(no_, list);
  ASSERT_EQ(sfile_freesize_remove(f_, session_, ids_[3], 2000), 0) << msg_;
  sync();
  ASSERT_EQ(disk_write_page(&disk_, session_, list, before.data()), 0) << msg_;
  bcache_invalidate(&w_->bcache, vol_);
  ASSERT_EQ(sfile_freesize_remove(f_, session_, ids_[3], 2000), 0) << msg_;
  for (auto& e : free_list(f_)) EXPECT_NE(e.first, ids_[3]);
}

// A list page that differs from the memo without a drop of the cache is
// caught when the memo would answer from it: the answer is the walk's.
TEST_F(FreeListMemo, AListPageThatDiffersFromTheMemoIsReadAgain) {
  int32_t roomy = -1;
  for (int32_t id : ids_)
    if (real_[(size_t)id & 0x1FFFF] >= 3000) roomy = id;
  ASSERT_NE(roomy, -1);
  ASSERT_EQ(sfile_freesize_add(f_, session_, roomy, real_[(size_t)roomy & 0x1FFFF]), 0) << msg_;
  EXPECT_EQ(search(2500), f_->entry.first_record_page);  // the memo's answer: the first entry
  set_entry_behind(f_->entry.free_size_page, 0, 200);
  EXPECT_EQ(search(2500), roomy);
  auto list = free_list(f_);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].second, 200);
}

}  // namespace
