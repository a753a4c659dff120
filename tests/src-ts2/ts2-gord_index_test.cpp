// The result ordering through the table's sorted indexes: over the model
// table with its INT8 and DATE fields indexed, ORDER BY and GROUP BY walk
// the indexes (no comparison of entries is made) and give the same pages
// and groups as the model, and as the ordering by values with
// TEST_FAST_SORT off. A STRING field with empty values, which its index
// does not hold, is ordered by values instead of losing those records.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-frame.h"
#include "src-ts2/ts2-gord-order.h"
#include "tests/src-ts2/ts-tsort_model_check.h"
#include "tests/src-ts2/ts-tsort_model_table.h"

namespace {

class IndexOrdering : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ModelTable::Build();
    char* m = ModelTable::msg();
    ASSERT_EQ(ts_volume_bot(m, ModelTable::volume_handle(), 1, 0, 0), 0) << m;
    const struct {
      const char* index;
      const char* field;
    } indexes[] = {{"ix8", "i8"}, {"ixd", "d"}};
    for (const auto& x : indexes) {
      char* members[] = {(char*)x.field};
      ASSERT_EQ(ts_table_create_index(m, ModelTable::table_handle(), (char*)x.index, members, 1), 0) << m;
      ASSERT_EQ(ts_table_batch_build_index(m, ModelTable::table_handle(), (char*)x.field), 0) << m;
    }
    ASSERT_EQ(ts_volume_eot(m, ModelTable::volume_handle()), 0) << m;
  }
  static void TearDownTestSuite() { ModelTable::Destroy(); }
  void TearDown() override { ts_conf()->test_fast_sort = 1; }

  struct Run {
    int rc = 0;
    std::vector<int32_t> ids;
    std::vector<uint32_t> ranks;
    int64_t comparisons = 0;
    int32_t count = 0;
  };
  // ORDER BY (group 0) or GROUP BY (group 1) over every record; the page
  // start .. start + length - 1, or the groups.
  static Run run(bool group, const std::vector<int32_t>& keys, const std::vector<int32_t>& desc, int32_t start,
                 int32_t length) {
    Run out;
    std::vector<int32_t> ids = ModelTable::all_ids();
    std::vector<uint32_t> ranks(ids.size(), 0);
    const int32_t n = (int32_t)ids.size();
    out.rc = ModelTable::CallHandle([&](int, C_TABLE_HANDLE* h) {
      C_RESULT_ORDER o;
      order_init(&o, ModelTable::msg(), h);
      int r;
      if (group) {
        r = order_group(&o, &out.count, n, ids.data(), ranks.data(), nullptr, nullptr, nullptr, nullptr,
                        (int32_t)keys.size(), keys.data(), desc[0]);
        start = 0;
        length = out.count;
      } else {
        r = order_page(&o, ids.data(), ranks.data(), nullptr, nullptr, nullptr, nullptr, n, start, length,
                       keys.data(), desc.data(), (int32_t)keys.size());
      }
      out.comparisons = o.comparisons;
      order_free(&o);
      return r;
    });
    if (out.rc == 0) {
      out.ids.assign(ids.begin() + start, ids.begin() + start + length);
      out.ranks.assign(ranks.begin() + start, ranks.begin() + start + length);
    }
    return out;
  }
  static std::vector<int32_t> model_order(const std::vector<int32_t>& fields, const std::vector<int32_t>& desc) {
    std::vector<int32_t> ids = ModelTable::all_ids();
    std::sort(ids.begin(), ids.end(), [&](int32_t a, int32_t b) {
      for (size_t k = 0; k < fields.size(); k++) {
        int c = model_compare(fields[k], ModelTable::value(a, fields[k]), ModelTable::value(b, fields[k]));
        if (c != 0) return desc[k] ? c > 0 : c < 0;
      }
      return a < b;
    });
    return ids;
  }
};

TEST_F(IndexOrdering, OrderByWalksTheIndexAndMatchesTheModel) {
  const struct {
    std::vector<int32_t> keys, desc;
    int32_t start, length;
  } cases[] = {
      {{MF_I8}, {0}, 0, ModelTable::kRecords},
      {{MF_I8}, {1}, 4321, 25},
      {{MF_DATE}, {1}, 9990, 10},
      {{MF_I8, MF_DATE}, {1, 0}, 100, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.keys.size() << " keys from " << c.start);
    const std::vector<int32_t> model = model_order(c.keys, c.desc);
    const std::vector<int32_t> expect(model.begin() + c.start, model.begin() + c.start + c.length);
    Run walked = run(false, c.keys, c.desc, c.start, c.length);
    ASSERT_EQ(walked.rc, 0) << ModelTable::msg();
    EXPECT_EQ(walked.ids, expect);
    if (c.keys.size() == 1) {
      EXPECT_EQ(walked.comparisons, 0);
    }
    ts_conf()->test_fast_sort = 0;
    Run valued = run(false, c.keys, c.desc, c.start, c.length);
    ts_conf()->test_fast_sort = 1;
    ASSERT_EQ(valued.rc, 0) << ModelTable::msg();
    EXPECT_EQ(valued.ids, expect);
    EXPECT_GT(valued.comparisons, 0);
  }
  // The STRING field's index leaves its empty values out: they are still
  // ordered, first.
  const std::vector<int32_t> model = model_order({MF_STRING}, {0});
  Run s = run(false, {MF_STRING}, {0}, 0, ModelTable::kRecords);
  ASSERT_EQ(s.rc, 0) << ModelTable::msg();
  EXPECT_EQ(s.ids, model);
}

TEST_F(IndexOrdering, GroupByWalksTheIndexAndCountsAsTheModel) {
  // The model: per INT8 value its lowest id and size, by size descending,
  // equal sizes by value.
  std::map<uint64_t, std::pair<int32_t, uint32_t>> groups;
  for (int32_t id = 0; id < ModelTable::kRecords; id++) {
    const uint64_t v = strtoull(ModelTable::value(id, MF_I8).c_str(), nullptr, 10);
    auto it = groups.find(v);
    if (it == groups.end()) groups[v] = {id, 1};
    else it->second.second++;
  }
  std::vector<std::pair<int32_t, uint32_t>> reps;
  for (const auto& [v, g] : groups) reps.push_back(g);
  std::stable_sort(reps.begin(), reps.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  for (int fast = 1; fast >= 0; fast--) {
    SCOPED_TRACE(fast ? "index" : "values");
    ts_conf()->test_fast_sort = (uint8_t)fast;
    Run g = run(true, {MF_I8}, {1}, 0, 0);
    ASSERT_EQ(g.rc, 0) << ModelTable::msg();
    ASSERT_EQ(g.count, (int32_t)reps.size());
    for (size_t k = 0; k < reps.size(); k++) {
      ASSERT_EQ(g.ids[k], reps[k].first) << k;
      ASSERT_EQ(g.ranks[k], reps[k].second) << k;
    }
    if (fast) {
      EXPECT_EQ(g.comparisons, 0);
    } else {
      EXPECT_GT(g.comparisons, 0);
    }
  }
}

}  // namespace
