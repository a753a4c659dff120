// The two merge strategies of rowid lists on the paths where they differ:
// rowids that land inside a list rather than above its end.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-fpst_fixture.h"

namespace {

using Rowids = std::vector<int32_t>;

// Rowids step apart: with a step below 16383 every area holds exactly 2023
// posts (one 4-byte and 2022 2-byte parts) and no 0xFF.
Rowids spaced(int n, int32_t step, int32_t from = 0) {
  Rowids r;
  for (int i = 0; i < n; i++) r.push_back(from + step * i);
  return r;
}
constexpr int kPerArea = 2023;

struct MergeFixture : ::testing::Test {
  FpstMemFile f;
  T_FPST_INDEX ix;
  char msg[SY_MSG_SIZE] = "";
  std::vector<std::set<int32_t>> model = std::vector<std::set<int32_t>>(4);
  void use(int quick) {
    ix = f.index(FPST_TYPE_ROWID, quick);
    f.add_keys(4);
    fpst_update_stats_reset();
  }
  void merge(int key, const Rowids& r) {
    ASSERT_EQ(fpst_merge_rowid_list(&ix, msg, key, r.data(), (int)r.size()), 0) << msg;
    model[key].insert(r.begin(), r.end());
  }
  void del(int key, const Rowids& r) {
    ASSERT_EQ(fpst_delete_rowids_in_place(&ix, msg, key, r.data(), (int)r.size()), 0) << msg;
    for (int32_t x : r) model[key].erase(x);
  }
  void check(int key) {
    Rowids out(model[key].size() + 4);
    int n = -1;
    ASSERT_EQ(fpst_read_posts_set(&ix, msg, key, (int)out.size(), nullptr, 0, 0, INT32_MAX, out.data(), &n, nullptr), 0)
        << msg;
    out.resize(n);
    EXPECT_EQ(out, Rowids(model[key].begin(), model[key].end()));
    EXPECT_EQ(f.keys[key].post_count, (int)model[key].size());
    EXPECT_EQ(f.keys[key].occurrences, (int)model[key].size());
    EXPECT_EQ(f.fixed, 0);
  }
  T_CHAIN_FORM form(int key) {
    T_CHAIN_FORM fm;
    EXPECT_EQ(fpst_chain_type(&ix.pages, msg, f.keys[key].head, &fm), 0) << msg;
    return fm;
  }
  T_CHAIN_HEADER links(int32_t page, int slot = 0) {
    T_CHAIN_HEADER h;
    fpst_get_chain_header(page_record_ptr(f.page(page), slot), &h);
    return h;
  }
  T_FPST_UPDATE_STATS& st() { return *fpst_update_stats(); }
};

// Without QUICK_UPDATE a rowid goes into its ring page only while the
// page's record has room; rowids of the last page or the tail, and those
// that find no room, go to a rewrite of the list.
TEST_F(MergeFixture, InPlaceInsertionNeedsRoomInARingPage) {
  use(0);
  merge(0, spaced(3 * kPerArea + 10, 2));  // 3 full pages, a tail
  EXPECT_EQ(st().merge_new, 1);
  ASSERT_EQ(form(0).type, 7);
  int32_t first = form(0).first;
  merge(0, {5});  // the first page is full to its last byte
  EXPECT_EQ(st().refused_page, 1);
  EXPECT_EQ(st().merge_rewrite, 1);
  EXPECT_EQ(st().merge_in_place, 0);
  check(0);

  merge(1, spaced(3 * kPerArea + 10, 2, 1));
  first = form(1).first;
  del(1, {101});  // a 2-byte post marked: its two bytes are free to re-use
  EXPECT_EQ(st().delete_marked, 1);
  uint8_t before[FPST_AREA_SIZE];
  memcpy(before, page_record_ptr(f.page(first), 0) + 16, sizeof before);
  merge(1, {102});
  EXPECT_EQ(st().merge_in_place, 1);
  EXPECT_EQ(page_record_length(f.page(first), 0), FPST_FULL_RECORD);
  EXPECT_EQ(form(1).first, first);  // no rewrite: the same pages
  check(1);

  // A rowid already there: the page is re-encoded, its marked posts
  // dropped, the counters kept.
  del(1, {201});
  int count = f.keys[1].post_count;
  merge(1, {103});
  EXPECT_EQ(st().merge_in_place, 2);
  EXPECT_EQ(f.keys[1].post_count, count);
  const uint8_t* area = page_record_ptr(f.page(first), 0) + 16;
  EXPECT_EQ(area[FPST_AREA_SIZE - 2], 0xFF);
  EXPECT_EQ(area[FPST_AREA_SIZE - 1], 0xFF);
  EXPECT_NE(area[FPST_AREA_SIZE - 3], 0xFF);
  check(1);

  // The last full page and the tail never take a rowid in place.
  int32_t last_page_rowid = 1 + 2 * (2 * kPerArea) + 1, tail_rowid = 1 + 2 * (3 * kPerArea) + 1;
  merge(1, {last_page_rowid});
  EXPECT_EQ(st().refused_page, 2);
  merge(1, {tail_rowid});
  EXPECT_EQ(st().refused_tail, 1);
  EXPECT_EQ(st().merge_rewrite, 3);
  check(1);
}

// With QUICK_UPDATE a ring page that overflows keeps its place; the posts
// that no longer fit follow it in new full pages and an overflow record.
TEST_F(MergeFixture, QuickMergeSpillsBehindTheRingPage) {
  use(1);
  merge(0, spaced(3 * kPerArea + 10, 8));  // page 0 covers 0 .. 16183
  T_CHAIN_FORM fm = form(0);
  int32_t p0 = fm.first, p1 = links(p0).next;
  merge(0, {5});
  T_CHAIN_HEADER h = links(p0);
  EXPECT_EQ(h.next, p1);
  ASSERT_NE(h.overflow_page, -1);
  EXPECT_EQ(page_record_length(f.page(h.overflow_page), h.overflow_slot), 16 + 4);
  EXPECT_EQ(links(h.overflow_page, h.overflow_slot).next, -1);
  check(0);

  // Five more rowids between each pair (5 among them): six areas' worth.
  // The page keeps one, four new full pages follow it, and the last of them
  // carries the sixth as an overflow record; the old overflow record is gone.
  T_RECORD_ADDR old_ov = {h.overflow_page, h.overflow_slot};
  Rowids more;
  for (int32_t r = 1; r < 8 * kPerArea; r += 8)
    for (int k = 0; k < 5; k++) more.push_back(r + k);
  merge(0, more);
  std::vector<int32_t> after;
  for (int32_t p = links(p0).next; p != p1; p = links(p).next) after.push_back(p);
  ASSERT_EQ(after.size(), 4u);
  for (size_t i = 0; i + 1 < after.size(); i++) EXPECT_EQ(links(after[i]).overflow_page, -1);
  T_CHAIN_HEADER lh = links(after.back());
  ASSERT_NE(lh.overflow_page, -1);
  EXPECT_EQ(page_record_length(f.page(lh.overflow_page), lh.overflow_slot), FPST_FULL_RECORD);
  EXPECT_EQ(links(p0).overflow_page, -1);
  EXPECT_TRUE(f.page(old_ov.page_id) == nullptr || page_record_ptr(f.page(old_ov.page_id), old_ov.slot) == nullptr ||
              old_ov.page_id == links(after.back()).overflow_page);
  check(0);

  // The last full page: without a tail the head follows the new last page,
  // with one the tail's NEXT does.
  for (int tail : {0, 10}) {
    SCOPED_TRACE(tail);
    int key = tail ? 2 : 1;
    merge(key, spaced(3 * kPerArea + tail, 8));
    fm = form(key);
    Rowids late;
    for (int32_t r = 2 * 8 * kPerArea + 1; r < 3 * 8 * kPerArea; r += 2) late.push_back(r);
    merge(key, late);
    T_CHAIN_FORM now = form(key);
    EXPECT_EQ(now.type, tail ? 7 : 6);
    EXPECT_EQ(now.first, fm.first);
    EXPECT_NE(now.last, fm.last);
    EXPECT_EQ(links(now.last).next, fm.first);
    if (tail) {
      EXPECT_EQ(f.keys[key].head.w0, fm.tail.page_id);
    }
    check(key);
  }
}

// A quick merge that cannot get its new pages leaves the list as it was.
TEST_F(MergeFixture, FailedQuickMergeKeepsTheList) {
  use(1);
  merge(0, spaced(3 * kPerArea + 10, 8));
  T_KEY_POSTS before = f.keys[0];
  size_t pages = f.pages.size();
  Rowids more;
  for (int32_t r = 1; r < 8 * kPerArea; r += 2) more.push_back(r);
  f.new_pages_left = 1;
  EXPECT_EQ(fpst_merge_rowid_list(&ix, msg, 0, more.data(), (int)more.size()), -1);
  f.new_pages_left = -1;
  EXPECT_EQ(f.keys[0].head.w0, before.head.w0);
  EXPECT_EQ(f.keys[0].post_count, before.post_count);
  EXPECT_LE(f.pages.size(), pages + 1);  // at most the page that took the overflow record, which stays in use
  check(0);
}

// A ring page with overflow records keeps its higher rowids in them: a rowid
// put into the page's own area would be read after them, out of order. Such
// a page takes no rowid in place.
TEST_F(MergeFixture, NoInPlaceInsertionBeforeOverflowRecords) {
  use(1);
  merge(0, spaced(3 * kPerArea + 10, 8));
  merge(0, {5});  // page 0's last post moves to an overflow record
  int32_t p0 = form(0).first;
  ASSERT_NE(links(p0).overflow_page, -1);
  del(0, {8});  // two bytes free in page 0's own area
  ix.quick_update = 0;
  int32_t beyond_area = 8 * (kPerArea - 1) - 4;  // above the area's last post, below the overflow's
  merge(0, {beyond_area});
  EXPECT_EQ(st().merge_in_place, 0);
  EXPECT_EQ(st().merge_rewrite, 1);
  check(0);
}

// Re-encoding an area with one more rowid, piece by piece.
TEST(FpstReencode, InsertsInOrderAndSplitsIntoPieces) {
  using Bytes = std::vector<uint8_t>;
  struct Case {
    Bytes area;
    int32_t rowid;
    int size;
    std::vector<Bytes> pieces;
    int present;
  } cases[] = {
      {{0x80, 0, 0, 5, 0, 4, 0xFF, 0xFF}, 7, 64, {{0x80, 0, 0, 5, 0, 2, 0, 2}}, 0},
      // 7 marked: dropped; 9 there already
      {{0x80, 0, 0, 5, 0x40, 2, 0, 2}, 9, 64, {{0x80, 0, 0, 5, 0, 4}}, 1},
      {{0x80, 0, 0, 5}, 20000, 64, {{0x80, 0, 0, 5, 0x80, 0, 0x4E, 0x20}}, 0},
      {{0x80, 0, 0, 5}, 1, 64, {{0x80, 0, 0, 1, 0, 4}}, 0},
      // 9 would pass the first piece: it starts the second in the full form
      {{0x80, 0, 0, 5, 0, 4, 0, 2}, 7, 6, {{0x80, 0, 0, 5, 0, 2}, {0x80, 0, 0, 9, 0, 2}}, 0},
  };
  char msg[SY_MSG_SIZE];
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rowid);
    uint8_t out[4 * 64];
    int lengths[4], pieces = -1, present = -1;
    ASSERT_EQ(fpst_reencode_with_rowid(msg, c.area.data(), (int)c.area.size(), c.rowid, out, c.size, 4, lengths,
                                       &pieces, &present),
              0)
        << msg;
    ASSERT_EQ(pieces, (int)c.pieces.size());
    for (int i = 0; i < pieces; i++)
      EXPECT_EQ(Bytes(out + i * c.size, out + i * c.size + lengths[i]), c.pieces[i]) << i;
    EXPECT_EQ(present, c.present);
  }
  uint8_t out[4 * 64];
  int lengths[4], pieces, present;
  Bytes area = {0x80, 0, 0, 5, 0, 4, 0, 2};
  EXPECT_EQ(fpst_reencode_with_rowid(msg, area.data(), 8, 7, out, 6, 1, lengths, &pieces, &present), -1);
  EXPECT_STREQ(msg, "re-encoded area takes more than 1 pieces.");
}

// Without QUICK_UPDATE, rowids all present in a single record change
// nothing: no record is written, the counters stay.
TEST_F(MergeFixture, MergeOfPresentRowidsWritesNothing) {
  use(0);
  merge(0, {3, 5, 9});
  T_KEY_POSTS before = f.keys[0];
  const uint8_t* rec = page_record_ptr(f.page(before.head.w0), (int16_t)before.head.w1);
  std::vector<uint8_t> bytes(rec, rec + page_record_length(f.page(before.head.w0), (int16_t)before.head.w1));
  size_t pages = f.pages.size();
  merge(0, {3, 9});
  EXPECT_EQ(f.keys[0].head.w0, before.head.w0);
  EXPECT_EQ(f.keys[0].head.w1, before.head.w1);
  EXPECT_EQ(f.keys[0].post_count, 3);
  EXPECT_EQ(f.pages.size(), pages);
  rec = page_record_ptr(f.page(before.head.w0), (int16_t)before.head.w1);
  EXPECT_EQ(std::vector<uint8_t>(rec, rec + bytes.size()), bytes);
  check(0);
}

}  // namespace
