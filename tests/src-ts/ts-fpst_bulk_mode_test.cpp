// Entering and leaving bulk mode over a real index file: the caches and the
// free-size accelerator come and go with it, gathered posts reach the lists
// only at write-back, and no failure leaves the index half in the mode or
// loses what was gathered.
#include <gtest/gtest.h>

#include <vector>

#include "src-ts/ts-abort.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-rowid.h"
#include "src-ts/ts-free.h"
#include "src-ts/ts-kcache.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-heap.h"
#include "tests/src-ts/ts-fpst_bulk_fixture.h"

namespace {

class BulkMode : public FpstBulkStore {
 protected:
  int begin() { return fpst_begin_bulk_in(desc_, session_, 8, &heap_, &rows_.sink); }
  bool in_normal_mode() {
    return desc_->post_cache == nullptr && desc_->key_cache == nullptr && file_->btree->key_cache == nullptr &&
           !accelerated();
  }
  bool accelerated() { return file_->free_cache != nullptr && file_->free_cache->active; }
};

TEST_F(BulkMode, GatheredRowidsReachTheListsAtTheEnd) {
  add_keys(40);
  T_FPST_INDEX ix = index();
  const int32_t first[] = {1, 2};
  ASSERT_EQ(fpst_merge_rowid_list(&ix, msg_, 5, first, 2), 0) << msg_;
  ASSERT_EQ(begin(), 0) << msg_;
  ASSERT_NE(desc_->key_cache, nullptr);
  EXPECT_EQ(file_->btree->key_cache, desc_->key_cache);
  EXPECT_EQ(desc_->key_cache->m_n_key, 40);  // every key loaded
  EXPECT_EQ(desc_->key_cache->m_hash.enabled, 1);
  ASSERT_GT(desc_->post_cache->n_levels, 0);
  EXPECT_TRUE(accelerated());
  for (int32_t r = 10; r < 400; r++)
    for (int32_t k : {5, 6, 39}) ASSERT_EQ(fpst_bulk_offer_rowid(desc_, session_, &rows_.sink, k, r), 0) << msg_;
  // Held posts belong to no list yet.
  EXPECT_EQ(key(5).post_count, 2);
  EXPECT_EQ(key(6).post_count, 0);
  ASSERT_EQ(fpst_end_bulk(desc_, session_, &rows_.sink), 0) << msg_;
  EXPECT_TRUE(in_normal_mode());
  std::vector<int32_t> want = {1, 2};
  for (int32_t r = 10; r < 400; r++) want.push_back(r);
  EXPECT_EQ(rowids(5), want);
  want.erase(want.begin(), want.begin() + 2);
  EXPECT_EQ(rowids(6), want);
  EXPECT_EQ(rowids(39), want);
  EXPECT_EQ(key(39).post_count, 390);
  reopen_volume();
  EXPECT_EQ(rowids(39), want);
}

TEST_F(BulkMode, NoShareGivesBothCachesNothing) {
  add_keys(3);
  ts_conf()->working_memory_usage_in_bulk_indexing = 0;
  ASSERT_EQ(begin(), 0) << msg_;
  EXPECT_EQ(desc_->key_cache->m_key_count_limit, 0);
  EXPECT_EQ(desc_->post_cache->n_levels, 0);
  EXPECT_EQ(desc_->post_cache->keys.capacity, 0);
  EXPECT_EQ(fpst_bulk_offer_rowid(desc_, session_, &rows_.sink, 1, 7), 1);
  ASSERT_EQ(fpst_end_bulk(desc_, session_, &rows_.sink), 0) << msg_;
  EXPECT_TRUE(in_normal_mode());
}

TEST_F(BulkMode, FailedBeginLeavesNormalMode) {
  sy_heap_finalize(&heap_);
  ASSERT_EQ(sy_heap_init(msg_, &heap_, 1, 256 << 10, 1024, 0), 0) << msg_;  // no room for the key cache
  EXPECT_LT(begin(), 0);
  char want[64];
  snprintf(want, sizeof want, "cannot allocate %d byte (C9288).", (int)sizeof(C_KEY_CACHE));
  EXPECT_STREQ(msg_, want);
  EXPECT_TRUE(in_normal_mode());
  EXPECT_EQ(sy_heap_check_empty(&heap_), 0);
}

// A write-back that fails at the end keeps the posting cache, posts and
// all; a later end writes them.
TEST_F(BulkMode, FailedEndKeepsWhatWasGathered) {
  add_keys(4);
  ASSERT_EQ(begin(), 0) << msg_;
  for (int32_t r = 0; r < 50; r++) ASSERT_EQ(fpst_bulk_offer_rowid(desc_, session_, &rows_.sink, 2, r), 0);
  struct Failing {
    static int write(void*, char* msg, int32_t, const uint8_t*, int) { return sy_msg(msg, "volume full."); }
  };
  T_CPOST_SINK failing = {nullptr, Failing::write};
  EXPECT_LT(fpst_end_bulk(desc_, session_, &failing), 0);
  EXPECT_STREQ(msg_, "volume full.");
  ASSERT_NE(desc_->post_cache, nullptr);
  EXPECT_FALSE(accelerated());
  ASSERT_EQ(fpst_end_bulk(desc_, session_, &rows_.sink), 0) << msg_;
  EXPECT_TRUE(in_normal_mode());
  EXPECT_EQ(rowids(2).size(), 50u);
  EXPECT_EQ(key(2).post_count, 50);
}

TEST_F(BulkMode, UpdateModeAttachesOnlyTheAccelerator) {
  add_keys(6);
  int32_t n = -1;
  ASSERT_EQ(fpst_begin_update(desc_, session_, &n), 0) << msg_;
  EXPECT_EQ(n, 6);
  EXPECT_TRUE(accelerated());
  EXPECT_EQ(desc_->key_cache, nullptr);
  n = -1;
  ASSERT_EQ(fpst_end_update(desc_, session_, &n), 0) << msg_;
  EXPECT_EQ(n, 6);
  EXPECT_TRUE(in_normal_mode());
}

// An abort of the indexing task while posts are gathered must not cost
// them: the end reports the abort but every gathered rowid reaches its list
// and the index leaves bulk mode.
TEST_F(BulkMode, AbortAtTheEndLosesNoGatheredRowid) {
  add_keys(4);
  ASSERT_EQ(begin(), 0) << msg_;
  for (int32_t r = 1; r <= 30; r++)
    for (int32_t k : {1, 3}) ASSERT_EQ(fpst_bulk_offer_rowid(desc_, session_, &rows_.sink, k, r), 0) << msg_;
  hnd_session_record(session_)->link_id = 42;
  task_abort_mark(42);
  const int rc = fpst_end_bulk(desc_, session_, &rows_.sink);
  hnd_session_record(session_)->link_id = -1;
  EXPECT_EQ(rc, -1);
  EXPECT_STREQ(msg_, "aborted by the user.");
  EXPECT_TRUE(in_normal_mode());
  std::vector<int32_t> want;
  for (int32_t r = 1; r <= 30; r++) want.push_back(r);
  EXPECT_EQ(rowids(1), want);
  EXPECT_EQ(rowids(3), want);
  EXPECT_EQ(key(3).post_count, 30);
}

// A heap without blocks (the kernel's when its configuration leaves the
// working memory unsized) still gives both caches room; a share of 0 gives
// them none.
TEST_F(BulkMode, PassThroughHeapStillGivesTheCachesRoom) {
  add_keys(3);
  C_PAGE_HEAP through{};
  ASSERT_EQ(sy_heap_init(msg_, &through, 0, 0, 1024, 0), 0) << msg_;
  for (int share : {95, 0}) {
    ts_conf()->working_memory_usage_in_bulk_indexing = (int8_t)share;
    ASSERT_EQ(fpst_begin_bulk_in(desc_, session_, 8, &through, &rows_.sink), 0) << msg_;
    if (share > 0) {
      EXPECT_GT(desc_->key_cache->m_key_count_limit, 0) << share;
      EXPECT_GT(desc_->post_cache->n_levels, 0) << share;
      EXPECT_EQ(fpst_bulk_offer_rowid(desc_, session_, &rows_.sink, 1, 9), 0) << msg_;
    } else {
      EXPECT_EQ(desc_->key_cache->m_key_count_limit, 0);
      EXPECT_EQ(desc_->post_cache->n_levels, 0);
      EXPECT_EQ(fpst_bulk_offer_rowid(desc_, session_, &rows_.sink, 1, 10), 1);
    }
    ASSERT_EQ(fpst_end_bulk(desc_, session_, &rows_.sink), 0) << msg_;
    EXPECT_TRUE(in_normal_mode());
  }
  EXPECT_EQ(rowids(1), std::vector<int32_t>{9});
  sy_heap_finalize(&through);
}

class BulkModeUnique : public BulkMode {
 protected:
  BulkModeUnique() { post_type_ = FPST_TYPE_UNIQUE; }
};

TEST_F(BulkModeUnique, PostingCacheGetsNoMemory) {
  add_keys(2);
  ASSERT_EQ(begin(), 0) << msg_;
  EXPECT_EQ(desc_->post_cache->n_levels, 0);
  EXPECT_GT(desc_->key_cache->m_key_count_limit, 0);
  ASSERT_EQ(fpst_end_bulk(desc_, session_, nullptr), 0) << msg_;
  EXPECT_TRUE(in_normal_mode());
}

}  // namespace
