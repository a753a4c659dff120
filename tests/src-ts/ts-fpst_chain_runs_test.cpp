#include <gtest/gtest.h>
#include <limits.h>

#include <vector>

#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-collect.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-fpst_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(ChainCollector, AlignedRunsFoldIntoExtents) {
  char msg[SY_MSG_SIZE] = "";
  struct Case {
    int32_t from;
    int extents, pages;
  } cases[] = {{64, 1, 0}, {65, 0, 64}, {0x20000 + 128, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    C_CHAIN_PAGE_COLLECTOR col;
    chain_collect_init(&col);
    for (int32_t p = c.from; p < c.from + 64; p++) ASSERT_EQ(chain_collect_add_page(&col, msg, p), 0);
    EXPECT_EQ(col.extents.count, c.extents);
    EXPECT_EQ(col.pages.count, c.pages);
    if (c.extents) {
      EXPECT_EQ(chain_collect_next_extent(&col), c.from);
    }
    EXPECT_EQ(chain_collect_next_extent(&col), -1);
    EXPECT_EQ(chain_collect_next_extent(&col), -1);
    for (int i = 0; i < c.pages; i++) EXPECT_EQ(chain_collect_next_page(&col), c.from + i);
    EXPECT_EQ(chain_collect_next_page(&col), -1);
    EXPECT_EQ(chain_collect_next_page(&col), -1);
    chain_collect_free(&col);
  }
  // A gap inside the last 64 keeps them single; the last record is taken once.
  C_CHAIN_PAGE_COLLECTOR col;
  chain_collect_init(&col);
  for (int32_t p = 0; p < 128; p++)
    if (p != 100) {
      ASSERT_EQ(chain_collect_add_page(&col, msg, p), 0);
    }
  EXPECT_EQ(col.extents.count, 1);
  EXPECT_EQ(col.pages.count, 63);
  chain_collect_set_last(&col, msg, {7, 3});
  EXPECT_EQ(chain_collect_take_last(&col).slot, 3);
  EXPECT_EQ(chain_collect_take_last(&col).page_id, -1);
  chain_collect_free(&col);
}

// A buffer of n data areas plus a tail; area i starts with rowid 10 * i.
Bytes areas(int n, int tail) {
  Bytes b((size_t)n * FPST_AREA_SIZE + tail, 0xFF);
  for (int i = 0; i <= n; i++)
    if ((size_t)i * FPST_AREA_SIZE + 4 <= b.size()) sy_put_be32(&b[(size_t)i * FPST_AREA_SIZE], 0x80000000u | (10u * i));
  return b;
}

struct Page {
  T_CHAIN_HEADER h;
  int len;
};

Page page_of(FpstMemFile& f, int32_t id, int slot = 0) {
  Page p;
  uint8_t* pg = f.page(id);
  fpst_get_chain_header(page_record_ptr(pg, slot), &p.h);
  p.len = page_record_length(pg, slot);
  return p;
}

// The ring from its first page, by NEXT.
std::vector<int32_t> ring(FpstMemFile& f, const T_CHAIN_FORM& form) {
  std::vector<int32_t> r;
  for (int32_t p = form.first;;) {
    r.push_back(p);
    if (p == form.last || r.size() > 10000) break;
    p = page_of(f, p).h.next;
  }
  return r;
}

// 2 blocks of 64, a run of 3 single pages and a tail: the first page of each
// run names the next run's first page in SKIP; every other SKIP is -1.
TEST(ChainRuns, SkipLinksNameTheNextRun) {
  for (bool extents : {false, true}) {
    SCOPED_TRACE(extents);
    FpstMemFile f;
    T_FPST_INDEX ix = f.index(FPST_TYPE_ROWID, 0, extents);
    char msg[SY_MSG_SIZE] = "";
    Bytes data = areas(131, 40);
    T_POST_HEAD head;
    ASSERT_EQ(fpst_write_runs(&ix.pages, ix.extents, msg, data.data(), (int)data.size(), &head), 0) << msg;
    EXPECT_EQ(f.fixed, 0);
    EXPECT_EQ(f.extents_made, extents ? 2 : 0);
    T_CHAIN_FORM form;
    ASSERT_EQ(fpst_chain_type(&ix.pages, msg, head, &form), 0);
    EXPECT_EQ(form.type, 7);
    std::vector<int32_t> r = ring(f, form);
    ASSERT_EQ(r.size(), 131u);
    EXPECT_EQ(page_of(f, form.last).h.next, form.first);
    for (int i = 0; i < 131; i++) {
      Page p = page_of(f, r[i]);
      EXPECT_EQ(p.len, FPST_FULL_RECORD);
      int32_t want = i == 0 ? r[64] : i == 64 ? r[128] : -1;
      EXPECT_EQ(p.h.skip, want) << i;
      EXPECT_EQ(p.h.overflow_page, -1);
      EXPECT_EQ(memcmp(page_record_ptr(f.page(r[i]), 0) + 16, &data[(size_t)i * FPST_AREA_SIZE], FPST_AREA_SIZE), 0);
    }
    // The exact header bytes of the first page: NEXT, SKIP, OVERFLOW all
    // 0xFF, then 0.
    uint8_t* h0 = page_record_ptr(f.page(r[0]), 0);
    EXPECT_EQ(sy_get_le32(h0), (uint32_t)r[1]);
    EXPECT_EQ(sy_get_le32(h0 + 4), (uint32_t)r[64]);
    EXPECT_EQ(Bytes(h0 + 8, h0 + 16), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0}));
    Page t = page_of(f, head.w0, head.w1);
    EXPECT_EQ(t.len, 16 + 40);
    EXPECT_EQ(t.h.next, form.last);
    // Released, the list gives back every page.
    ASSERT_EQ(fpst_free_key_chain(&ix.pages, msg, head, 0), 0) << msg;
    EXPECT_TRUE(f.pages.empty());
    EXPECT_TRUE(f.reserved.empty());
  }
}

// Fewer than 64 areas make one run without SKIP; a write that runs out of
// pages gives back what it wrote.
TEST(ChainRuns, SmallListsAndFailedWrites) {
  FpstMemFile f;
  T_FPST_INDEX ix = f.index(FPST_TYPE_ROWID, 0, true);
  char msg[SY_MSG_SIZE] = "";
  Bytes data = areas(3, 0);
  T_POST_HEAD head;
  ASSERT_EQ(fpst_write_runs(&ix.pages, ix.extents, msg, data.data(), (int)data.size(), &head), 0);
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, head, &form), 0);
  EXPECT_EQ(form.type, 6);
  for (int32_t p : ring(f, form)) EXPECT_EQ(page_of(f, p).h.skip, -1);
  size_t before = f.pages.size();
  for (int left : {0, 1, 2, 3}) {
    SCOPED_TRACE(left);
    f.new_pages_left = left;
    Bytes big = areas(130, 9);
    EXPECT_EQ(fpst_write_runs(&ix.pages, ix.extents, msg, big.data(), (int)big.size(), &head), -1);
    EXPECT_STREQ(msg, "volume full.");
    EXPECT_EQ(f.pages.size(), before);
    EXPECT_TRUE(f.reserved.empty());
    EXPECT_EQ(f.fixed, 0);
  }
}

// Lookups jump whole runs by SKIP: a page inside a passed-over block is
// never read.
TEST(ChainFind, KindsBoundsAndSkips) {
  FpstMemFile f;
  T_FPST_INDEX ix = f.index();
  char msg[SY_MSG_SIZE] = "";
  Bytes data = areas(131, 40);  // page i starts at rowid 10 i; the tail at 1310
  T_POST_HEAD head;
  ASSERT_EQ(fpst_write_runs(&ix.pages, ix.extents, msg, data.data(), (int)data.size(), &head), 0);
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, head, &form), 0);
  std::vector<int32_t> r = ring(f, form);
  struct Case {
    int32_t rowid;
    int kind, page;  // page index in the ring, -1 the tail
    int32_t lower, upper;
  } cases[] = {
      {0, 1, 0, 0, 9},          {5, 1, 0, 0, 9},           {10, 1, 1, 10, 19},  {645, 1, 64, 640, 649},
      {1295, 1, 129, 1290, 1299}, {1300, 2, 130, 1300, 1309}, {1310, 3, -1, 1310, INT_MAX},
      {1 << 29, 3, -1, 1310, INT_MAX},
  };
  f.fail_fix = r[30];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowid);
    if (c.rowid < 640) f.fail_fix = -1;
    T_CHAIN_SPOT s;
    ASSERT_EQ(fpst_find_chain_page(&ix.pages, msg, head, c.rowid, &s), 0) << msg;
    EXPECT_EQ(s.kind, c.kind);
    EXPECT_EQ(s.addr.page_id, c.page < 0 ? head.w0 : r[c.page]);
    EXPECT_EQ(s.lower, c.lower);
    EXPECT_EQ(s.upper, c.upper);
    f.fail_fix = r[30];
  }
  EXPECT_EQ(f.fixed, 0);
  T_CHAIN_SPOT s;
  EXPECT_EQ(fpst_find_chain_page(&ix.pages, msg, {-1, 3}, 5, &s), -1);
  EXPECT_STREQ(msg, "no data page (-1.3)\n");
  // Single records and self rings cover everything.
  Bytes one = areas(1, 0);
  ASSERT_EQ(fpst_write_runs(&ix.pages, ix.extents, msg, one.data(), (int)one.size(), &head), 0);
  ASSERT_EQ(fpst_find_chain_page(&ix.pages, msg, head, 77, &s), 0);
  EXPECT_EQ(s.kind, 2);
  EXPECT_EQ(s.upper, INT_MAX);
  ASSERT_EQ(fpst_write_runs(&ix.pages, ix.extents, msg, one.data(), 100, &head), 0);
  ASSERT_EQ(fpst_find_chain_page(&ix.pages, msg, head, 77, &s), 0);
  EXPECT_EQ(s.kind, 0);
  EXPECT_EQ(s.lower, 0);
}

}  // namespace
