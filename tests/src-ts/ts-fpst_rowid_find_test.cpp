// Finding one rowid's post in a list, and deleting rowids by marking them
// there or by rebuilding the list.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-fpst_rowid_fixture.h"

namespace {

using Rowids = std::vector<int32_t>;

// With a step below 16383 every full area holds 2023 posts.
constexpr int kPerArea = 2023;

Rowids spaced(int n, int32_t step, int32_t from = 0) {
  Rowids r;
  for (int i = 0; i < n; i++) r.push_back(from + step * i);
  return r;
}

struct FindFixture : RowidListIndex {
  void SetUp() override {
    RowidListIndex::SetUp();
    fpst_update_stats_reset();
  }
  // The rowid of the post at an offset of a record, decoded from its area's
  // start.
  int32_t rowid_at(T_RECORD_ADDR a, int offset, int post_type = FPST_TYPE_ROWID) {
    const uint8_t* rec = page_record_ptr(f.page(a.page_id), a.slot);
    int len = page_record_length(f.page(a.page_id), a.slot);
    int skip = page_record_flags(f.page(a.page_id), a.slot, FPST_CHAIN_FLAG) ? FPST_CHAIN_HEADER : 0;
    int pos = 0;
    int32_t prev = FPST_RUN_START;
    T_AREA_POST p;
    while (fpst_next_area_post(msg, post_type, rec + skip, len - skip, &pos, &prev, &p) == 0)
      if (p.offset + skip == offset) return p.rowid;
    return -1;
  }
};

// Every rowid of a list of two blocks and a run is found where it lies:
// the right page or the tail, at an offset whose post is that rowid. The
// search passes the first block by its SKIP link: a page inside it that
// cannot be read is never needed for a rowid above the block.
TEST_F(FindFixture, FindsEveryRowidByItsPage) {
  const int pages = 130;
  Rowids big = spaced(pages * kPerArea + 100, 3);
  merge(0, big);
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, f.keys[0].head, &form), 0) << msg;
  ASSERT_EQ(form.type, 7);
  for (size_t i : {size_t(0), size_t(1), size_t(kPerArea - 1), size_t(kPerArea), size_t(64 * kPerArea + 5),
                   size_t(129 * kPerArea + 7), big.size() - 1}) {
    SCOPED_TRACE(i);
    T_RECORD_ADDR at;
    int offset = -2;
    ASSERT_EQ(fpst_find_rowid_entry(&ix.pages, msg, f.keys[0].head, big[i], &at, &offset), 0) << msg;
    ASSERT_GE(offset, 0);
    if (i >= (size_t)pages * kPerArea) {
      EXPECT_EQ(at.page_id, form.tail.page_id);
    } else {
      EXPECT_EQ(at.slot, 0);
    }
    EXPECT_EQ(rowid_at(at, offset), big[i]);
  }
  T_RECORD_ADDR at;
  int offset = 0;
  ASSERT_EQ(fpst_find_rowid_entry(&ix.pages, msg, f.keys[0].head, 3 * 70 * kPerArea + 1, &at, &offset), 0);
  EXPECT_EQ(offset, -1);
  EXPECT_EQ(at.page_id, -1);

  int32_t p = form.first;
  for (int i = 0; i < 10; i++) p = sy_get_le32(page_record_ptr(f.page(p), 0));
  f.fail_fix = p;  // page 10 of the first block
  EXPECT_EQ(fpst_find_rowid_entry_from(&ix.pages, msg, 0, form.first, form.tail, big[100 * kPerArea], &at, &offset),
            0)
      << msg;
  EXPECT_EQ(rowid_at(at, offset), big[100 * kPerArea]);
  EXPECT_EQ(fpst_find_rowid_entry_from(&ix.pages, msg, 0, form.first, form.tail, big[10 * kPerArea + 1], &at,
                                       &offset),
            -1);
  f.fail_fix = -1;
  EXPECT_EQ(f.fixed, 0);
}

// A single record is searched whole; a rowid in a ring page's overflow
// record (a quick merge moved it there) is found in that record.
TEST_F(FindFixture, SingleRecordsAndOverflowRecords) {
  merge(1, {4, 9, 30000});
  T_RECORD_ADDR at;
  int offset;
  ASSERT_EQ(fpst_find_rowid_entry(&ix.pages, msg, f.keys[1].head, 30000, &at, &offset), 0) << msg;
  EXPECT_EQ(offset, 4 + 2);  // 4 in the full form, 9 as a delta, then 30000
  EXPECT_EQ(at.page_id, f.keys[1].head.w0);

  ix.quick_update = 1;
  merge(0, spaced(3 * kPerArea + 10, 8));
  merge(0, {5});  // the first page's last post moves to an overflow record
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, f.keys[0].head, &form), 0);
  T_CHAIN_HEADER h;
  fpst_get_chain_header(page_record_ptr(f.page(form.first), 0), &h);
  ASSERT_NE(h.overflow_page, -1);
  int32_t moved = 8 * (kPerArea - 1);
  ASSERT_EQ(fpst_find_rowid_entry(&ix.pages, msg, f.keys[0].head, moved, &at, &offset), 0) << msg;
  EXPECT_EQ(at.page_id, h.overflow_page);
  EXPECT_EQ(at.slot, h.overflow_slot);
  EXPECT_EQ(rowid_at(at, offset), moved);
}

// Posts with locations: the search steps over their location parts.
TEST_F(FindFixture, PostsWithLocations) {
  // Two full areas and a tail of posts: rowid part, count byte 1 (class
  // 0), one delta.
  std::vector<uint8_t> data;
  Rowids rowids;
  int32_t r = 0;
  for (int area = 0; area < 3; area++) {
    uint8_t a[FPST_AREA_SIZE];
    memset(a, 0xFF, sizeof a);
    int at = 0, room = area < 2 ? FPST_AREA_SIZE : 2000;
    int32_t prev = FPST_RUN_START;
    while (at + 6 <= room) {
      at += fpst_put_rowid_part(a + at, r, &prev);
      a[at++] = 1;
      a[at++] = 5;
      rowids.push_back(r);
      r += (r % 7 == 0) ? 20000 : 3;
    }
    data.insert(data.end(), a, a + (area < 2 ? FPST_AREA_SIZE : at));
  }
  T_POST_HEAD head;
  ASSERT_EQ(fpst_write_runs(&ix.pages, nullptr, msg, data.data(), (int)data.size(), &head), 0) << msg;
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, head, &form), 0) << msg;
  ASSERT_EQ(form.type, 7);
  for (size_t i = 0; i < rowids.size(); i += 97) {
    T_RECORD_ADDR at;
    int offset;
    ASSERT_EQ(fpst_find_rowid_entry_from(&ix.pages, msg, 1, form.first, form.tail, rowids[i], &at, &offset), 0)
        << msg;
    ASSERT_GE(offset, 0) << rowids[i];
    EXPECT_EQ(rowid_at(at, offset, FPST_TYPE_TEXT), rowids[i]);
  }
  T_RECORD_ADDR at;
  int offset;
  ASSERT_EQ(fpst_find_rowid_entry_from(&ix.pages, msg, 1, form.first, form.tail, 2, &at, &offset), 0);
  EXPECT_EQ(offset, -1);
}

// Which way a delete goes, and what marking leaves behind.
TEST_F(FindFixture, DeleteMarksLongListsAndRebuildsShortOnes) {
  merge(0, {1, 2, 3, 4});
  int32_t head_before = f.keys[0].head.w0;
  Rowids three = {1, 2, 3};
  ASSERT_EQ(fpst_delete_rowids_in_place(&ix, msg, 0, three.data(), 3), 0) << msg;
  EXPECT_EQ(fpst_update_stats()->delete_rebuilt, 1);
  EXPECT_EQ(read(0), Rowids{4});
  EXPECT_NE(f.keys[0].head.w0, head_before);  // an inline head now
  EXPECT_LT(f.keys[0].head.w0, -1);

  merge(1, spaced(10, 1));
  head_before = f.keys[1].head.w0;
  ASSERT_EQ(fpst_delete_rowids_in_place(&ix, msg, 1, three.data(), 3), 0) << msg;
  EXPECT_EQ(fpst_update_stats()->delete_marked, 1);
  EXPECT_EQ(f.keys[1].head.w0, head_before);  // the same record, marked
  EXPECT_EQ(f.keys[1].post_count, 7);
  EXPECT_EQ(f.keys[1].occurrences, 7);
  EXPECT_EQ(read(1), (Rowids{0, 4, 5, 6, 7, 8, 9}));

  // Marking a rowid that is marked already, or absent, changes nothing.
  T_KEY_POSTS kp = f.keys[1];
  EXPECT_EQ(fpst_mark_list_rowid_deleted(&ix, msg, 1, &kp, 2), 1);
  EXPECT_EQ(fpst_mark_list_rowid_deleted(&ix, msg, 1, &kp, 77), 1);
  EXPECT_EQ(f.keys[1].post_count, 7);
  Rowids again = {1, 2, 3, 55};
  ASSERT_EQ(fpst_delete_rowids_in_place(&ix, msg, 1, again.data(), 4), 0) << msg;
  EXPECT_EQ(f.keys[1].post_count, 7);

  // The only rowid of an inline head.
  Rowids four = {4};
  ASSERT_EQ(fpst_delete_rowids_in_place(&ix, msg, 0, four.data(), 1), 0) << msg;
  EXPECT_EQ(f.keys[0].head.w0, -1);
  EXPECT_EQ(f.keys[0].post_count, 0);
  EXPECT_EQ(f.keys[0].occurrences, 0);

  // Marking the last live posts one by one gives the record back.
  kp = f.keys[1];
  for (int32_t r : {0, 4, 5, 6, 7, 8, 9}) ASSERT_EQ(fpst_mark_list_rowid_deleted(&ix, msg, 1, &kp, r), 0) << msg;
  EXPECT_EQ(f.keys[1].head.w0, -1);
  EXPECT_EQ(f.keys[1].post_count, 0);
  EXPECT_TRUE(f.pages.empty());
  EXPECT_EQ(f.fixed, 0);
}

// A page that cannot be read for the mark fails the delete and leaves the
// counters.
TEST_F(FindFixture, UnreadablePageFailsTheMark) {
  merge(0, spaced(3 * kPerArea, 2));
  T_CHAIN_FORM form;
  ASSERT_EQ(fpst_chain_type(&ix.pages, msg, f.keys[0].head, &form), 0);
  int32_t second = sy_get_le32(page_record_ptr(f.page(form.first), 0));
  f.fail_fix = second;
  Rowids gone = {2 * kPerArea + 2, 4};
  EXPECT_EQ(fpst_delete_rowids_in_place(&ix, msg, 0, gone.data(), 2), -1);
  EXPECT_EQ(f.keys[0].post_count, 3 * kPerArea);
  f.fail_fix = -1;
  EXPECT_EQ(f.fixed, 0);
}

}  // namespace
