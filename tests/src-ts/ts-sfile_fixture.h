// A volume with the kernel's storage-file pool, for the storage-file,
// free-space, record, record-store and trash-box tests.
#ifndef TESTS_SRC_TS_TS_SFILE_FIXTURE_H
#define TESTS_SRC_TS_TS_SFILE_FIXTURE_H

#include "pagestore_fixture.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-sfile.h"
#include "sys/sy-bytes.h"

class StorageFiles : public PageStore {
 protected:
  // The base set-up and create(16) come first because the volume id is read from the disk they
  // prepare. Initialising pool_ also makes it the pool that sfpool_kernel() returns.
  void SetUp() override {
    PageStore::SetUp();
    create(16);
    vol_ = disk_.volume_id;
    ASSERT_EQ(sfpool_init_sized(&pool_, msg_, nullptr, 8000, 32), 0) << msg_;
    ASSERT_EQ(sfpool_kernel(), &pool_);
  }
  // Undoes SetUp in reverse, so the pool is finalized while the page store beneath it still
  // exists.
  void TearDown() override {
    sfpool_finalize(&pool_);
    PageStore::TearDown();
  }
  // Passing -1 leaves the choice of file number to the create call, which reports it through no.
  int new_file() {
    int no = -1;
    EXPECT_EQ(sfile_create_by_no(&pool_, session_, vol_, -1, &no), 0) << msg_;
    return no;
  }
  // A copy of a page's image through the cache.
  std::vector<uint8_t> page(int file_no, int32_t id) {
    C_BUFFER* f = nullptr;
    std::vector<uint8_t> b(4096);
    EXPECT_EQ(bcache_fix_page(&w_->bcache, session_, &f, vol_, file_no, id, 0), 0) << msg_;
    // If the fix failed there is no page to copy or unfix, and the caller gets 4096 zero bytes.
    if (f == nullptr) return b;
    memcpy(b.data(), f->page, 4096);
    bcache_unfix_page(&w_->bcache, session_, f);
    return b;
  }
  bool page_dirty(int file_no, int32_t id) {
    C_BUFFER* f = nullptr;
    EXPECT_EQ(bcache_fix_page(&w_->bcache, session_, &f, vol_, file_no, id, 0), 0) << msg_;
    // The flag is read while the page is still fixed, before the buffer is given back.
    bool d = f->dirty.load() != 0;
    bcache_unfix_page(&w_->bcache, session_, f);
    return d;
  }
  void sync() {
    int n = 0;
    ASSERT_EQ(bcache_sync(&w_->bcache, session_, vol_, &n), 0) << msg_;
  }
  // Every entry of a file's free-size list, in chain order.
  std::vector<std::pair<int32_t, int>> free_list(C_STORAGE_FILE* f) {
    std::vector<std::pair<int32_t, int>> out;
    // Follows the chain through FSL_NEXT until -1. Each entry takes 8 bytes from the start of the
    // page, the record page's id and then its free size, so entry 2 lies at bytes 16 and 20.
    for (int32_t id = f->entry.free_size_page; id != -1;) {
      std::vector<uint8_t> p = page(f->entry.file_no, id);
      EXPECT_EQ(sy_get_le32(p.data() + FSL_KIND), (uint32_t)FSL_PAGE_KIND);
      int n = (int)sy_get_le32(p.data() + FSL_COUNT);
      for (int i = 0; i < n; i++)
        out.push_back({(int32_t)sy_get_le32(p.data() + 8 * i), (int)sy_get_le32(p.data() + 8 * i + 4)});
      id = (int32_t)sy_get_le32(p.data() + FSL_NEXT);
    }
    return out;
  }

  C_STORAGE_FILE_POOL pool_;
  int vol_ = -1;
};

#endif
