#include "src-ts/ts-fpst-rowid.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "src-ts/ts-wsp.h"
#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"
#include "sys/sy-heap.h"
#include "tests/src-ts/ts-fpst_rowid_fixture.h"

namespace {

using Rowids = std::vector<int32_t>;

struct RowidIndex : RowidListIndex {};

TEST_F(RowidIndex, RangeReadStopsAboveTheRange) {
  merge(0, {3, 5, 9});
  EXPECT_EQ(read(0, 4, 8), (Rowids{5}));
  EXPECT_EQ(read(0), (Rowids{3, 5, 9}));
  EXPECT_EQ(read(0, 0, INT32_MAX, 5), (Rowids{3, 5}));           // 9 above the table: skipped
  EXPECT_EQ(read(0, 0, INT32_MAX, -1, {5, 7}), (Rowids{3, 9}));  // trashed rowid left out
  EXPECT_EQ(read(0, 9, 3), Rowids{});
}

// The reading rules on a hand-made single record: a marked post is never
// returned but its delta still counts; a high bound ends the read; free
// 0xFF bytes and a lone trailing byte end the area.
TEST_F(RowidIndex, ReadRulesOnAHandMadeRecord) {
  struct Case {
    std::vector<uint8_t> data;
    int32_t lo, hi;
    Rowids want;
  } cases[] = {
      // 5, 7 marked (a delta of 2 with bit 6), 9
      {{0x80, 0, 0, 5, 0x40, 2, 0, 2}, 6, 100, {9}},
      {{0x80, 0, 0, 5, 0x40, 2, 0, 2}, 0, 8, {5}},
      {{0x80, 0, 0, 5, 0x40, 2, 0, 2}, 10, 5, {}},
      {{0x80, 0, 0, 5, 0, 4, 0xFF, 0xFF, 0xFF}, 0, INT32_MAX, {5, 9}},
      {{0x80, 0, 0, 5, 0, 4, 0x00}, 0, INT32_MAX, {5, 9}},
  };
  int key = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(key);
    T_POST_HEAD h;
    ASSERT_EQ(fpst_store_post_data(&ix.pages, msg, c.data.data(), (int)c.data.size(), &h), 0) << msg;
    f.keys[key] = {h, (int)c.want.size(), (int)c.want.size(), 9};
    if (c.lo == 0 && c.hi == INT32_MAX) {
      EXPECT_EQ(read(key, c.lo, c.hi), c.want);
    } else {
      f.keys[key].post_count = 2;
      Rowids out(8);
      int n = -1;
      EXPECT_EQ(fpst_read_posts_set(&ix, msg, key, 8, nullptr, 0, c.lo, c.hi, out.data(), &n, nullptr), 0) << msg;
      out.resize(n < 0 ? 0 : n);
      EXPECT_EQ(out, c.want);
    }
    key = (key + 1) % 4;
  }
}

// A read takes no more posts than the key counts.
TEST_F(RowidIndex, ReadStopsAtThePostCount) {
  std::vector<uint8_t> data = {0x80, 0, 0, 5, 0, 4, 0, 3};
  T_POST_HEAD h;
  ASSERT_EQ(fpst_store_post_data(&ix.pages, msg, data.data(), (int)data.size(), &h), 0) << msg;
  f.keys[0] = {h, 2, 2, 9};
  EXPECT_EQ(read(0), (Rowids{5, 9}));
  C_BIT_ARRAY set;
  barr_zero(&set);
  ASSERT_EQ(barr_prepare(&set, msg, 100), 0) << msg;
  int pages = -1;
  ASSERT_EQ(fpst_read_rowid_list(&ix, msg, 0, 0, INT32_MAX, &set, &pages), 0) << msg;
  EXPECT_EQ(barr_count(&set), 2);
  EXPECT_EQ(pages, 1);
  barr_destroy(&set);
}

// Paging over the whole list: the first rowids after the exclusion are
// passed over, then a page is listed.
TEST_F(RowidIndex, PagedWholeRead) {
  Rowids all;
  for (int32_t r = 1; r <= 20; r++) all.push_back(r);
  merge(0, all);
  Rowids out(8), excl = {7};
  int n = -1;
  ASSERT_EQ(fpst_read_posts_set_b(&ix, msg, 0, 5, 3, excl.data(), 1, out.data(), &n), 0) << msg;
  out.resize(n);
  EXPECT_EQ(out, (Rowids{6, 8, 9}));
  out.assign(8, 0);
  ASSERT_EQ(fpst_read_posts_set_b(&ix, msg, 0, 18, 8, nullptr, 0, out.data(), &n), 0) << msg;
  out.resize(n);
  EXPECT_EQ(out, (Rowids{19, 20}));
}

// An append of a rowid not above the key's last one must merge: a duplicate
// or an out-of-order rowid appended at the end would break the list's order.
TEST_F(RowidIndex, AppendOfOldRowidsMerges) {
  merge(0, {10, 20, 30});
  merge(0, {20});
  EXPECT_EQ(f.keys[0].post_count, 3);
  merge(0, {15, 30, 31});
  EXPECT_EQ(read(0), (Rowids{10, 15, 20, 30, 31}));
  EXPECT_EQ(f.keys[0].post_count, 5);
  EXPECT_EQ(f.keys[0].occurrences, 5);
  EXPECT_EQ(f.keys[0].last_rowid, 31);
  // The same on a chain of pages: a rowid below the tail's first.
  Rowids big;
  for (int i = 0; i < 5000; i++) big.push_back(100 + 3 * i);
  merge(1, big);
  merge(1, {101, 100, 20000});
  Rowids want = big;
  want.insert(want.begin() + 1, 101);
  want.push_back(20000);
  EXPECT_EQ(read(1), want);
}

// A rewrite buffer the working memory cannot give is waited for, 500 times
// 100 ms on the kernel's clock, then refused with C9988; the list stays
// whole, and the same rewrite goes once the buffer fits.
TEST_F(RowidIndex, RewriteBufferIsWaitedForThenRefused) {
  C_WORKSPACE* w = wsp_current();
  ASSERT_EQ(w->heap_built, 0);
  ASSERT_EQ(sy_heap_init(msg, &w->heap, 1, 65536, 1024, 0), 0) << msg;
  w->heap_built = 1;
  Rowids some = {5, 9};
  merge(0, some);
  T_KEY_POSTS before = f.keys[0];
  Rowids big;  // some 80 KB of data areas: more than the heap's block
  for (int i = 0; i < 20000; i++) big.push_back(20 + 2 * i);
  {
    SyClockSpeedScope fast(10000);
    int64_t start = sy_clock_ms();
    EXPECT_EQ(fpst_merge_rowid_list(&ix, msg, 0, big.data(), (int)big.size()), -1);
    EXPECT_GE(sy_clock_ms() - start, 500 * 100);
  }
  EXPECT_EQ(std::string(msg).rfind("insufficient working memory ", 0), 0u) << msg;
  EXPECT_NE(std::string(msg).find(" (C9988)."), std::string::npos) << msg;
  EXPECT_EQ(f.keys[0].head.w0, before.head.w0);
  EXPECT_EQ(read(0), some);
  Rowids fits(big.begin(), big.begin() + 2000);
  merge(0, fits);
  EXPECT_EQ(read(0).size(), 2002u);
  EXPECT_EQ(sy_heap_check_empty(&w->heap), 0);  // every buffer given back
  w->heap_built = 0;
  sy_heap_finalize(&w->heap);
}

// A rewrite that cannot finish leaves the old list whole and named.
TEST_F(RowidIndex, FailedRewriteKeepsOldList) {
  Rowids big;
  for (int i = 0; i < 6000; i++) big.push_back(2 * i + 1);
  merge(0, big);
  T_KEY_POSTS before = f.keys[0];
  size_t pages = f.pages.size();
  f.new_pages_left = 1;
  Rowids evens = {2, 4, 6};
  EXPECT_EQ(fpst_merge_rowid_list(&ix, msg, 0, evens.data(), 3), -1);
  EXPECT_EQ(f.keys[0].head.w0, before.head.w0);
  EXPECT_EQ(f.keys[0].post_count, before.post_count);
  f.new_pages_left = -1;
  EXPECT_EQ(read(0), big);
  // A finished rewrite gives the old pages back.
  merge(0, evens);
  EXPECT_EQ(read(0).size(), big.size() + 3);
  EXPECT_LE(f.pages.size(), pages + 1);
}

// Merging into a tail or single record writes the new records first and
// deletes the old one only after the head names the new: a failed write
// leaves the old list readable.
TEST_F(RowidIndex, FailedMergeIntoEndRecordKeepsIt) {
  struct Case {
    int rowids;  // 1500: one single record of ~3000 bytes; 3000: a page and a near-full tail
    Rowids more;
  } cases[] = {{1500, {1}}, {3000, {}}};
  for (int key = 0; key < 2; key++) {
    SCOPED_TRACE(key);
    Rowids list;
    for (int i = 0; i < cases[key].rowids; i++) list.push_back(10 + 2 * i);
    merge(key, list);
    T_CHAIN_FORM form;
    ASSERT_EQ(fpst_chain_type(&ix.pages, msg, f.keys[key].head, &form), 0);
    EXPECT_EQ(form.type, key == 0 ? 3 : 5);
    Rowids more = cases[key].more;
    if (more.empty())
      for (int i = 0; i < 2100; i++) more.push_back(100000 + i);  // past the tail's area
    T_KEY_POSTS before = f.keys[key];
    f.new_pages_left = 0;
    EXPECT_EQ(fpst_merge_rowid_list(&ix, msg, key, more.data(), (int)more.size()), -1);
    f.new_pages_left = -1;
    EXPECT_EQ(f.keys[key].head.w0, before.head.w0);
    EXPECT_EQ(f.keys[key].head.w1, before.head.w1);
    EXPECT_EQ(read(key), list);
  }
}

// A bounded read that meets a page it cannot read fails; it used to answer
// success with the posts before the page.
TEST_F(RowidIndex, BoundedReadFailsOnPageReadError) {
  Rowids big;
  for (int i = 0; i < 4000; i++) big.push_back(5 * i);
  merge(0, big);
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, f.keys[0].head, &form), 0);
  ASSERT_GE(form.type, 5);
  f.fail_fix = form.tail.page_id;
  Rowids out(10);
  int n = -1;
  EXPECT_EQ(fpst_read_posts_set(&ix, msg, 0, 10, nullptr, 0, 0, 19990, out.data(), &n, nullptr), -1);
  EXPECT_EQ(f.fixed, 0);
}

// A read from a lowest rowid starts at the page that covers it, found over
// the runs' SKIP links: the pages of the runs below are not read (here one
// of them cannot be).
TEST_F(RowidIndex, RangeReadStartsAtItsPage) {
  const int per = 2023, pages = 130;  // two blocks of 64 pages and a run of 2
  Rowids big;
  for (int i = 0; i < pages * per; i++) big.push_back(3 * i);
  merge(0, big);
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, f.keys[0].head, &form), 0);
  ASSERT_EQ(form.type, 6);
  int32_t p = form.first;
  for (int i = 0; i < 10; i++) p = sy_get_le32(page_record_ptr(f.page(p), 0));
  f.fail_fix = p;  // page 10 of the first block
  int32_t lo = 3 * per * 129 + 30, hi = 3 * per * 129 + 90;
  Rowids want;
  for (int32_t r : big)
    if (r >= lo && r <= hi) want.push_back(r);
  EXPECT_EQ(read(0, lo, hi), want);
  Rowids out(10);
  int n;
  EXPECT_EQ(fpst_read_posts_set(&ix, msg, 0, 10, nullptr, 0, 3 * per * 11, INT32_MAX, out.data(), &n, nullptr), -1);
  f.fail_fix = -1;
  EXPECT_EQ(f.fixed, 0);
}

TEST_F(RowidIndex, MissingPostsAreReportedOnWholeReads) {
  merge(0, {3, 5, 9});
  f.keys[0].post_count = 4;
  Rowids out(8);
  int n;
  EXPECT_EQ(fpst_read_posts_set(&ix, msg, 0, 8, nullptr, 0, 0, INT32_MAX, out.data(), &n, nullptr), -1);
  EXPECT_STREQ(msg, "IDX key 0 post chain corrupted (3+0=3, 4).");
  EXPECT_EQ(fpst_read_posts_set(&ix, msg, 0, 8, nullptr, 0, 4, 100, out.data(), &n, nullptr), 0);
}

TEST_F(RowidIndex, UniqueKeysHoldOneRowid) {
  T_FPST_INDEX u = f.index(FPST_TYPE_UNIQUE);
  ASSERT_EQ(fpst_insert_unique_post(&u, msg, 2, "k", 77), 0);
  EXPECT_EQ(f.keys[2].head.w0, 77);
  EXPECT_EQ(fpst_insert_unique_post(&u, msg, 2, "k", 77), -1);
  EXPECT_STREQ(msg, "IDX duplicated key 'k' (77) (C1662)");
  Rowids out(2);
  int n;
  ASSERT_EQ(fpst_read_posts_set(&u, msg, 2, 2, nullptr, 0, 0, INT32_MAX, out.data(), &n, nullptr), 0);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(out[0], 77);
  int32_t d = 77;
  ASSERT_EQ(fpst_delete_rowids_in_place(&u, msg, 2, &d, 1), 0);
  EXPECT_EQ(f.keys[2].head.w0, -1);
  EXPECT_TRUE(f.pages.empty());
}

// Random merges, appends and deletes over many keys against a model, with
// both merge strategies (with and without room left in rewritten pages, so
// that in-place insertion both succeeds and fails), runs written page by
// page or by extents; reads by range and into rowid sets agree too, and
// releasing every key gives every page back.
struct ModelCase {
  int quick, reserve;
  bool extents;
};
// Named by its fields: printed as raw bytes, the case would show its
// padding, which nothing sets.
void PrintTo(const ModelCase& c, std::ostream* os) {
  *os << "quick " << c.quick << ", reserve " << c.reserve << (c.extents ? ", extents" : "");
}
class RowidModel : public ::testing::TestWithParam<ModelCase> {};

TEST_P(RowidModel, AgreesWithModel) {
  FpstMemFile f;
  const ModelCase mc = GetParam();
  T_FPST_INDEX ix = f.index(FPST_TYPE_ROWID, mc.quick, mc.extents);
  ix.reserve_percent = mc.reserve;
  fpst_update_stats_reset();
  char msg[SY_MSG_SIZE] = "";
  const int keys = 40;
  f.add_keys(keys);
  std::vector<std::set<int32_t>> model(keys);
  std::mt19937 rng(1234 + mc.quick + mc.reserve);
  for (int step = 0; step < 1500; step++) {
    int k = (int)(rng() % keys);
    int op = (int)(rng() % 10);
    Rowids list;
    int n = op == 5 ? 1 : 1 + (int)(rng() % (op < 3 ? 400 : 8));
    int32_t last = model[k].empty() ? 0 : *model[k].rbegin();
    for (int i = 0; i < n; i++) {
      if (op < 5)  // ascending above the last: appends, large gaps included
        list.push_back(last += 1 + (int32_t)(rng() % (rng() % 8 == 0 ? 40000 : 20)));
      else if (op == 5)  // one rowid early in the list: a ring page's
        list.push_back((int32_t)(rng() % (last / 2 + 1)));
      else
        list.push_back((int32_t)(rng() % (last + 50)));
    }
    if (op < 8) {
      ASSERT_EQ(fpst_merge_rowid_list(&ix, msg, k, list.data(), n), 0) << msg;
      model[k].insert(list.begin(), list.end());
    } else {
      if (!model[k].empty() && rng() % 2) list.push_back(*std::next(model[k].begin(), rng() % model[k].size()));
      ASSERT_EQ(fpst_delete_rowids_in_place(&ix, msg, k, list.data(), (int)list.size()), 0) << msg;
      for (int32_t r : list) model[k].erase(r);
    }
    ASSERT_EQ(f.keys[k].post_count, (int)model[k].size()) << step;
    ASSERT_EQ(f.fixed, 0);
  }
  C_BIT_ARRAY set;
  barr_zero(&set);
  for (int k = 0; k < keys; k++) {
    Rowids want(model[k].begin(), model[k].end());
    Rowids out(want.size() + 1);
    int n = -1;
    ASSERT_EQ(fpst_read_posts_set(&ix, msg, k, (int)out.size(), nullptr, 0, 0, INT32_MAX, out.data(), &n, nullptr), 0) << msg;
    out.resize(n);
    ASSERT_EQ(out, want) << k;
    if (want.empty()) continue;
    int32_t lo = want[want.size() / 3], hi = want[want.size() * 2 / 3];
    ASSERT_EQ(barr_prepare(&set, msg, want.back() + 1), 0) << msg;
    ASSERT_EQ(fpst_read_rowid_list(&ix, msg, k, lo, hi, &set, &n), 0) << msg;
    Rowids bits(barr_count(&set));
    int32_t got;
    barr_list_all(&set, bits.data(), &got);
    Rowids range(model[k].lower_bound(lo), model[k].upper_bound(hi));
    ASSERT_EQ(bits, range) << k;
  }
  barr_destroy(&set);
  T_FPST_UPDATE_STATS& st = *fpst_update_stats();
  if (!mc.quick) {
    EXPECT_GT(st.merge_rewrite, 0);
    if (mc.reserve) {
      EXPECT_GT(st.merge_in_place, 0);
    }
  }
  for (int k = 0; k < keys; k++) ASSERT_EQ(fpst_release_key_posts(&ix, msg, k), 0) << msg;
  EXPECT_TRUE(f.pages.empty());
  EXPECT_TRUE(f.reserved.empty());
}

INSTANTIATE_TEST_SUITE_P(QuickUpdate, RowidModel,
                         ::testing::Values(ModelCase{0, 0, false}, ModelCase{0, 20, true}, ModelCase{1, 0, true},
                                           ModelCase{1, 20, false}));

}  // namespace
