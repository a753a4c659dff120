// An index storage file with a working-memory heap and a rowid sink of its
// own, for the tests that enter bulk indexing mode over real storage: the
// share of memory for bulk mode is 95 % while a test runs, and a test that
// leaves the index in the mode has it left at tear-down.
#ifndef TESTS_SRC_TS_TS_FPST_BULK_FIXTURE_H
#define TESTS_SRC_TS_TS_FPST_BULK_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-heap.h"
#include "tests/src-ts/ts-fpst_store_fixture.h"

class FpstBulkStore : public FpstStore {
 protected:
  void SetUp() override {
    FpstStore::SetUp();
    saved_share_ = ts_conf()->working_memory_usage_in_bulk_indexing;
    ts_conf()->working_memory_usage_in_bulk_indexing = 95;
    ASSERT_EQ(sy_heap_init(msg_, &heap_, 1, 32 << 20, 1024, 0), 0) << msg_;
    fpst_rowid_sink_init(&rows_, desc_, session_);
  }
  void TearDown() override {
    if (desc_ != nullptr && (desc_->post_cache != nullptr || desc_->key_cache != nullptr))
      fpst_end_bulk(desc_, session_, &rows_.sink);
    ts_conf()->working_memory_usage_in_bulk_indexing = saved_share_;
    FpstStore::TearDown();
    sy_heap_finalize(&heap_);
  }

  // The key's rowids as its list holds them (up to 8192).
  std::vector<int32_t> rowids(int32_t k) {
    T_FPST_INDEX ix = index();
    std::vector<int32_t> out(8192);
    int n = 0;
    EXPECT_EQ(fpst_read_posts_set(&ix, msg_, k, (int)out.size(), nullptr, 0, 0, INT32_MAX, out.data(), &n, nullptr), 0)
        << msg_;
    out.resize((size_t)(n > 0 ? n : 0));
    return out;
  }

  int saved_share_ = 0;
  C_PAGE_HEAP heap_{};
  T_FPST_ROWID_SINK rows_;
};

#endif
