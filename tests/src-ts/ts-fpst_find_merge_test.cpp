// One ring walk serves the record finder, the seek of single-post merges
// and the finder of a rowid's post: all three reach the page whose rowids
// cover the sought one, over runs passed by SKIP links.
//
// One finder serves the rowid lists and the posts with locations: a single
// record is searched whole for either post form, a deleted post can be the
// match, and an area that runs past its record is reported with its place.
#include <gtest/gtest.h>
#include <limits.h>

#include <string>
#include <vector>

#include "src-ts/ts-fpst-del-area.h"
#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-fpst_fixture.h"
#include "tests/src-ts/ts-fpst_rowid_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Packs rowids into one area of a post type; posts with locations carry
// one location each (count byte 1, delta 5).
Bytes pack(int post_type, const std::vector<int32_t>& rowids) {
  Bytes area(FPST_AREA_SIZE);
  static const uint8_t loc[2] = {1, 5};
  std::vector<const uint8_t*> locs(rowids.size(), loc);
  std::vector<int> lens(rowids.size(), 2);
  bool text = post_type == FPST_TYPE_TEXT;
  int used = 0;
  fpst_pack_rowid_posts(rowids.data(), text ? locs.data() : nullptr, text ? lens.data() : nullptr,
                        (int)rowids.size(), area.data(), (int)area.size(), &used, nullptr);
  area.resize((size_t)used);
  return area;
}

// Finds a rowid's post in the list whose head is given, by the finder of
// the post type: 0 found, 1 not found, -1 failure.
int find(int post_type, const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t rowid, T_RECORD_ADDR* at,
         int* offset) {
  if (post_type == FPST_TYPE_TEXT) return fpst_locate_rowid(pg, msg, head, rowid, at, offset);
  int rc = fpst_find_rowid_entry(pg, msg, head, rowid, at, offset);
  return rc < 0 ? -1 : *offset < 0 ? 1 : 0;
}

class FindMerge : public ::testing::TestWithParam<int> {
 protected:
  FpstMemFile f;
  T_FPST_INDEX ix = f.index(GetParam());
  char msg[SY_MSG_SIZE] = "";

  T_POST_HEAD store(const Bytes& area) {
    T_RECORD_ADDR a;
    EXPECT_EQ(fpst_store_single_record(&ix.pages, msg, &a, area.data(), (int)area.size(), 0), 0) << msg;
    return {a.page_id, a.slot};
  }
};

// Every post of a single record is found at its own offset, a deleted one
// too (the delta rowids after it stay right); rowids between and beyond
// the posts are not found.
TEST_P(FindMerge, SingleRecordIsSearchedWhole) {
  int type = GetParam();
  std::vector<int32_t> rowids = {7, 9, 40000, 40003};
  Bytes area = pack(type, rowids);
  int post = type == FPST_TYPE_TEXT ? 2 : 0;  // location bytes after a rowid part
  std::vector<int> offsets = {0, 4 + post, 4 + post + 2 + post, 4 + post + 2 + post + 4 + post};
  area[(size_t)offsets[1]] |= FPST_DELETED_BIT;
  T_POST_HEAD head = store(area);
  for (size_t i = 0; i < rowids.size(); i++) {
    SCOPED_TRACE(rowids[i]);
    T_RECORD_ADDR at;
    int offset = -2;
    ASSERT_EQ(find(type, &ix.pages, msg, head, rowids[i], &at, &offset), 0) << msg;
    EXPECT_EQ(at.page_id, head.w0);
    EXPECT_EQ(at.slot, (int16_t)head.w1);
    EXPECT_EQ(offset, offsets[i]);
  }
  for (int32_t absent : {0, 8, 40001, 50000}) {
    SCOPED_TRACE(absent);
    T_RECORD_ADDR at;
    int offset = -2;
    ASSERT_EQ(find(type, &ix.pages, msg, head, absent, &at, &offset), 1) << msg;
    EXPECT_EQ(at.page_id, -1);
    EXPECT_EQ(offset, -1);
  }
  EXPECT_EQ(f.fixed, 0);
}

// A post that runs past its record ends the search with "corrupt" and the
// record's place, whatever the post form; a rowid before it is still found.
TEST_P(FindMerge, CutPostIsCorruptWithItsPlace) {
  int type = GetParam();
  Bytes area = pack(type, {7, 9});
  int whole = (int)area.size();
  // A full-form rowid part with its location byte, cut after 3 bytes.
  for (uint8_t b : {0x80, 0x01, 0x00}) area.push_back(b);
  T_POST_HEAD head = store(area);
  T_RECORD_ADDR at;
  int offset;
  ASSERT_EQ(find(type, &ix.pages, msg, head, 9, &at, &offset), 0) << msg;
  EXPECT_EQ(find(type, &ix.pages, msg, head, 12, &at, &offset), -1);
  EXPECT_EQ(std::string(msg), "post data corrupt at offset " + std::to_string(whole) + " (record " +
                                  std::to_string(head.w0) + "." + std::to_string(head.w1) + ").");
  EXPECT_EQ(f.fixed, 0);
}

// The area finder by itself: the bytes walked and the offset, for both
// post forms.
TEST_P(FindMerge, AreaFinderReportsTheBytesWalked) {
  int type = GetParam();
  Bytes area = pack(type, {3, 5});
  int post = type == FPST_TYPE_TEXT ? 2 : 0;
  int offset, consumed;
  EXPECT_EQ(fpst_find_area_rowid(type, area.data(), (int)area.size(), 5, &offset, &consumed), 0);
  EXPECT_EQ(offset, 4 + post);
  EXPECT_EQ(consumed, (int)area.size());
  EXPECT_EQ(fpst_find_area_rowid(type, area.data(), (int)area.size(), 4, &offset, &consumed), 1);
  EXPECT_EQ(offset, -1);
  EXPECT_EQ(consumed, (int)area.size());
  area.push_back(0x80);
  area.push_back(0x00);
  area.push_back(0x00);
  EXPECT_EQ(fpst_find_area_rowid(type, area.data(), (int)area.size(), 9, &offset, &consumed), -1);
  EXPECT_EQ(offset, -1);
  EXPECT_EQ(consumed, (int)area.size() - 3);
}

INSTANTIATE_TEST_SUITE_P(PostTypes, FindMerge, ::testing::Values(FPST_TYPE_TEXT, FPST_TYPE_ROWID),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return std::string(p.param == FPST_TYPE_TEXT ? "with_locations" : "rowid_list");
                         });

// The three walkers of a ring against the pages themselves: a list of a
// block of 64 pages, a run of 6 and a tail, starting above rowid 0.
struct RingWalk : RowidListIndex {
  struct Page {
    int32_t id;
    int32_t first_rowid;
  };
  std::vector<Page> ring;  // in reading order
  T_CHAIN_FORM form;
  int32_t tail_rowid = -1;

  void SetUp() override {
    RowidListIndex::SetUp();
    Rowids r;
    for (int i = 0; i < 70 * 2023 + 100; i++) r.push_back(30 + 3 * i);
    merge(0, r);
    ASSERT_EQ(fpst_chain_type(&ix.pages, msg, f.keys[0].head, &form), 0) << msg;
    ASSERT_EQ(form.type, 7);
    int32_t p = form.first;
    do {
      const uint8_t* rec = page_record_ptr(f.page(p), 0);
      ring.push_back({p, (int32_t)(sy_get_be32(rec + FPST_CHAIN_HEADER) & FPST_ROWID_MASK)});
      p = (int32_t)sy_get_le32(rec);
    } while (p != form.first && ring.size() < 100);
    ASSERT_EQ(ring.size(), 70u);
    ASSERT_NE((int32_t)sy_get_le32(page_record_ptr(f.page(form.first), 0) + 4), -1);  // SKIP over the block
    const uint8_t* t = page_record_ptr(f.page(form.tail.page_id), form.tail.slot);
    tail_rowid = (int32_t)(sy_get_be32(t + FPST_CHAIN_HEADER) & FPST_ROWID_MASK);
  }
  // The ring page whose rowids hold r: the last that starts at or below
  // it, the first for a rowid below them all.
  size_t covering(int32_t r) const {
    size_t i = 0;
    while (i + 1 < ring.size() && ring[i + 1].first_rowid <= r) i++;
    return i;
  }
};

TEST_F(RingWalk, EveryWalkerReachesThePageThatCoversTheRowid) {
  std::vector<int32_t> probes = {0, 29, 30, 31, tail_rowid - 1, tail_rowid, tail_rowid + 3, INT_MAX - 1};
  for (size_t i : {size_t(1), size_t(2), size_t(63), size_t(64), size_t(65), size_t(69)})
    for (int d : {-1, 0, 1}) probes.push_back(ring[i].first_rowid + d);
  for (int32_t r : probes) {
    SCOPED_TRACE(r);
    size_t i = covering(r);
    bool in_tail = r >= tail_rowid;
    T_CHAIN_SPOT spot;
    ASSERT_EQ(fpst_find_chain_page(&ix.pages, msg, f.keys[0].head, r, &spot), 0) << msg;
    int32_t lo = -7, hi = -7, ring_page, last;
    T_RECORD_ADDR tail;
    int flag;
    ASSERT_EQ(fpst_seek_chain_page(&ix.pages, msg, f.keys[0].head, r, &lo, &hi, &ring_page, &last, &tail, &flag), 0)
        << msg;
    T_RECORD_ADDR at;
    int offset;
    ASSERT_EQ(fpst_find_rowid_entry(&ix.pages, msg, f.keys[0].head, r, &at, &offset), 0) << msg;
    bool listed = r >= 30 && (r - 30) % 3 == 0 && r <= tail_rowid + 3 * 99;
    EXPECT_EQ(offset >= 0, listed);
    if (in_tail) {
      EXPECT_EQ(spot.kind, 3);
      EXPECT_EQ(spot.addr.page_id, form.tail.page_id);
      EXPECT_EQ(spot.lower, tail_rowid);
      EXPECT_EQ(ring_page, -1);  // the post goes to the tail
      if (listed) {
        EXPECT_EQ(at.page_id, form.tail.page_id);
      }
      continue;
    }
    EXPECT_EQ(spot.addr.page_id, ring[i].id);
    EXPECT_EQ(spot.kind, i + 1 == ring.size() ? 2 : 1);
    EXPECT_EQ(spot.lower, i == 0 ? 0 : ring[i].first_rowid);
    EXPECT_EQ(spot.upper, i + 1 == ring.size() ? tail_rowid - 1 : ring[i + 1].first_rowid - 1);
    EXPECT_EQ(ring_page, ring[i].id);
    if (r < ring[0].first_rowid) {
      EXPECT_EQ(lo, r);
      EXPECT_EQ(hi, INT_MAX);
    } else if (i + 1 < ring.size()) {
      EXPECT_EQ(lo, ring[i].first_rowid);
      EXPECT_EQ(hi, ring[i + 1].first_rowid - 1);
    }
    if (listed) {
      EXPECT_EQ(at.page_id, ring[i].id);
    }
  }
  EXPECT_EQ(f.fixed, 0);
}

}  // namespace
