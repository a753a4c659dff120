// An index storage file of a real volume, acquired with its posting
// descriptor, handing out a T_FPST_INDEX over the buffer cache, the file's
// free-size list and its key directory: for the posting tests that must run
// over real storage (and survive closing and opening the volume).
//
//   class MyTest : public FpstStore {};
//   TEST_F(MyTest, X) {
//     add_keys(10);                       // keys 0..9, no posts
//     T_FPST_INDEX ix = index();          // post type of the file, QUICK_UPDATE 0
//     ... fpst_merge_rowid_list(&ix, msg_, 3, ...);
//     reopen_volume();                    // sync, close, open, acquire again
//     ix = index();                       // bind again after every reopen
//   }
//
// A test that wants another post type sets post_type_ in its constructor
// (or calls reacquire(type) on a file that holds no posts yet).
#ifndef TESTS_SRC_TS_TS_FPST_STORE_FIXTURE_H
#define TESTS_SRC_TS_TS_FPST_STORE_FIXTURE_H

#include <stdio.h>

#include <set>
#include <string>
#include <vector>

#include "src-ts/ts-btr.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-kdir.h"
#include "tests/src-ts/ts-sfile_fixture.h"

class FpstStore : public StorageFiles {
 protected:
  int post_type_ = FPST_TYPE_ROWID;

  FpstStore() { cache_kb_ = 4096; }

  void SetUp() override {
    StorageFiles::SetUp();
    ASSERT_EQ(sfile_create_index(&pool_, session_, vol_, -1, &index_no_), 0) << msg_;
    acquire();
  }
  void TearDown() override {
    release();
    EXPECT_EQ(fixed_frames(), 0);
    StorageFiles::TearDown();
  }

  void acquire() {
    file_ = sfile_acquire(&pool_, session_, vol_, index_no_, post_type_, nullptr);
    ASSERT_NE(file_, nullptr) << msg_;
    desc_ = fpst_descriptor(file_);
    fpst_set_index_name(desc_, "IDX");
  }
  void release() {
    if (file_ != nullptr) {
      EXPECT_EQ(sfile_release(&pool_, session_, file_), 0) << msg_;
    }
    file_ = nullptr;
    desc_ = nullptr;
  }
  void reacquire(int post_type) {
    release();
    post_type_ = post_type;
    acquire();
  }
  // Writes everything, closes the volume, opens it and the index again.
  void reopen_volume() {
    release();
    reopen();
    acquire();
  }

  // The posting seams over the file; valid until the next release. The
  // store it points to is the fixture's own, so take one index at a time.
  T_FPST_INDEX index(int quick_update = 0) {
    T_FPST_INDEX ix;
    EXPECT_EQ(fpst_store_bind(&store_, file_, session_, &ix), 0) << msg_;
    ix.quick_update = quick_update;
    return ix;
  }

  // A new key with no posts; its number.
  int32_t add_key(const std::string& text) {
    int32_t k = -1;
    EXPECT_EQ(btr_insert(session_, file_->btree, text.c_str(), (int)text.size(), -1, 0, 0, 0, &k, nullptr, nullptr),
              0)
        << msg_;
    return k;
  }
  // Keys "k00000", "k00001", ... numbered from the first free number.
  void add_keys(int n) {
    int32_t have = 0;
    ASSERT_EQ(btr_key_count(session_, file_->btree, &have), 0) << msg_;
    char text[32];
    for (int i = 0; i < n; i++) {
      snprintf(text, sizeof text, "k%05d", have + i);
      add_key(text);
    }
  }
  // The key's entry as the posting code sees it.
  T_KEY_POSTS key(int32_t k) {
    T_KEY_DATA kd = {};
    EXPECT_EQ(btr_keydata_get_all(session_, file_->btree, k, &kd), 0) << msg_;
    return {{kd.w[0], kd.w[1]}, kd.w[2], kd.w[3], kd.w[4]};
  }

  // Frames still fixed: every call must release what it fixed.
  int fixed_frames() {
    int a, b, c, sf, sr, ef, er, fr, cf, fx;
    double d[8];
    bcache_monitor(&w_->bcache, &a, &b, &c, &d[0], &d[1], &d[2], &d[3], &d[4], &d[5], &d[6], &d[7], &sf, &sr, &ef,
                   &er, &fr, &cf, &fx);
    return fx;
  }
  // Whether the volume counts the page as the index file's.
  bool owned(int32_t page_id) {
    int o = -1;
    EXPECT_EQ(disk_page_owned(&disk_, session_, index_no_, page_id, &o), 0) << msg_;
    return o == 1;
  }
  // Free pages of the whole volume, from its page bitmaps.
  int64_t volume_free_pages() {
    int64_t n = 0;
    for (int s = 1; s < disk_segment_count(&disk_); s++) {
      int fe = 0, fp = 0;
      EXPECT_EQ(disk_segment_free_stats(&disk_, session_, s, &fe, &fp), 0) << msg_;
      n += (int64_t)fe * DISK_EXTENT_PAGES + fp;
    }
    return n;
  }
  // Pages the index file's free-size list names.
  std::set<int32_t> listed_pages() {
    std::set<int32_t> out;
    for (auto& e : free_list(file_)) out.insert(e.first);
    return out;
  }

  int index_no_ = -1;
  C_STORAGE_FILE* file_ = nullptr;
  C_POST_DESC* desc_ = nullptr;
  T_FPST_STORE store_ = {};
};

#endif
