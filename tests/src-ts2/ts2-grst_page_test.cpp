// The result-page builder: page conventions at the edges, display ranks,
// the sort by rank, absolute ranks, field bytes, rank values, the ordering
// and category services, and failures that free everything.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "src-ts2/ts2-grst-page.h"
#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"
#include "tests/src-ts2/ts2-small_heap.h"

namespace {

struct Page {
  int rc = 0;
  std::vector<int32_t> ids, ranks, fbs;
  int32_t total = -1, returned = -1;
};

class PageBuild : public ::testing::Test {
 protected:
  void SetUp() override {
    grst_init(&r, msg, nullptr);
    setup.rank_field = -1;
  }
  void TearDown() override {
    grst_free(&r);
    EXPECT_TRUE(heap.empty());
  }
  // Fills the set with ids (and ranks, field bytes when given).
  void fill(const std::vector<int32_t>& ids, const std::vector<uint32_t>& ranks = {},
            const std::vector<uint8_t>& fbs = {}) {
    const int32_t n = (int32_t)ids.size();
    int32_t* i = srch_alloc_int32("test", __LINE__, n);
    uint32_t* rk = ranks.empty() ? nullptr : srch_alloc_uint32("test", __LINE__, n);
    uint8_t* fb = fbs.empty() ? nullptr : srch_alloc_uint8("test", __LINE__, n);
    for (int32_t k = 0; k < n; k++) {
      i[k] = ids[k];
      if (rk) rk[k] = ranks[k];
      if (fb) fb[k] = fbs[k];
    }
    grst_fill(&r, i, rk, fb, nullptr, n);
  }
  Page build(int32_t start, int32_t count) {
    grst_set_setup(&r, &setup, services);
    Page p;
    const int32_t room = count > 0 ? count : 0;
    p.ids.assign((size_t)room, -7);
    p.ranks.assign((size_t)room, -7);
    p.fbs.assign((size_t)room, -7);
    p.rc = grst_build_page(&r, p.ids.data(), p.ranks.data(), p.fbs.data(), &p.total, start, count, &p.returned);
    if (p.returned >= 0 && p.returned <= room) {
      p.ids.resize((size_t)p.returned);
      p.ranks.resize((size_t)p.returned);
      p.fbs.resize((size_t)p.returned);
    }
    return p;
  }
  static std::vector<int32_t> range(int32_t from, int32_t n) {
    std::vector<int32_t> v;
    for (int32_t k = 0; k < n; k++) v.push_back(from + k);
    return v;
  }
  SmallHeapScope heap;
  char msg[SY_MSG_SIZE] = "";
  C_RESULT_SET r;
  T_PAGE_SETUP setup = {};
  const T_PAGE_SERVICES* services = nullptr;
};

// start and count against a result of 25 records, ids 100 .. 124 without
// ranks (so in id order).
TEST_F(PageBuild, PageConventionsHoldAtTheEdges) {
  const struct {
    int32_t start, count, returned, first;
  } cases[] = {
      {0, 10, 10, 100},  // start 0
      {20, 10, 5, 120},  // cut at the end
      {24, 1, 1, 124},   // the last record
      {25, 10, 0, -1},   // start at the end
      {30, 10, 0, -1},   // start past the end
      {0, 0, 0, -1},     // count 0
      {25, 0, 0, -1},    // both
      {0, 100, 25, 100}, // more than there is
  };
  for (const auto& c : cases) {
    fill(range(100, 25));
    Page p = build(c.start, c.count);
    const std::string where = "start " + std::to_string(c.start) + " count " + std::to_string(c.count);
    ASSERT_EQ(p.rc, 0) << where << ": " << msg;
    EXPECT_EQ(p.total, 25) << where;
    EXPECT_EQ(p.returned, c.returned) << where;
    if (c.returned > 0) {
      EXPECT_EQ(p.ids, range(c.first, c.returned)) << where;
    }
    EXPECT_EQ(r.count, 0) << where;  // the set is emptied by every build
  }
  // An empty result: total 0, nothing returned.
  Page empty = build(0, 10);
  EXPECT_EQ(empty.rc, 0);
  EXPECT_EQ(empty.total, 0);
  EXPECT_EQ(empty.returned, 0);
}

TEST_F(PageBuild, NegativeStartOrCountFailsAndFreesTheSet) {
  const struct {
    int32_t start, count;
    const char* text;
  } cases[] = {{-1, 10, "out of record range: (-1,10) (C3234)"}, {0, -1, "out of record range: (0,-1) (C3234)"}};
  for (const auto& c : cases) {
    fill(range(0, 5), {1, 2, 3, 4, 5});
    Page p = build(c.start, c.count);
    EXPECT_EQ(p.rc, -1);
    EXPECT_STREQ(msg, c.text);
    EXPECT_EQ(p.total, 5);
    EXPECT_EQ(p.returned, 0);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.ids, nullptr);
  }
}

// Display ranks start at 10000 less the low byte of the first id, fall by
// the low 4 bits of each id, stop at the first value of 30 or less, and do
// not depend on the page asked for.
TEST_F(PageBuild, DisplayRanksFallFromTenThousand) {
  std::vector<int32_t> ids = {0x1FF};
  for (int32_t k = 1; k < 800; k++) ids.push_back(0x1FF + k * 16);  // low 4 bits 15: each falls by 15
  std::vector<uint32_t> ranks;
  for (int32_t k = 0; k < 800; k++) ranks.push_back(5000 - k);  // the sort keeps the id order
  fill(ids, ranks);
  Page all = build(0, 800);
  ASSERT_EQ(all.rc, 0) << msg;
  ASSERT_EQ(all.returned, 800);
  EXPECT_EQ(all.ranks[0], 9745);
  EXPECT_EQ(all.ranks[1], 9730);
  int32_t floor_at = -1;
  for (int32_t k = 1; k < 800; k++) {
    ASSERT_LE(all.ranks[k], all.ranks[k - 1]) << k;
    if (floor_at < 0 && all.ranks[k] <= 30) floor_at = k;
  }
  ASSERT_GT(floor_at, 0);
  for (int32_t k = floor_at; k < 800; k++) ASSERT_EQ(all.ranks[k], all.ranks[floor_at]) << k;
  EXPECT_GE(all.ranks[799], 16);  // never below the floor less one step
  fill(ids, ranks);
  Page later = build(600, 50);
  ASSERT_EQ(later.returned, 50);
  EXPECT_EQ(later.ranks, std::vector<int32_t>(all.ranks.begin() + 600, all.ranks.begin() + 650));
}

TEST_F(PageBuild, RanksOrderThePageUnlessUnsorted) {
  const std::vector<int32_t> ids = {1, 2, 3, 4, 5, 6};
  const std::vector<uint32_t> ranks = {5, 0x90000000u, 7, 7, 1, 0x90000000u};
  setup.absolute_ranks = 1;
  fill(ids, ranks);
  Page p = build(0, 4);
  ASSERT_EQ(p.rc, 0) << msg;
  EXPECT_EQ(p.ids, (std::vector<int32_t>{2, 6, 3, 4}));  // unsigned, ties by id
  EXPECT_EQ(p.ranks, (std::vector<int32_t>{(int32_t)0x90000000u, (int32_t)0x90000000u, 7, 7}));
  fill(ids, ranks);
  Page second = build(4, 4);
  EXPECT_EQ(second.ids, (std::vector<int32_t>{1, 5}));
  setup.rank_mode = RANK_MODE_UNSORTED;
  fill(ids, ranks);
  EXPECT_EQ(build(0, 3).ids, (std::vector<int32_t>{1, 2, 3}));
  // ABSOLUTE in the clauses does what option 6 does.
  setup.rank_mode = 0;
  setup.absolute_ranks = 0;
  setup.result_flags = RESULT_ABSOLUTE;
  fill(ids, ranks);
  EXPECT_EQ(build(0, 1).ranks, (std::vector<int32_t>{(int32_t)0x90000000u}));
}

TEST_F(PageBuild, FieldBytesComeOutSignExtended) {
  fill({1, 2, 3}, {}, {255, 0, 127});
  Page p = build(0, 3);
  EXPECT_EQ(p.fbs, (std::vector<int32_t>{-1, 0, 127}));
  fill({1, 2});  // none: each -1
  EXPECT_EQ(build(0, 2).fbs, (std::vector<int32_t>{-1, -1}));
  // Outputs that are not given are not written.
  fill({1, 2});
  grst_set_setup(&r, &setup, nullptr);
  int32_t total = 0, returned = 0, ids[2] = {0, 0};
  EXPECT_EQ(grst_build_page(&r, ids, nullptr, nullptr, &total, 0, 2, &returned), 0);
  EXPECT_EQ(returned, 2);
  EXPECT_EQ(ids[1], 2);
}

TEST_F(PageBuild, RankValuesReplaceTheLowBitsOrTheWholeRank) {
  int32_t ids[] = {0, 2, 9};
  uint32_t ranks[] = {0xA0000010u, 0x30000000u, 0xF0000001u};
  T_PAGE_ENTRIES e = {ids, ranks, nullptr, nullptr, nullptr, nullptr, 3};
  const uint32_t v32[] = {0x12345, 7, 0xFFFFFFFFu};
  grst_apply_rank_values(&e, v32, 4, 3, RANK_MODE_VALUE);
  EXPECT_EQ(ranks[0], 0xA0001234u);
  EXPECT_EQ(ranks[1], 0x3FFFFFFFu);
  EXPECT_EQ(ranks[2], 0xF0000000u);  // id 9 is outside the array: value 0
  const uint16_t v16[] = {0xBEEF, 1, 2};
  grst_apply_rank_values(&e, v16, 2, 3, RANK_MODE_VALUE | RANK_MODE_WHOLE);
  EXPECT_EQ(ranks[0], 0xBEEFu);
  EXPECT_EQ(ranks[1], 2u);
  ranks[0] = 0x50000000u;
  grst_apply_rank_values(&e, v16, 2, 3, RANK_MODE_VALUE);
  EXPECT_EQ(ranks[0], 0x5000BEEFu);
  grst_apply_rank_values(&e, v16, 1, 3, RANK_MODE_WHOLE);  // other widths: unchanged
  EXPECT_EQ(ranks[0], 0x5000BEEFu);
  // Without a rank-value field the build fails.
  setup.rank_mode = RANK_MODE_VALUE;
  fill({1});
  Page p = build(0, 1);
  EXPECT_EQ(p.rc, -1);
  EXPECT_STREQ(msg, "cannot get ranking field no (C6880)");
}

// Fake services that record what the build hands them.
struct Calls {
  std::vector<std::string> seen;
  int32_t distinct_keep = -1, groups = -1;
  int fail_at = 0;  // 1 distinct, 2 group, 3 page
  bool closed = false;
  std::map<std::string, std::vector<int32_t>> category_lists;
  std::map<int32_t, std::vector<std::string>> level_keys;
};
Calls* g_calls = nullptr;

int fake_open(char*, C_TABLE_HANDLE*, void** order) {
  *order = g_calls;
  g_calls->seen.push_back("open");
  return 0;
}
void fake_close(void* order) { static_cast<Calls*>(order)->closed = true; }
int fake_distinct(void* order, char* msg, T_PAGE_ENTRIES* e, int32_t key_count, const int32_t*, int32_t* out) {
  Calls* c = static_cast<Calls*>(order);
  c->seen.push_back("distinct " + std::to_string(e->count) + " keys " + std::to_string(key_count));
  if (c->fail_at == 1) return sy_msg(msg, "distinct failed");
  *out = c->distinct_keep;
  return 0;
}
int fake_group(void* order, char* msg, T_PAGE_ENTRIES* e, int32_t, const int32_t*, int32_t desc, int32_t* out) {
  Calls* c = static_cast<Calls*>(order);
  c->seen.push_back("group " + std::to_string(e->count) + (e->scaled ? " scaled" : "") + " desc " +
                    std::to_string(desc));
  if (c->fail_at == 2) return sy_msg(msg, "group failed");
  *out = c->groups;
  return 0;
}
int fake_page(void* order, char* msg, T_PAGE_ENTRIES* e, int32_t start, int32_t length, int32_t, const int32_t*,
              const int32_t*) {
  Calls* c = static_cast<Calls*>(order);
  // Scaled ranks exist for every position when order keys are present.
  c->seen.push_back("page " + std::to_string(e->count) + " " + std::to_string(start) + "+" + std::to_string(length) +
                    " last scaled " + std::to_string(e->scaled ? e->scaled[e->count - 1] : 0));
  if (c->fail_at == 3) return sy_msg(msg, "page failed");
  for (int32_t a = 0, b = e->count - 1; a < b; a++, b--) std::swap(e->ids[a], e->ids[b]);  // reverse
  return 0;
}
int fake_keys(char*, int32_t level, const char* text, char* buffer, int32_t size, int32_t* count, char*** keys) {
  EXPECT_STREQ(text, "topic");
  EXPECT_EQ(size, GRST_CATEGORY_KEY_BUFFER);
  const std::vector<std::string>& words = g_calls->level_keys[level];
  char** ptrs = (char**)buffer;  // pointers first, then the texts
  char* text_at = buffer + 16 * sizeof(char*);
  for (size_t k = 0; k < words.size(); k++) {
    strcpy(text_at, words[k].c_str());
    ptrs[k] = text_at;
    text_at += words[k].size() + 1;
  }
  *count = (int32_t)words.size();
  *keys = ptrs;
  return 0;
}
int fake_records(char* msg, C_TABLE_HANDLE*, int32_t field_no, const char* key, int32_t** ids, int32_t* count) {
  const std::string k = std::to_string(field_no) + ":" + key;
  if (k == "9:broken") return sy_msg(msg, "select failed");
  auto it = g_calls->category_lists.find(k);
  if (it == g_calls->category_lists.end()) return 1;
  *count = (int32_t)it->second.size();
  *ids = srch_alloc_int32("test", __LINE__, *count);
  memcpy(*ids, it->second.data(), it->second.size() * 4);
  return 0;
}

const T_PAGE_SERVICES kFakes = {fake_open, fake_close, fake_distinct, fake_group, fake_page, fake_keys, fake_records};

TEST_F(PageBuild, OrderingServicesRunInTheirOrder) {
  Calls calls;
  g_calls = &calls;
  services = &kFakes;
  const int32_t keys[] = {3};
  const int32_t desc[] = {0};
  setup.distinct_count = 1;
  setup.distinct_keys = keys;
  setup.group_count = 1;
  setup.group_keys = keys;
  setup.group_desc = 1;
  setup.order_count = 1;
  setup.order_keys = keys;
  setup.order_desc = desc;
  calls.distinct_keep = 8;
  calls.groups = 6;
  fill(range(0, 10));
  Page p = build(1, 3);
  ASSERT_EQ(p.rc, 0) << msg;
  EXPECT_EQ(calls.seen, (std::vector<std::string>{"open", "distinct 10 keys 1", "group 8 scaled desc 1",
                                                  "page 6 1+3 last scaled 9985"}));
  EXPECT_TRUE(calls.closed);
  EXPECT_EQ(p.total, 6);
  EXPECT_EQ(p.returned, 3);
  EXPECT_EQ(p.ids, (std::vector<int32_t>{4, 3, 2}));  // reversed 0..5, from position 1
  // A failing service fails the build and still closes the ordering.
  for (int at : {1, 2, 3}) {
    calls = Calls{};
    calls.fail_at = at;
    calls.distinct_keep = 10;
    calls.groups = 10;
    fill(range(0, 10));
    Page f = build(0, 3);
    EXPECT_EQ(f.rc, -1) << at;
    EXPECT_EQ(f.returned, 0) << at;
    EXPECT_TRUE(calls.closed) << at;
  }
  g_calls = nullptr;
}

// Asked for ordering it has no service for, the build fails rather than
// return an unordered page.
TEST_F(PageBuild, OrderingWithoutAServiceFails) {
  const int32_t keys[] = {3};
  setup.order_count = 1;
  setup.order_keys = keys;
  fill(range(0, 4));
  Page p = build(0, 2);
  EXPECT_EQ(p.rc, -1);
  EXPECT_STREQ(msg, "result ordering is not available in this search (C83299)");
  T_PAGE_SERVICES partial = kFakes;
  partial.order_page = nullptr;
  services = &partial;
  Calls calls;
  g_calls = &calls;
  fill(range(0, 4));
  p = build(0, 2);
  EXPECT_EQ(p.rc, -1);
  EXPECT_STREQ(msg, "ORDER BY is not available in this search (C83299)");
  EXPECT_TRUE(calls.closed);
  g_calls = nullptr;
}

TEST_F(PageBuild, CategoryLevelsSetTheirBitsHighestFirst) {
  Calls calls;
  g_calls = &calls;
  calls.level_keys[1] = {"sports", "absent"};
  calls.level_keys[2] = {"news"};
  calls.category_lists["7:sports"] = {1, 3, 5, 40};
  calls.category_lists["8:news"] = {0, 3, 4};
  const int32_t fields[] = {7, 8};
  const int32_t levels[] = {1, 2};
  setup.category_count = 2;
  setup.category_fields = fields;
  setup.category_levels = levels;
  setup.category_text = "topic";
  grst_set_setup(&r, &setup, &kFakes);
  int32_t ids[] = {0, 1, 2, 3, 5};
  uint16_t masks[5] = {9, 9, 9, 9, 9};
  T_PAGE_ENTRIES e = {ids, nullptr, nullptr, nullptr, nullptr, masks, 5};
  ASSERT_EQ(grst_mark_categories(&r, &e), 0) << msg;
  EXPECT_EQ(std::vector<uint16_t>(masks, masks + 5), (std::vector<uint16_t>{1, 2, 0, 3, 2}));
  // A failure of a key's selection ends the step with its result.
  calls.level_keys[2] = {"broken"};
  const int32_t bad_fields[] = {7, 9};
  setup.category_fields = bad_fields;
  grst_set_setup(&r, &setup, &kFakes);
  EXPECT_EQ(grst_mark_categories(&r, &e), -1);
  EXPECT_STREQ(msg, "select failed");
  // Without the services the step fails.
  grst_set_setup(&r, &setup, nullptr);
  EXPECT_EQ(grst_mark_categories(&r, &e), -1);
  EXPECT_STREQ(msg, "category marking is not available in this search (C83299)");
  g_calls = nullptr;
}

// Arrays the heap cannot give fail the build with their text; nothing is
// cut silently and nothing leaks.
TEST_F(PageBuild, WorkMemoryTheHeapCannotGiveFailsTheBuild) {
  fill(range(0, 100));
  heap.fill();
  Page p = build(0, 10);
  EXPECT_EQ(p.rc, -1);
  EXPECT_STREQ(msg, "cannot allocate 400 bytes (C83295)");
  EXPECT_EQ(p.returned, 0);
  EXPECT_EQ(r.count, 0);
  heap.release_fill();
}

}  // namespace
