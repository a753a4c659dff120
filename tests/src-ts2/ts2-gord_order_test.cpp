// The result ordering through the page builder over the 10,000-record model
// table: ORDER BY every field type both ways (whole lists and pages from the
// middle), several keys and pseudo keys, GROUP BY with its group sizes
// (hundreds of groups, and more keys than a 16-bit mask could hold),
// DISTINCT BY keeping the best-ranked record, time-outs, and sorts whose
// cost stays O(n log n) on inputs that make a plain quicksort quadratic.
#include "src-ts2/ts2-gord-order.h"

#include <gtest/gtest.h>
#include <math.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-ftbl1.h"
#include "src-ts2/ts2-ftbl-clause.h"
#include "src-ts2/ts2-ftbl-context.h"
#include "src-ts2/ts2-gord-services.h"
#include "src-ts2/ts2-grst-page.h"
#include "src-ts2/ts2-mem-heap.h"
#include "tests/src-ts2/ts-tsort_model_check.h"
#include "tests/src-ts2/ts-tsort_model_table.h"

namespace {

struct Page {
  int rc = 0;
  int32_t total = -1;
  std::vector<int32_t> ids;
  std::vector<int32_t> ranks;
  std::string msg;
};

// What a run of the page builder is given besides its keys.
struct Input {
  std::vector<int32_t> ids;
  std::vector<uint32_t> ranks;  // empty: none
  int absolute = 1;
  int group_representative = 0;
  int32_t rank_field = -1;   // the search's rank-value field
  int64_t started_ago = -1;  // >= 0: the search began that many seconds ago
};

class Ordering : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ModelTable::Build(); }
  static void TearDownTestSuite() { ModelTable::Destroy(); }
  void TearDown() override { ts_conf()->retrieval_time_out = 0; }

  // The page build of in's entries under setup, with the kernel's services.
  static Page build(const T_PAGE_SETUP& setup, const Input& in, int32_t start, int32_t count) {
    Page p;
    const int32_t n = (int32_t)in.ids.size();
    std::vector<int32_t> ids((size_t)(count > 0 ? count : 1), -7), ranks((size_t)(count > 0 ? count : 1), -7);
    int32_t returned = -1;
    p.rc = ModelTable::CallHandle([&](int, C_TABLE_HANDLE* h) {
      C_SEARCH_CONTEXT* c = ts2ftbl_context(h);
      c->group_representative = in.group_representative;
      c->rank_field = in.rank_field;
      if (in.started_ago >= 0) c->start_time = (int64_t)time(nullptr) - in.started_ago;
      C_RESULT_SET r;
      grst_init(&r, ModelTable::msg(), h);
      EXPECT_EQ(r.services, gord_page_services());
      grst_set_setup(&r, &setup, gord_page_services());
      int32_t* set_ids = srch_alloc_int32("test", __LINE__, n);
      uint32_t* set_ranks = in.ranks.empty() ? nullptr : srch_alloc_uint32("test", __LINE__, n);
      for (int32_t k = 0; k < n; k++) {
        set_ids[k] = in.ids[k];
        if (set_ranks != nullptr) set_ranks[k] = in.ranks[k];
      }
      grst_fill(&r, set_ids, set_ranks, nullptr, nullptr, n);
      const int rc = grst_build_page(&r, ids.data(), ranks.data(), nullptr, &p.total, start, count, &returned);
      grst_free(&r);
      c->group_representative = 0;
      c->rank_field = -1;
      return rc;
    });
    p.msg = ModelTable::msg();
    if (returned > 0) {
      p.ids.assign(ids.begin(), ids.begin() + returned);
      p.ranks.assign(ranks.begin(), ranks.begin() + returned);
    }
    return p;
  }
  static T_PAGE_SETUP plain() {
    T_PAGE_SETUP s = {};
    s.absolute_ranks = 1;
    s.rank_mode = RANK_MODE_UNSORTED;
    s.rank_field = -1;
    return s;
  }
  static Page order_by(const std::vector<int32_t>& keys, const std::vector<int32_t>& desc, const Input& in,
                       int32_t start, int32_t count) {
    T_PAGE_SETUP s = plain();
    s.order_count = (int32_t)keys.size();
    s.order_keys = keys.data();
    s.order_desc = desc.data();
    return build(s, in, start, count);
  }
  static Input all_records() {
    Input in;
    in.ids = ModelTable::all_ids();
    return in;
  }

  // The model's order of ids by field keys, ties by id ascending.
  static std::vector<int32_t> model_order(std::vector<int32_t> ids, const std::vector<int32_t>& fields,
                                          const std::vector<int32_t>& desc) {
    std::sort(ids.begin(), ids.end(), [&](int32_t a, int32_t b) {
      for (size_t k = 0; k < fields.size(); k++) {
        int c = model_compare(fields[k], ModelTable::value(a, fields[k]), ModelTable::value(b, fields[k]));
        if (c != 0) return desc[k] ? c > 0 : c < 0;
      }
      return a < b;
    });
    return ids;
  }
  static std::vector<std::string> tuple(int32_t id, const std::vector<int32_t>& fields) {
    std::vector<std::string> t;
    for (int32_t f : fields) {
      // Numbers compare by value: "007" and "7" are one group.
      const std::string& v = ModelTable::value(id, f);
      t.push_back(model_is_number(f) ? std::to_string(strtoull(v.c_str(), nullptr, 10)) : v);
    }
    return t;
  }
};

// Every field type, ascending and descending: the whole list, and a page
// from the middle that only the partial sort orders.
TEST_F(Ordering, OrderByEveryFieldTypeBothWaysMatchesTheModel) {
  const Input in = all_records();
  for (int field = 0; field < MF_COUNT; field++) {
    for (int32_t d = 0; d < 2; d++) {
      SCOPED_TRACE(model_fields()[field].name + std::string(d ? " DESC" : " ASC"));
      const std::vector<int32_t> expect = model_order(in.ids, {field}, {d});
      Page all = order_by({field}, {d}, in, 0, ModelTable::kRecords);
      ASSERT_EQ(all.rc, 0) << all.msg;
      EXPECT_EQ(all.total, ModelTable::kRecords);
      EXPECT_EQ(all.ids, expect);
      Page mid = order_by({field}, {d}, in, 4321, 25);
      ASSERT_EQ(mid.rc, 0) << mid.msg;
      EXPECT_EQ(mid.ids, std::vector<int32_t>(expect.begin() + 4321, expect.begin() + 4346));
    }
  }
}

// The META field orders from its store while its array is not in memory,
// and from the array once it is; both give the model's order.
TEST_F(Ordering, AMetaFieldOrdersTheSameFromItsStoreAndFromItsArray) {
  const Input in = all_records();
  const std::vector<int32_t> expect = model_order(in.ids, {MF_I32}, {1});
  Page before = order_by({MF_I32}, {1}, in, 100, 50);
  ASSERT_EQ(before.rc, 0) << before.msg;
  EXPECT_EQ(before.ids, std::vector<int32_t>(expect.begin() + 100, expect.begin() + 150));
  ASSERT_EQ(ModelTable::Call([](int session, C_STORAGE_FILE* table) {
              void* values = nullptr;
              return ftbl_get_meta_field_array(session, table, MF_I32, &values);
            }),
            0)
      << ModelTable::msg();
  Page after = order_by({MF_I32}, {1}, in, 100, 50);
  ASSERT_EQ(after.rc, 0) << after.msg;
  EXPECT_EQ(after.ids, before.ids);
}

// Several keys with their own directions, over a subset of the records;
// pseudo keys; two entries equal on every key come by record id.
TEST_F(Ordering, SeveralKeysAndPseudoKeysOrderAsTheModel) {
  Input in;
  for (int32_t id = 3; id < ModelTable::kRecords; id += 3) in.ids.push_back(id);
  const std::vector<int32_t> keys = {MF_STRING, MF_I8, MF_DATE};
  const std::vector<int32_t> desc = {0, 1, 0};
  Page p = order_by(keys, desc, in, 0, (int32_t)in.ids.size());
  ASSERT_EQ(p.rc, 0) << p.msg;
  EXPECT_EQ(p.ids, model_order(in.ids, keys, desc));

  // $RELEVANCE DESC, then $ROWID DESC: ranks of few values with many ties.
  for (int32_t id : in.ids) in.ranks.push_back((uint32_t)(id * 7919u % 5u) << 28);
  p = order_by({ORDER_RELEVANCE, ORDER_ROWID}, {1, 1}, in, 0, (int32_t)in.ids.size());
  ASSERT_EQ(p.rc, 0) << p.msg;
  std::vector<int32_t> expect = in.ids;
  std::map<int32_t, uint32_t> rank_of;
  for (size_t k = 0; k < in.ids.size(); k++) rank_of[in.ids[k]] = in.ranks[k];
  std::sort(expect.begin(), expect.end(), [&](int32_t a, int32_t b) {
    return rank_of[a] != rank_of[b] ? rank_of[a] > rank_of[b] : a > b;
  });
  EXPECT_EQ(p.ids, expect);
  // The ranks come along with their records.
  for (size_t k = 0; k < p.ids.size(); k++) ASSERT_EQ((uint32_t)p.ranks[k], rank_of[p.ids[k]]) << k;

  // $RANDOM gives every record once.
  p = order_by({ORDER_RANDOM}, {0}, in, 0, (int32_t)in.ids.size());
  ASSERT_EQ(p.rc, 0) << p.msg;
  std::vector<int32_t> sorted = p.ids;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, in.ids);
}

// $RANKVALUE orders by the rank-value field's META values, unsigned (an
// INT32 value above 2^31 sorts after every smaller one).
TEST_F(Ordering, RankValueOrdersByTheRankFieldsValues) {
  ASSERT_EQ(ModelTable::Call([](int session, C_STORAGE_FILE* table) {
              void* values = nullptr;
              return ftbl_get_meta_field_array(session, table, MF_I32, &values);
            }),
            0)
      << ModelTable::msg();
  Input in = all_records();
  in.rank_field = MF_I32;
  for (int32_t d = 0; d < 2; d++) {
    Page p = order_by({ORDER_RANKVALUE}, {d}, in, 0, ModelTable::kRecords);
    ASSERT_EQ(p.rc, 0) << p.msg;
    EXPECT_EQ(p.ids, model_order(in.ids, {MF_I32}, {d}));
  }
  // Without a rank-value field the key cannot apply.
  in.rank_field = -1;
  Page none = order_by({ORDER_RANKVALUE}, {0}, in, 0, 10);
  EXPECT_EQ(none.rc, -1);
  EXPECT_EQ(none.msg, "cannot apply $RANKVALUE ordering (C481758)");
}

TEST_F(Ordering, CategoryMasksAndMatchFieldBytesOrderWithoutATable) {
  char msg[SY_MSG_SIZE] = "";
  C_RESULT_ORDER o;
  order_init(&o, msg, nullptr);
  int32_t ids[] = {10, 11, 12, 13};
  uint16_t masks[] = {1, 4, 2, 4};
  uint8_t match[] = {3, 1, 2, 0};
  const int32_t cat[] = {ORDER_CATEGORYFIELD};
  const int32_t asc[] = {0}, dsc[] = {1};
  // Ascending puts the larger mask first; equal masks by record id.
  ASSERT_EQ(order_page(&o, ids, nullptr, nullptr, nullptr, match, masks, 4, 0, 4, cat, asc, 1), 0) << msg;
  EXPECT_EQ(std::vector<int32_t>(ids, ids + 4), (std::vector<int32_t>{11, 13, 12, 10}));
  ASSERT_EQ(order_page(&o, ids, nullptr, nullptr, nullptr, match, masks, 4, 0, 4, cat, dsc, 1), 0) << msg;
  // Descending puts the smaller mask first; equal masks still by record id.
  EXPECT_EQ(std::vector<int32_t>(ids, ids + 4), (std::vector<int32_t>{10, 12, 11, 13}));
  EXPECT_EQ(std::vector<uint16_t>(masks, masks + 4), (std::vector<uint16_t>{1, 2, 4, 4}));
  const int32_t mf[] = {ORDER_MATCHFIELD};
  ASSERT_EQ(order_page(&o, ids, nullptr, nullptr, nullptr, match, masks, 4, 0, 4, mf, asc, 1), 0) << msg;
  EXPECT_EQ(std::vector<uint8_t>(match, match + 4), (std::vector<uint8_t>{0, 1, 2, 3}));
  EXPECT_EQ(std::vector<int32_t>(ids, ids + 4), (std::vector<int32_t>{13, 11, 12, 10}));
  // Without their arrays the keys cannot apply; without entries they can.
  EXPECT_EQ(order_page(&o, ids, nullptr, nullptr, nullptr, nullptr, masks, 4, 0, 4, mf, asc, 1), -1);
  EXPECT_STREQ(msg, "cannot apply $MATCHFIELD ordering (C481757)");
  EXPECT_EQ(order_page(&o, ids, nullptr, nullptr, nullptr, match, nullptr, 4, 0, 4, cat, asc, 1), -1);
  EXPECT_STREQ(msg, "cannot apply $CATEGORYFIELD ordering (C483757)");
  const int32_t rv[] = {ORDER_RANKVALUE};
  EXPECT_EQ(order_page(&o, ids, nullptr, nullptr, nullptr, match, masks, 4, 0, 4, rv, asc, 1), -1);
  EXPECT_STREQ(msg, "cannot apply $RANKVALUE ordering (C481758)");
  EXPECT_EQ(order_page(&o, ids, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 4, rv, asc, 1), 0) << msg;
  // A page past the end is empty and succeeds, leaving the entries alone.
  ASSERT_EQ(order_page(&o, ids, nullptr, nullptr, nullptr, match, masks, 4, 9, 4, mf, dsc, 1), 0) << msg;
  EXPECT_EQ(std::vector<int32_t>(ids, ids + 4), (std::vector<int32_t>{13, 11, 12, 10}));
  // Key codes and counts that no clause makes are refused.
  const int32_t bad[] = {-7};
  EXPECT_EQ(order_page(&o, ids, nullptr, nullptr, nullptr, match, masks, 4, 0, 4, bad, asc, 1), -1);
  EXPECT_STREQ(msg, "unknown field type -7 (C37156)");
  const int32_t field[] = {0};
  EXPECT_EQ(order_page(&o, ids, nullptr, nullptr, nullptr, match, masks, 4, 0, 4, field, asc, 1), -1);
  EXPECT_NE(std::string(msg).find("(C714101)"), std::string::npos) << msg;
  std::vector<int32_t> many(ORDER_MAX_KEYS + 1, ORDER_ROWID);
  EXPECT_EQ(order_page(&o, ids, nullptr, nullptr, nullptr, match, masks, 4, 0, 4, many.data(), nullptr,
                       (int32_t)many.size()),
            -1);
  EXPECT_NE(std::string(msg).find("(C714100)"), std::string::npos) << msg;
  order_free(&o);
}

// GROUP BY: one representative per group (its lowest record id), the group
// sizes as ranks, the groups by size (descending with the flag), equal sizes
// in key order. Hundreds of groups and seventeen keys: nothing overflows.
TEST_F(Ordering, GroupByGivesEachGroupOnceWithItsSize) {
  const Input in = all_records();
  const struct {
    std::vector<int32_t> keys;
    int32_t desc;
  } cases[] = {
      {{MF_I8}, 1},                 // 256 groups
      {{MF_STRING}, 0},             // texts, the empty value one group
      {{MF_I32}, 1},                // a META field
      {{MF_DATE, MF_I8}, 1},        // two keys
      {{MF_TIME}, 0},               // nearly every record its own group
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(::testing::Message() << "keys " << t.keys.size() << " first " << t.keys[0]);
    // The model: groups in key order with their lowest id and size.
    std::map<std::vector<std::string>, std::pair<int32_t, int32_t>> groups;
    for (int32_t id : in.ids) {
      auto it = groups.find(tuple(id, t.keys));
      if (it == groups.end()) groups[tuple(id, t.keys)] = {id, 1};
      else it->second.second++;
    }
    std::vector<std::pair<int32_t, int32_t>> reps;  // (id, size) in key order
    for (const auto& [tuple_, v] : groups) reps.push_back(v);
    std::sort(reps.begin(), reps.end(), [&](const auto& a, const auto& b) {
      for (size_t k = 0; k < t.keys.size(); k++) {
        int c = model_compare(t.keys[k], ModelTable::value(a.first, t.keys[k]), ModelTable::value(b.first, t.keys[k]));
        if (c != 0) return c < 0;
      }
      return false;
    });
    std::stable_sort(reps.begin(), reps.end(),
                     [&](const auto& a, const auto& b) { return t.desc ? a.second > b.second : a.second < b.second; });
    T_PAGE_SETUP s = plain();
    s.group_count = (int32_t)t.keys.size();
    s.group_keys = t.keys.data();
    s.group_desc = t.desc;
    Page p = build(s, in, 0, ModelTable::kRecords);
    ASSERT_EQ(p.rc, 0) << p.msg;
    ASSERT_EQ(p.total, (int32_t)reps.size());
    ASSERT_EQ(p.ids.size(), reps.size());
    for (size_t g = 0; g < reps.size(); g++) {
      ASSERT_EQ(p.ids[g], reps[g].first) << g;
      ASSERT_EQ(p.ranks[g], reps[g].second) << g;
    }
    // Display ranks carry the sizes too.
    s.absolute_ranks = 0;
    Page scaled = build(s, in, 10, 5);
    ASSERT_EQ(scaled.rc, 0) << scaled.msg;
    for (size_t g = 0; g < scaled.ids.size(); g++) EXPECT_EQ(scaled.ranks[g], reps[10 + g].second);
  }
  // Seventeen keys, of which only the last tells records of one STRING
  // value apart: a 16-bit mask of keys or of DESC flags would lose it.
  std::vector<int32_t> many(16, MF_STRING);
  many.push_back(MF_I8);
  T_PAGE_SETUP s = plain();
  s.group_count = (int32_t)many.size();
  s.group_keys = many.data();
  s.group_desc = 1;
  Page p17 = build(s, in, 0, ModelTable::kRecords);
  const std::vector<int32_t> two = {MF_STRING, MF_I8};
  s.group_count = 2;
  s.group_keys = two.data();
  Page p2 = build(s, in, 0, ModelTable::kRecords);
  ASSERT_EQ(p17.rc, 0) << p17.msg;
  ASSERT_EQ(p2.rc, 0) << p2.msg;
  EXPECT_GT(p2.total, 1000);
  EXPECT_EQ(p17.total, p2.total);
  EXPECT_EQ(p17.ids, p2.ids);
  EXPECT_EQ(p17.ranks, p2.ranks);
  // The same seventeen order keys, the last one descending.
  std::vector<int32_t> desc17(17, 0);
  desc17[16] = 1;
  Page o17 = order_by(many, desc17, in, 0, ModelTable::kRecords);
  ASSERT_EQ(o17.rc, 0) << o17.msg;
  EXPECT_EQ(o17.ids, model_order(in.ids, {MF_STRING, MF_I8}, {0, 1}));
}

// With the group representative mode 1 each group keeps its best-ranked
// record; DISTINCT BY keeps one record per value, the best-ranked, the
// lowest id among equal ranks.
TEST_F(Ordering, DistinctByAndBestRankedRepresentativesKeepTheGreatestRank) {
  Input in = all_records();
  for (int32_t id : in.ids) in.ranks.push_back((uint32_t)((id * 2654435761u) >> 20) % 50u);
  std::map<std::vector<std::string>, int32_t> best;
  std::map<std::vector<std::string>, int32_t> size;
  for (int32_t id : in.ids) {
    auto key = tuple(id, {MF_STRING});
    size[key]++;
    auto it = best.find(key);
    if (it == best.end() || in.ranks[id] > in.ranks[it->second]) best[key] = id;
  }
  T_PAGE_SETUP s = plain();
  const int32_t keys[] = {MF_STRING};
  s.distinct_count = 1;
  s.distinct_keys = keys;
  Page p = build(s, in, 0, ModelTable::kRecords);
  ASSERT_EQ(p.rc, 0) << p.msg;
  ASSERT_EQ(p.total, (int32_t)best.size());
  // In key order, each with its own rank.
  std::vector<int32_t> expect;
  for (const auto& [key, id] : best) expect.push_back(id);
  EXPECT_EQ(p.ids, expect);
  for (size_t k = 0; k < p.ids.size(); k++) EXPECT_EQ((uint32_t)p.ranks[k], in.ranks[p.ids[k]]);
  // The rank sort afterwards puts the best-ranked values first.
  s.rank_mode = 0;
  Page ranked = build(s, in, 0, 3);
  ASSERT_EQ(ranked.rc, 0) << ranked.msg;
  std::sort(expect.begin(), expect.end(),
            [&](int32_t a, int32_t b) { return in.ranks[a] != in.ranks[b] ? in.ranks[a] > in.ranks[b] : a < b; });
  EXPECT_EQ(ranked.ids, std::vector<int32_t>(expect.begin(), expect.begin() + 3));
  EXPECT_EQ(ranked.total, (int32_t)best.size());

  // GROUP BY with best-ranked representatives: sizes as before, records the
  // best of each group.
  T_PAGE_SETUP g = plain();
  g.group_count = 1;
  g.group_keys = keys;
  g.group_desc = 1;
  in.group_representative = 1;
  Page groups = build(g, in, 0, ModelTable::kRecords);
  ASSERT_EQ(groups.rc, 0) << groups.msg;
  ASSERT_EQ(groups.total, (int32_t)best.size());
  for (size_t k = 0; k < groups.ids.size(); k++) {
    auto key = tuple(groups.ids[k], {MF_STRING});
    EXPECT_EQ(groups.ids[k], best[key]) << k;
    EXPECT_EQ(groups.ranks[k], size[key]) << k;
  }
  // DISTINCT BY a number, over a list of repeated values.
  const int32_t i8[] = {MF_I8};
  s.rank_mode = RANK_MODE_UNSORTED;
  s.distinct_keys = i8;
  Page d8 = build(s, in, 0, ModelTable::kRecords);
  ASSERT_EQ(d8.rc, 0) << d8.msg;
  std::map<uint64_t, int32_t> by_value;
  for (int32_t id : in.ids) {
    const uint64_t v = strtoull(ModelTable::value(id, MF_I8).c_str(), nullptr, 10);
    auto it = by_value.find(v);
    if (it == by_value.end() || in.ranks[id] > in.ranks[it->second]) by_value[v] = id;
  }
  std::vector<int32_t> expect8;
  for (const auto& [v, id] : by_value) expect8.push_back(id);
  EXPECT_EQ(d8.ids, expect8);
}

// A search over its time: ORDER BY keeps the order reached (here the order
// the entries came in) and succeeds; GROUP BY fails, at the load or at the
// sort.
// Past the time limit every ordering fails: ORDER BY and DISTINCT BY once
// handed back the half-made order (or the entries as they came) as the
// answer, a page that looked sorted and was not.
TEST_F(Ordering, TheTimeLimitFailsOrderingDistinctAndGrouping) {
  ts_conf()->retrieval_time_out = 1;
  Input in = all_records();
  in.started_ago = 100;
  Page by_field = order_by({MF_I8}, {1}, in, 0, 20);
  EXPECT_EQ(by_field.rc, -1);
  EXPECT_EQ(by_field.msg, "retrieval timed out (C814915)");
  EXPECT_TRUE(by_field.ids.empty());
  Page by_rowid = order_by({ORDER_ROWID}, {1}, in, 0, 20);
  EXPECT_EQ(by_rowid.rc, -1);
  EXPECT_EQ(by_rowid.msg, "retrieval timed out (C814916)");
  T_PAGE_SETUP s = plain();
  const int32_t distinct[] = {MF_I8};
  s.distinct_count = 1;
  s.distinct_keys = distinct;
  Page d = build(s, in, 0, 5);
  EXPECT_EQ(d.rc, -1);
  EXPECT_EQ(d.msg, "retrieval timed out (C814915)");

  s = plain();
  s.group_count = 1;
  s.group_keys = distinct;
  Page g = build(s, in, 0, 5);
  EXPECT_EQ(g.rc, -1);
  EXPECT_EQ(g.msg, "retrieval timed out (C814915)");
  // A key read from an array in memory needs no load: the sort stops.
  ASSERT_EQ(ModelTable::Call([](int session, C_STORAGE_FILE* table) {
              void* values = nullptr;
              return ftbl_get_meta_field_array(session, table, MF_I32, &values);
            }),
            0)
      << ModelTable::msg();
  const int32_t meta[] = {MF_I32};
  s.group_keys = meta;
  g = build(s, in, 0, 5);
  EXPECT_EQ(g.rc, -1);
  EXPECT_EQ(g.msg, "retrieval timed out (C814916)");
  ts_conf()->retrieval_time_out = 0;
  in.started_ago = -1;
  g = build(s, in, 0, 5);
  EXPECT_EQ(g.rc, 0) << g.msg;
}

// Sorted, reversed, equal and organ-pipe inputs, which make a quicksort
// with a fixed pivot quadratic, cost O(n log n) comparisons.
TEST_F(Ordering, SortsStayWithinNLogNComparisonsOnHardInputs) {
  const int32_t n = ModelTable::kRecords;
  const double bound = 4.0 * n * log2((double)n);
  const struct {
    const char* name;
    uint32_t (*rank)(int32_t i, int32_t n);
  } shapes[] = {
      {"ascending", [](int32_t i, int32_t) { return (uint32_t)i; }},
      {"descending", [](int32_t i, int32_t n) { return (uint32_t)(n - i); }},
      {"equal", [](int32_t, int32_t) { return 5u; }},
      {"organ pipe", [](int32_t i, int32_t n) { return (uint32_t)(i < n / 2 ? i : n - i); }},
      {"two values", [](int32_t i, int32_t) { return (uint32_t)(i % 2); }},
  };
  char msg[SY_MSG_SIZE] = "";
  for (const auto& s : shapes) {
    SCOPED_TRACE(s.name);
    std::vector<int32_t> ids(n);
    std::vector<uint32_t> ranks(n);
    for (int32_t i = 0; i < n; i++) ids[i] = i, ranks[i] = s.rank(i, n);
    const int32_t keys[] = {ORDER_RELEVANCE};
    const int32_t desc[] = {0};
    C_RESULT_ORDER o;
    order_init(&o, msg, nullptr);
    ASSERT_EQ(order_page(&o, ids.data(), ranks.data(), nullptr, nullptr, nullptr, nullptr, n, 0, n, keys, desc, 1), 0)
        << msg;
    EXPECT_LT((double)o.comparisons, bound);
    for (int32_t i = 1; i < n; i++)
      ASSERT_TRUE(ranks[i - 1] < ranks[i] || (ranks[i - 1] == ranks[i] && ids[i - 1] < ids[i])) << i;
    const int64_t before = o.comparisons;
    int32_t groups = 0;
    ASSERT_EQ(order_group(&o, &groups, n, ids.data(), ranks.data(), nullptr, nullptr, nullptr, nullptr, 1, keys, 1),
              0)
        << msg;
    EXPECT_LT((double)(o.comparisons - before), bound);
    order_free(&o);
  }
}

}  // namespace
