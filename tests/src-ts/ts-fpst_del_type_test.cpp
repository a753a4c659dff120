// The table layer's delete by post type over a real index file: posts with
// locations, rowid lists and UNIQUE-typed keys each lose exactly the listed
// rowids, under both delete strategies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-post-bind.h"
#include "src-ts/ts-fpst-text.h"
#include "tests/src-ts/ts-fpst_read_back.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"

namespace {

using Rowids = std::vector<int32_t>;

class DeleteByType : public FpstStore {
 protected:
  void TearDown() override {
    ts_conf()->quick_update = saved_quick_;
    FpstStore::TearDown();
  }
  int32_t key_of(const std::string& kw) {
    int32_t k = -1;
    EXPECT_EQ(fpst_find_key(desc_, session_, &k, kw.data(), (int)kw.size()), 0) << kw << ": " << msg_;
    return k;
  }
  void insert_text(const std::string& kw, int32_t rowid) {
    T_FPST_INDEX ix = index();
    T_FPST_DESC_WRITER dw;
    fpst_writer_bind(&dw, &ix, desc_, session_);
    uint16_t locs[] = {1, 5, 9};
    ASSERT_EQ(fpst_insert_post(&dw.w, msg_, kw.data(), (int)kw.size(), 3, 0, locs, rowid), 0) << msg_;
  }
  Rowids read_text(int32_t k) {
    T_KEY_POSTS kp = key(k);
    T_FPST_INDEX ix = index();
    std::vector<TextPost> posts;
    EXPECT_EQ(read_text_posts(&ix, msg_, k, kp.head, kp.post_count, &posts), 0) << msg_;
    Rowids rowids;
    for (const TextPost& p : posts) rowids.push_back(p.rowid);
    return rowids;
  }
  Rowids read_list(int32_t k) {
    Rowids out;
    EXPECT_EQ(read_rowid_list(desc_, session_, msg_, k, 1 << 16, &out), 0) << msg_;
    return out;
  }
  int del(int32_t k, Rowids r) { return fpst_delete_rowids(desc_, session_, k, r.data(), (int)r.size()); }

  uint8_t saved_quick_ = ts_conf()->quick_update;
};

TEST_F(DeleteByType, PostsWithLocations) {
  reacquire(FPST_TYPE_TEXT);
  for (int quick = 0; quick < 2; quick++) {
    SCOPED_TRACE(quick);
    ts_conf()->quick_update = (uint8_t)quick;
    std::string kw = "word" + std::to_string(quick);
    for (int32_t r = 0; r < 400; r++) insert_text(kw, r * 2);
    int32_t k = key_of(kw);
    ASSERT_EQ(del(k, {10, 11, 398, 801}), 0) << msg_;
    Rowids want;
    for (int32_t r = 0; r < 400; r++)
      if (r != 5 && r != 199) want.push_back(r * 2);
    EXPECT_EQ(read_text(k), want);
    EXPECT_EQ(key(k).post_count, 398);
    EXPECT_EQ(desc_->key_under_update.load(), -1);
    // Every post by length: the key is emptied and keeps no pages.
    ASSERT_EQ(fpst_delete_rowids(desc_, session_, k, nullptr, FPST_DELETE_ALL), 0) << msg_;
    EXPECT_EQ(key(k).head.w0, -1);
    EXPECT_EQ(key(k).post_count, 0);
  }
  EXPECT_EQ(fixed_frames(), 0);
}

// In bulk mode the posting cache may hold posts of the key that are
// written after the delete: it is refused rather than half done.
TEST_F(DeleteByType, PostsWithLocationsAreNotDeletedInBulkMode) {
  reacquire(FPST_TYPE_TEXT);
  for (int32_t r = 0; r < 10; r++) insert_text("w", r);
  int32_t k = key_of("w");
  int stand_in = 0;
  desc_->post_cache = reinterpret_cast<C_POST_CACHE*>(&stand_in);
  EXPECT_EQ(del(k, {3}), -1);
  desc_->post_cache = nullptr;
  EXPECT_STREQ(msg_, "IDX is in bulk indexing mode.");
  EXPECT_EQ(key(k).post_count, 10);
}

TEST_F(DeleteByType, RowidLists) {
  for (int quick = 0; quick < 2; quick++) {
    SCOPED_TRACE(quick);
    ts_conf()->quick_update = (uint8_t)quick;
    std::string kw = "list" + std::to_string(quick);
    Rowids all;
    for (int32_t r = 0; r < 50; r++) all.push_back(r * 3);
    ASSERT_EQ(fpst_merge_rowids_of_keyword(desc_, session_, kw.data(), (int)kw.size(), all.data(), 50), 0) << msg_;
    int32_t k = key_of(kw);
    ASSERT_EQ(del(k, {3, 4, 147}), 0) << msg_;
    Rowids want(all.begin() + 2, all.end() - 1);
    want.insert(want.begin(), 0);
    EXPECT_EQ(read_list(k), want);
  }
}

// A UNIQUE-typed key loses its rowid only to a list that names it: the
// key of a value may hold another record's rowid (a record refused as a
// duplicate is deleted under the same value), and a key without a rowid
// must not be counted below zero.
TEST_F(DeleteByType, UniqueKeyLosesOnlyItsOwnRowid) {
  reacquire(FPST_TYPE_UNIQUE);
  ASSERT_EQ(fpst_insert_unique_post(desc_, session_, "id-1", 4, "id-1", 7), 0) << msg_;
  int32_t k = key_of("id-1");
  ASSERT_EQ(del(k, {8}), 0) << msg_;
  EXPECT_EQ(key(k).head.w0, 7);
  EXPECT_EQ(key(k).post_count, 1);
  ASSERT_EQ(del(k, {8, 7}), 0) << msg_;
  EXPECT_EQ(key(k).head.w0, -1);
  EXPECT_EQ(key(k).post_count, 0);
  EXPECT_EQ(key(k).occurrences, 0);
  ASSERT_EQ(del(k, {7}), 0) << msg_;
  EXPECT_EQ(key(k).post_count, 0);
  EXPECT_EQ(key(k).occurrences, 0);
  EXPECT_EQ(desc_->key_under_update.load(), -1);
}

}  // namespace
