// A record wiped out by another session after a search read its postings
// but before the page was built: ORDER BY, GROUP BY and DISTINCT BY over a
// stored field (read from the record, not from a META array) still build
// the page, the wiped record ordering by an empty value, and the search
// never fails with the record loader's "permanently deleted" message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/hwzl.h"
#include "src-ts/ts-frame.h"
#include "src-ts/ts-hnd.h"
#include "src-ts2/ts2-ftbl-clause.h"
#include "src-ts2/ts2-gord-services.h"
#include "src-ts2/ts2-grst-page.h"
#include "src-ts2/ts2-mem-heap.h"
#include "tests/hwzl-api/hwzl_open_table.h"

namespace {

class WipedRecords : public OpenTable {
 protected:
  WipedRecords() : OpenTable({{"id", "INT32 PRIMARY"}, {"name", "STRING"}}, "WIPE") {}
  void SetUp() override {
    OpenTable::SetUp();
    if (HasFatalFailure()) return;
    // Ids 0 .. 5; names chosen so that every key has two records but 'c'.
    const char* names[] = {"b", "a", "c", "a", "b", "d"};
    for (int i = 0; i < 6; i++) {
      std::string id = std::to_string(i + 1), name = names[i];
      char* values[] = {id.data(), name.data()};
      int lengths[] = {(int)id.size(), (int)name.size()};
      ASSERT_EQ(ts_table_store_record(msg_, table_, values, lengths, 0, 0), 0) << msg_;
    }
  }

  // The page build over ids 0 .. 5 after record `wiped` was wiped out.
  int build(const T_PAGE_SETUP& setup, std::vector<int32_t>* page, int32_t* total) {
    TsFrame f;
    int r = f.enter_table(msg_, table_, FRAME_REFUSE_VIEW);
    if (r < 0) return r;
    C_RESULT_SET s;
    grst_init(&s, msg_, f.table());
    grst_set_setup(&s, &setup, gord_page_services());
    const int32_t n = 6;
    int32_t* ids = srch_alloc_int32("test", __LINE__, n);
    uint32_t* ranks = srch_alloc_uint32("test", __LINE__, n);
    for (int32_t k = 0; k < n; k++) {
      ids[k] = k;
      ranks[k] = 100 - (uint32_t)k;
    }
    grst_fill(&s, ids, ranks, nullptr, nullptr, n);
    int32_t out[6], out_ranks[6], returned = 0;
    r = grst_build_page(&s, out, out_ranks, nullptr, total, 0, 6, &returned);
    grst_free(&s);
    page->assign(out, out + (returned > 0 ? returned : 0));
    return f.finish(r, 0);
  }
};

TEST_F(WipedRecords, OrderGroupAndDistinctByBuildThePage) {
  int wiped[] = {2}, deleted = 0;
  ASSERT_EQ(ts_table_delete_record_by_id(msg_, table_, wiped, 1, 0, &deleted), 0) << msg_;
  ASSERT_EQ(deleted, 1);
  const int32_t name[] = {1}, asc[] = {0};
  const struct {
    const char* what;
    int order, group, distinct;
    std::vector<int32_t> page;  // the wiped record 2 has the empty name
    int32_t total;
  } cases[] = {
      {"order", 1, 0, 0, {2, 1, 3, 0, 4, 5}, 6},
      {"group", 0, 1, 0, {2, 5, 1, 0}, 4},
      {"distinct", 0, 0, 1, {2, 1, 0, 5}, 4},
  };
  for (const auto& c : cases) {
    T_PAGE_SETUP s = {};
    s.absolute_ranks = 1;
    s.rank_mode = RANK_MODE_UNSORTED;
    s.rank_field = -1;
    if (c.order) s.order_count = 1, s.order_keys = name, s.order_desc = asc;
    if (c.group) s.group_count = 1, s.group_keys = name, s.group_desc = 0;
    if (c.distinct) s.distinct_count = 1, s.distinct_keys = name;
    std::vector<int32_t> page;
    int32_t total = -1;
    msg_[0] = 0;
    ASSERT_EQ(build(s, &page, &total), 0) << c.what << ": " << msg_;
    EXPECT_EQ(page, c.page) << c.what;
    EXPECT_EQ(total, c.total) << c.what;
  }
}

}  // namespace
