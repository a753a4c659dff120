// Sizing of bulk indexing's two caches from the working-memory budget.
#include <gtest/gtest.h>

#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-fpst-pcache.h"
#include "src-ts/ts-kcache.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

namespace {

TEST(FpstBulkSize, BudgetIsAShareOfTheFreeMemory) {
  EXPECT_EQ(fpst_bulk_budget_kb(100000, 95), 95000);
  EXPECT_EQ(fpst_bulk_budget_kb(999, 95), 949);  // truncated
  EXPECT_EQ(fpst_bulk_budget_kb(100000, 0), 0);
  EXPECT_EQ(fpst_bulk_budget_kb(0, 95), 0);
  EXPECT_EQ(fpst_bulk_budget_kb(INT32_MAX, 100), INT32_MAX);  // no overflow
}

// A kernel whose configuration leaves the working memory unsized runs a
// heap without blocks; its free count is 0, which gave bulk mode no caches.
TEST(FpstBulkSize, PassThroughHeapCountsTheDefaultLimit) {
  struct Case {
    int64_t available_kb;
    int32_t want;
  } cases[] = {
      {int64_t(64) << 20, FPST_BULK_DEFAULT_WORKING_KB},  // plenty: the default limit
      {FPST_BULK_DEFAULT_WORKING_KB, FPST_BULK_DEFAULT_WORKING_KB},
      {5000, 5000},                                        // the system has less
      {0, 0},
      {-1, FPST_BULK_DEFAULT_WORKING_KB},                  // not known
  };
  for (const Case& c : cases) EXPECT_EQ(fpst_bulk_unbounded_kb(c.available_kb), c.want) << c.available_kb;

  char msg[SY_MSG_SIZE];
  C_PAGE_HEAP through{};
  ASSERT_EQ(sy_heap_init(msg, &through, 0, 0, 1024, 0), 0) << msg;
  ASSERT_EQ(sy_heap_free_kb(&through), 0);
  const int32_t free_kb = fpst_bulk_free_kb(&through);
  EXPECT_GT(free_kb, 0);
  EXPECT_LE(free_kb, FPST_BULK_DEFAULT_WORKING_KB);
  int64_t k = 0, p = 0;
  fpst_bulk_split(fpst_bulk_budget_kb(free_kb, 95), 10, 0, &k, &p);
  EXPECT_GT(k, 0);
  EXPECT_GT(p, 0);
  EXPECT_EQ(fpst_bulk_budget_kb(free_kb, 0), 0);  // a share of 0 still gives nothing
  sy_heap_finalize(&through);

  // A heap with blocks keeps its own count.
  C_PAGE_HEAP bounded{};
  ASSERT_EQ(sy_heap_init(msg, &bounded, 2, 1 << 20, 1024, 0), 0) << msg;
  EXPECT_EQ(fpst_bulk_free_kb(&bounded), sy_heap_free_kb(&bounded));
  EXPECT_EQ(fpst_bulk_free_kb(&bounded), 2048);
  sy_heap_finalize(&bounded);
  EXPECT_EQ(fpst_bulk_free_kb(nullptr), 0);
}

TEST(FpstBulkSize, ZeroBudgetGivesBothCachesNothing) {
  int64_t k = -1, p = -1;
  fpst_bulk_split(0, 10, 0, &k, &p);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(p, 0);
}

TEST(FpstBulkSize, UniqueIndexGivesThePostingCacheNothing) {
  int64_t k = -1, p = -1;
  fpst_bulk_split(50000, 9, 1, &k, &p);
  EXPECT_EQ(k, 50000);
  EXPECT_EQ(p, 0);
}

TEST(FpstBulkSize, SplitBalancesKeysAgainstKeySlots) {
  for (int64_t budget : {int64_t(8) << 10, int64_t(64) << 10, int64_t(512) << 10, int64_t(2) << 20}) {
    for (int mean : {6, 10, 24}) {
      int64_t k = 0, p = 0;
      fpst_bulk_split(budget, mean, 0, &k, &p);
      EXPECT_EQ(k + p, budget);
      int32_t keys = 0, arrays = 0, slots = 0;
      ckey_capacity_for(k * 1024, mean, &keys, &arrays);
      cpost_key_capacity(p * 1024, &slots);
      // Both capacities move in steps of 16384; the search settles on one
      // step of each other.
      EXPECT_LE(std::abs((int64_t)keys - slots), 16384) << budget << " " << mean;
      EXPECT_GT(keys, 0);
      EXPECT_GT(slots, 0);
    }
  }
}

TEST(FpstBulkSize, MeanKeywordLength) {
  struct Case {
    int type;
    uint64_t flags;
    int given, want;
  } cases[] = {
      {FPST_TYPE_TEXT, 0x1, 7, 10},         {FPST_TYPE_ROWID, 0x1 | 0x40000, 7, 10},
      {FPST_TYPE_ROWID, 0x1, 7, 7},         {FPST_TYPE_ROWID, 0x40000, 7, 7},
      {FPST_TYPE_UNIQUE, 0x200000, 7, 8},
  };
  for (const Case& c : cases) EXPECT_EQ(fpst_bulk_mean_length(c.type, c.flags, c.given), c.want) << c.type;
}

}  // namespace
