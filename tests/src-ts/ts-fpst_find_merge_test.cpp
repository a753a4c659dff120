// One finder serves the rowid lists and the posts with locations: a single
// record is searched whole for either post form, a deleted post can be the
// match, and an area that runs past its record is reported with its place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/ts-fpst-del-area.h"
#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-rowid.h"
#include "tests/src-ts/ts-fpst_fixture.h"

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

}  // namespace
