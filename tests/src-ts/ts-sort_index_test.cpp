// The table sort layer against the model table of 10,000 records: ORDER BY
// each field type in both directions (index walks for long lists, value
// ordering for short ones and unusable fields), several keys with tie
// groups ordered by their own index walk, GROUP BY with group sizes, and
// the usability rules; the rowid map and the item sort on their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-hash-rowid.h"
#include "src-ts/ts-sort0.h"
#include "src-ts/ts-sort1-intro.h"
#include "tests/src-ts/ts-sort_model_table.h"

namespace {

using Ids = std::vector<int32_t>;

class SortIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    t_ = SortModelTable::get();
    ASSERT_NE(t_->table(), nullptr);
  }
  // The table's kernel holds the process's storage-file pool; later suites
  // of the same program start kernels of their own.
  static void TearDownTestSuite() { SortModelTable::drop(); }
  // The page as the sort layer answers it, as rowids.
  Ids page(const Ids& list, const Ids& fields, const Ids& desc, int32_t start, int32_t length) {
    Ids pos((size_t)std::max(length, 1), -1);
    int32_t n = -1;
    int r = sort_order_records(t_->session(), t_->table(), fields.data(), desc.data(), (int)fields.size(), list.data(),
                               (int32_t)list.size(), pos.data(), start, length, &n);
    EXPECT_EQ(r, 0) << t_->msg();
    Ids out;
    for (int32_t i = 0; i < n; i++) out.push_back(list[(size_t)pos[(size_t)i]]);
    return out;
  }
  Ids want(const Ids& list, const Ids& fields, const Ids& desc, int32_t start, int32_t length) {
    Ids all = t_->ordered(list, fields, desc);
    Ids out;
    for (int64_t i = start; i < (int64_t)all.size() && i < (int64_t)start + length; i++) out.push_back(all[(size_t)i]);
    return out;
  }
  // Every third rowid: a list too short for a walk.
  Ids sparse(int step) {
    Ids v;
    for (int i = 0; i < SortModelTable::kRows; i += step) v.push_back(i);
    return v;
  }
  SortModelTable* t_ = nullptr;
};

TEST_F(SortIndex, OrderByEveryFieldTypeBothWays) {
  // Long lists walk the index (usable fields), short ones order by values;
  // unusable fields (STRING LIST, TEXT, no index) always by values.
  Ids full = t_->all_rowids(), short_list = sparse(7);
  for (size_t f = 0; f < SortModelTable::columns().size(); f++) {
    SCOPED_TRACE(SortModelTable::columns()[f].name);
    for (int desc : {0, 1}) {
      SCOPED_TRACE(desc);
      for (const Ids* list : {&full, &short_list}) {
        int32_t n = (int32_t)list->size();
        for (auto [start, length] : std::vector<std::pair<int32_t, int32_t>>{{0, 20}, {n / 2, 40}, {n - 7, 20}}) {
          SCOPED_TRACE(start);
          EXPECT_EQ(page(*list, {(int32_t)f}, {desc}, start, length), want(*list, {(int32_t)f}, {desc}, start, length));
        }
      }
    }
  }
}

TEST_F(SortIndex, WholeListInOneWalkAndByValues) {
  Ids full = t_->all_rowids();
  int f = SortModelTable::field("i16");
  EXPECT_EQ(page(full, {f}, {1}, 0, SortModelTable::kRows), want(full, {f}, {1}, 0, SortModelTable::kRows));
  Ids part = sparse(6);
  EXPECT_EQ(page(part, {f}, {0}, 0, (int32_t)part.size()), want(part, {f}, {0}, 0, (int32_t)part.size()));
}

TEST_F(SortIndex, SeveralKeysWithTieGroups) {
  // g has four values: its tie groups of about 2500 rowids are ordered by
  // a walk of the next key's index; s has 300, so its groups of about 33
  // go by values.
  Ids full = t_->all_rowids();
  int g = SortModelTable::field("g"), s = SortModelTable::field("s"), i16 = SortModelTable::field("i16");
  int i8 = SortModelTable::field("i8"), body = SortModelTable::field("body");
  struct Case {
    Ids fields, desc;
  } cases[] = {
      {{g, i16}, {0, 1}},      {{g, i8, i16}, {1, 0, 1}}, {{s, i16}, {0, 0}},
      {{s, body, i8}, {1, 0, 1}}, {{g, s, i8}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.fields));
    for (auto [start, length] : std::vector<std::pair<int32_t, int32_t>>{{0, 30}, {2490, 30}, {7000, 100}, {9990, 30}}) {
      SCOPED_TRACE(start);
      EXPECT_EQ(page(full, c.fields, c.desc, start, length), want(full, c.fields, c.desc, start, length));
    }
  }
  // A short list with an unusable first key goes by values throughout.
  Ids part = sparse(5);
  EXPECT_EQ(page(part, {body, i8}, {0, 1}, 10, 50), want(part, {body, i8}, {0, 1}, 10, 50));
}

TEST_F(SortIndex, EmptyPagesAndRepeatedRowids) {
  Ids full = t_->all_rowids();
  int f = SortModelTable::field("i32");
  Ids none;
  EXPECT_TRUE(page(none, {f}, {0}, 0, 10).empty());
  EXPECT_TRUE(page(full, {f}, {0}, 0, 0).empty());
  EXPECT_TRUE(page(full, {f}, {0}, SortModelTable::kRows, 10).empty());
  // A rowid listed twice is placed once by the walk.
  Ids twice = full;
  twice.push_back(42);
  Ids got = page(twice, {f}, {0}, 0, SortModelTable::kRows + 1);
  EXPECT_EQ(got, want(full, {f}, {0}, 0, SortModelTable::kRows));
  // A rowid beyond the table is refused.
  Ids bad = {1, SortModelTable::kRows + 5};
  int32_t pos[2], n = 0;
  EXPECT_EQ(sort_order_records(t_->session(), t_->table(), &f, nullptr, 1, bad.data(), 2, pos, 0, 2, &n), -1);
  EXPECT_STREQ(t_->msg(), "rowid 10005 out of range (10000).");
}

// Groups by the model: in key order, the lowest rowid and the size.
std::vector<std::pair<int32_t, int32_t>> model_groups(SortModelTable* t, const Ids& list, int f) {
  std::map<std::string, std::pair<int32_t, int32_t>> by;
  for (int32_t id : list) {
    auto it = by.find(t->value(id, f));
    if (it == by.end())
      by[t->value(id, f)] = {id, 1};
    else
      it->second = {std::min(it->second.first, id), it->second.second + 1};
  }
  std::vector<std::pair<std::pair<int32_t, int32_t>, int32_t>> keyed;
  std::vector<std::pair<int32_t, int32_t>> out;
  std::vector<std::pair<std::string, std::pair<int32_t, int32_t>>> v(by.begin(), by.end());
  std::sort(v.begin(), v.end(), [&](auto& a, auto& b) { return t->compare(f, a.second.first, b.second.first) < 0; });
  for (auto& e : v) out.push_back(e.second);
  return out;
}

TEST_F(SortIndex, GroupByGivesEachKeysLowestRowidAndCount) {
  Ids full = t_->all_rowids(), part = sparse(3);
  for (const char* name : {"s", "g", "i8", "d"}) {
    SCOPED_TRACE(name);
    int f = SortModelTable::field(name);
    for (const Ids* list : {&full, &part}) {
      auto groups = model_groups(t_, *list, f);
      int32_t ng = (int32_t)groups.size();
      for (auto [start, length] : std::vector<std::pair<int32_t, int32_t>>{{0, 1000}, {2, 7}, {ng - 1, 5}, {ng, 5}}) {
        SCOPED_TRACE(start);
        Ids pos((size_t)length), sizes((size_t)length);
        int32_t n = -1;
        ASSERT_EQ(sort_group_by_field(t_->session(), t_->table(), &f, 1, list->data(), (int32_t)list->size(),
                                      pos.data(), sizes.data(), start, length, &n),
                  0)
            << t_->msg();
        std::vector<std::pair<int32_t, int32_t>> got, expect;
        for (int32_t i = 0; i < n; i++) got.push_back({(*list)[(size_t)pos[(size_t)i]], sizes[(size_t)i]});
        for (int32_t i = start; i < ng && i < start + length; i++) expect.push_back(groups[(size_t)i]);
        EXPECT_EQ(got, expect);
      }
    }
  }
}

TEST_F(SortIndex, UsabilityAndItsMessages) {
  int s = SortModelTable::field("s"), tags = SortModelTable::field("tags"), body = SortModelTable::field("body");
  int n = SortModelTable::field("n"), u = SortModelTable::field("u");
  int flag = -1;
  for (auto [f, usable] : std::vector<std::pair<int, int>>{{s, 1}, {u, 1}, {tags, 0}, {body, 0}, {n, 0}}) {
    ASSERT_EQ(sort_index_usable(t_->session(), t_->table(), &f, 1, &flag), 0) << t_->msg();
    EXPECT_EQ(flag, usable) << f;
  }
  Ids two = {s, u};
  EXPECT_EQ(sort_group_index_usable(t_->session(), t_->table(), two.data(), 2, 100000, &flag), 0);
  EXPECT_EQ(flag, 0);
  // 10,000 records and 300 keys: the group threshold is its floor of 500.
  EXPECT_EQ(sort_group_index_usable(t_->session(), t_->table(), &s, 1, 499, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(sort_group_index_usable(t_->session(), t_->table(), &s, 1, 500, &flag), 0);
  EXPECT_EQ(flag, 1);
  int32_t pos[1], sizes[1], cnt = 0;
  int32_t id = 1;
  EXPECT_EQ(sort_group_by_field(t_->session(), t_->table(), two.data(), 2, &id, 1, pos, sizes, 0, 1, &cnt), -1);
  EXPECT_STREQ(t_->msg(), "group by multiple fields not implemented yet.");
  int bad = 99;
  EXPECT_EQ(sort_index_usable(t_->session(), t_->table(), &bad, 1, &flag), -1);
}

TEST(SortThresholds, Formulas) {
  EXPECT_EQ(sort_single_key_threshold(10000, 10000), 2000);
  EXPECT_EQ(sort_single_key_threshold(1000000, 1000000), 5000);
  EXPECT_EQ(sort_single_key_threshold(100000000, 100000000), 100000);
  EXPECT_EQ(sort_single_key_threshold(0, 5), 0);
  EXPECT_EQ(sort_single_key_threshold(1000, -1), 3000);
  EXPECT_EQ(sort_group_threshold(1000000, 1000000), 1000);
  EXPECT_EQ(sort_group_threshold(-1, 10), 500);
  EXPECT_EQ(sort_group_threshold(100000000, 100000000), 10000);
  EXPECT_EQ(sort_tie_threshold(10000, 10000, 1000), 2200);
  EXPECT_EQ(sort_tie_threshold(1000000, 1000000, 0), 20000);
  EXPECT_EQ(sort_tie_threshold(10000, 4, 10), 2000);
}

TEST(RowidMap, SparsePagesAndLimits) {
  char msg[256] = "";
  C_ROWID_MAP m;
  ASSERT_EQ(rowid_map_init(&m, msg, 20, 0xFFFFFFFFu), 0);
  EXPECT_EQ(m.page_size, 32);
  ASSERT_EQ(rowid_map_prepare(&m, msg, 100000), 0);
  EXPECT_EQ(m.dir_length, (100000 - 1) / 32 + 1);
  Ids ids = {5, 99999, 5, 64};
  ASSERT_EQ(rowid_map_set_all(&m, msg, ids.data(), 4), 0);
  EXPECT_EQ(rowid_map_get(&m, 5), 2u);  // the last position
  EXPECT_EQ(rowid_map_get(&m, 99999), 1u);
  EXPECT_EQ(rowid_map_get(&m, 64), 3u);
  EXPECT_EQ(rowid_map_get(&m, 6), 0xFFFFFFFFu);
  EXPECT_EQ(rowid_map_get(&m, 100000), 0xFFFFFFFFu);
  EXPECT_EQ(rowid_map_get(&m, -1), 0xFFFFFFFFu);
  EXPECT_EQ(rowid_map_set(&m, msg, 100000, 1), -1);
  EXPECT_STREQ(msg, "rowid 100000 out of range (100000).");
  rowid_map_free(&m);
}

struct Counted {
  const std::vector<uint32_t>* keys;
  long compares = 0;
  long fail_at = -1;
  int ticks = 0;
  int stop_tick = -1;
};
int compare_counted(void* ctx, int32_t a, int32_t b, int* result) {
  Counted* c = (Counted*)ctx;
  if (++c->compares == c->fail_at) return -7;
  uint32_t x = (*c->keys)[(size_t)a], y = (*c->keys)[(size_t)b];
  *result = x < y ? -1 : x > y ? 1 : a < b ? -1 : a > b ? 1 : 0;
  return 0;
}
int tick_counted(void* ctx) {
  Counted* c = (Counted*)ctx;
  return ++c->ticks == c->stop_tick ? -9 : 0;
}

TEST(ItemSort, OrdersEveryShapeWithinNLogNComparisons) {
  const int n = 200000;
  std::mt19937 rnd(7);
  std::vector<std::vector<uint32_t>> shapes(5, std::vector<uint32_t>(n));
  for (int i = 0; i < n; i++) {
    shapes[0][(size_t)i] = rnd();
    shapes[1][(size_t)i] = (uint32_t)i;
    shapes[2][(size_t)i] = (uint32_t)(n - i);
    shapes[3][(size_t)i] = 3;
    shapes[4][(size_t)i] = (uint32_t)(i < n / 2 ? i : n - i);  // organ pipe
  }
  for (const auto& keys : shapes) {
    Ids items(n);
    for (int i = 0; i < n; i++) items[(size_t)i] = i;
    Counted c{&keys};
    ASSERT_EQ(sort_items_partial(items.data(), n, n, compare_counted, nullptr, &c), 0);
    for (int i = 1; i < n; i++) {
      int r = 0;
      compare_counted(&c, items[(size_t)i - 1], items[(size_t)i], &r);
      ASSERT_LT(r, 0) << i;
    }
    EXPECT_LT(c.compares, 4L * n * 18) << "n log n bound";
  }
}

TEST(ItemSort, PartialEndFailuresAndTicks) {
  const int n = 5000;
  std::vector<uint32_t> keys(n);
  std::mt19937 rnd(3);
  for (auto& k : keys) k = rnd() % 100;
  Ids items(n);
  for (int i = 0; i < n; i++) items[(size_t)i] = i;
  Counted c{&keys};
  ASSERT_EQ(sort_items_partial(items.data(), n, 10, compare_counted, nullptr, &c), 0);
  Ids all(n);
  for (int i = 0; i < n; i++) all[(size_t)i] = i;
  std::sort(all.begin(), all.end(), [&](int32_t a, int32_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a < b; });
  EXPECT_EQ(Ids(items.begin(), items.begin() + 10), Ids(all.begin(), all.begin() + 10));
  Ids sorted = items;
  // A failing comparison and a failing tick end the sort with their answer.
  Counted f{&keys};
  f.fail_at = 100;
  EXPECT_EQ(sort_items_partial(items.data(), n, n, compare_counted, nullptr, &f), -7);
  Counted t{&keys};
  t.stop_tick = 5;  // after 4 * SORT_TICK_STEP comparisons
  EXPECT_EQ(sort_items_partial(items.data(), n, n, compare_counted, tick_counted, &t), -9);
  EXPECT_EQ(t.compares, 4 * SORT_TICK_STEP);
  sorted = items;
  std::sort(sorted.begin(), sorted.end());
  for (int i = 0; i < n; i++) ASSERT_EQ(sorted[(size_t)i], i) << "still a permutation";
}

}  // namespace
