#include "src-ts/ts-fpst-code.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "sys/sy-msg.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes encode(int32_t rowid, std::vector<uint16_t> locs, int klass = 0, int* length = nullptr) {
  char msg[SY_MSG_SIZE] = "";
  Bytes out(FPST_ENTRY_MAX, 0xEE);
  int len = -1;
  EXPECT_EQ(fpst_encode_post(msg, rowid, (int)locs.size(), klass, locs.data(), out.data(), &len), 0) << msg;
  if (length) *length = len;
  out.resize(len < 8 ? 8 : len);
  return out;
}

TEST(FpstRowidPart, FormsByDeltaAndMarks) {
  struct Case {
    int32_t prev, rowid;
    Bytes bytes;
  } cases[] = {
      {100, 100 + 16382, {0x3F, 0xFE}},              // largest delta of the short form
      {100, 100 + 16383, {0x80, 0x00, 0x40, 0x63}},  // one more takes four bytes
      {500, 499, {0x80, 0x00, 0x01, 0xF3}},          // below its predecessor
      {FPST_RUN_START, 0, {0x80, 0x00, 0x00, 0x00}},
      {FPST_RUN_START, 0x3FFFFFFF, {0xBF, 0xFF, 0xFF, 0xFF}},
      {7, 7, {0x00, 0x00}},
  };
  for (const Case& c : cases) {
    uint8_t out[4];
    int32_t prev = c.prev;
    int n = fpst_put_rowid_part(out, c.rowid, &prev);
    EXPECT_EQ(Bytes(out, out + n), c.bytes) << c.rowid;
    EXPECT_EQ(prev, c.rowid);
    // The same bytes read back, also with the deleted mark set.
    for (int del = 0; del < 2; del++) {
      Bytes b = c.bytes;
      if (del) b[0] |= FPST_DELETED_BIT;
      int32_t p2 = c.prev, rowid = -1;
      int d = -1;
      EXPECT_EQ(fpst_get_rowid_part(b.data(), (int)b.size(), &p2, &rowid, &d), n);
      EXPECT_EQ(rowid, c.rowid);
      EXPECT_EQ(d, del);
    }
  }
  int32_t prev = 0, rowid;
  int del;
  const uint8_t cut[] = {0x80, 0x00, 0x01};
  EXPECT_EQ(fpst_get_rowid_part(cut, 3, &prev, &rowid, &del), -1);
}

TEST(FpstChainHeader, LittleEndianWithFilledOverflow) {
  T_CHAIN_HEADER h = {0x00020005, -1, -1, -1};
  uint8_t out[16];
  memset(out, 0xAB, sizeof out);
  fpst_put_chain_header(out, &h);
  const uint8_t want[16] = {0x05, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                            0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
  EXPECT_EQ(memcmp(out, want, 16), 0);
  T_CHAIN_HEADER back;
  fpst_get_chain_header(out, &back);
  EXPECT_EQ(back.next, 0x00020005);
  EXPECT_EQ(back.skip, -1);
  EXPECT_EQ(back.overflow_page, -1);
  EXPECT_EQ(back.overflow_slot, -1);
}

TEST(FpstPostEntry, EncodingTable) {
  struct Case {
    std::vector<uint16_t> locs;
    int length;
    Bytes bytes;
  } cases[] = {
      {{}, 5, {0x01, 0x00, 0x00, 0x80, 0x00, 0, 0, 0}},
      {{127}, 6, {0x01, 0x00, 0x00, 0x80, 0x01, 0x7F, 0, 0}},
      {{128}, 7, {0x01, 0x00, 0x00, 0x80, 0x01, 0x80, 0x80, 0}},
      {{32767}, 7, {0x01, 0x00, 0x00, 0x80, 0x01, 0xFF, 0xFF, 0}},
      {{5, 5, 7}, 8, {0x01, 0x00, 0x00, 0x80, 0x03, 0x05, 0x00, 0x02}},
      {{1, 2, 3, 4}, 9, {0x01, 0x00, 0x00, 0x80, 0x04, 1, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    int len = 0;
    Bytes b = encode(1, c.locs, 0, &len);
    EXPECT_EQ(len, c.length);
    EXPECT_EQ(b, c.bytes);
    EXPECT_EQ(post_entry_length(b.data()), c.length);
    std::vector<uint16_t> back(16, 0xFFFF);
    int32_t rowid;
    int count, klass;
    fpst_decode_post(b.data(), &rowid, &count, &klass, back.data());
    EXPECT_EQ(rowid, 1);
    EXPECT_EQ(count, (int)c.locs.size());
    back.resize(count);
    EXPECT_EQ(back, c.locs);
  }
}

TEST(FpstPostEntry, CapClassAndOrder) {
  std::vector<uint16_t> many;
  for (int i = 0; i < 20; i++) many.push_back((uint16_t)(i * 3));
  Bytes b = encode(0x3FFFFFFF, many, 5);
  int count, klass;
  post_entry_count_class(b.data(), &count, &klass);
  EXPECT_EQ(count, 15);
  EXPECT_EQ(klass, 5);
  EXPECT_EQ(b[3] & 0x80, 0x80);  // head word reads negative

  char msg[SY_MSG_SIZE] = "";
  uint8_t out[FPST_ENTRY_MAX];
  uint16_t bad[] = {7, 5};
  int len;
  EXPECT_EQ(fpst_encode_post(msg, 1, 2, 0, bad, out, &len), -1);
  EXPECT_STREQ(msg, "location number sequence error (7, 5)");
}

// A delta past 32767 used to lose its bit 15 and come back as another
// position; the post now stops its locations before it.
TEST(FpstPostEntry, WideDeltaEndsLocations) {
  struct Case {
    std::vector<uint16_t> locs, kept;
  } cases[] = {
      {{40000}, {}},
      {{10, 40000, 40001}, {10}},
      {{100, 32867}, {100, 32867}},  // delta exactly 32767 still fits
  };
  for (const Case& c : cases) {
    Bytes b = encode(9, c.locs);
    std::vector<uint16_t> back(16);
    int count;
    fpst_decode_post(b.data(), nullptr, &count, nullptr, back.data());
    back.resize(count);
    EXPECT_EQ(back, c.kept);
    EXPECT_EQ(post_entry_length(b.data()), 5 + fpst_location_bytes(b.data() + 5, 30, count));
  }
}

TEST(FpstPostEntry, SingleRecordAndSwap) {
  Bytes b = encode(1, {});
  fpst_swap_rowid(b.data());
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0x80, 0x00, 0x00, 0x01}));
  // The swapped entry reads as one full-form post of a data area.
  char msg[SY_MSG_SIZE];
  int pos = 0;
  int32_t prev = FPST_RUN_START;
  T_AREA_POST p;
  ASSERT_EQ(fpst_next_area_post(msg, FPST_TYPE_TEXT, b.data(), 5, &pos, &prev, &p), 0);
  EXPECT_EQ(p.rowid, 1);
  EXPECT_EQ(pos, 5);
}

TEST(FpstPackEntries, RoomReservesFullFormAndDeltasChain) {
  Bytes e1 = encode(10, {3});
  Bytes e2 = encode(12, {});
  Bytes in;
  in.insert(in.end(), e1.begin(), e1.begin() + 6);
  in.insert(in.end(), e2.begin(), e2.begin() + 5);
  struct Case {
    int room, posts, produced;
  } cases[] = {{6, 1, 6}, {5, 0, 0}, {11, 2, 9}, {10, 1, 6}};
  for (const Case& c : cases) {
    uint8_t area[64];
    int consumed, produced;
    int32_t prev = FPST_RUN_START;
    EXPECT_EQ(fpst_pack_entries(in.data(), (int)in.size(), &consumed, area, c.room, &produced, &prev), c.posts)
        << c.room;
    EXPECT_EQ(produced, c.produced);
    if (c.posts == 2) {
      const uint8_t want[] = {0x80, 0, 0, 10, 0x01, 3, 0x00, 0x02, 0x00};
      EXPECT_EQ(memcmp(area, want, sizeof want), 0);
      EXPECT_EQ(prev, 12);
    }
  }
}

TEST(FpstArea, EndsAtFillOrShortRest) {
  char msg[SY_MSG_SIZE];
  struct Case {
    int type;
    Bytes area;
    std::vector<int32_t> rowids;
  } cases[] = {
      {FPST_TYPE_ROWID, {0x80, 0, 0, 3, 0x00, 2, 0xFF, 0xFF, 0xFF}, {3, 5}},
      {FPST_TYPE_ROWID, {0x80, 0, 0, 3, 0x00, 2, 0x00}, {3, 5}},  // one byte left: no post
      // A last post of 3 bytes (delta form, no locations) is a post: ending
      // at fewer than 4 bytes used to drop it.
      {FPST_TYPE_TEXT, {0x80, 0, 0, 3, 0x00, 0x00, 0x01, 0x00}, {3, 4}},
      {FPST_TYPE_TEXT, {0x80, 0, 0, 3, 0x00, 0x00, 0x01, 0x00, 0x00}, {3, 4}},  // 1 byte left
      {FPST_TYPE_TEXT, {0x80, 0, 0, 3, 0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0xFF}, {3, 4}},
      {FPST_TYPE_ROWID, {0xC0, 0, 0, 3, 0x40, 2, 0x00, 4}, {3, 5, 9}},  // marks keep deltas
  };
  for (const Case& c : cases) {
    int pos = 0, rc;
    int32_t prev = FPST_RUN_START;
    T_AREA_POST p;
    std::vector<int32_t> got;
    while ((rc = fpst_next_area_post(msg, c.type, c.area.data(), (int)c.area.size(), &pos, &prev, &p)) == 0)
      got.push_back(p.rowid);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(got, c.rowids);
  }
  // A count byte promising more locations than the area holds is corrupt.
  const uint8_t bad[] = {0x80, 0, 0, 3, 0x03, 1, 1};
  int pos = 0;
  int32_t prev = FPST_RUN_START;
  T_AREA_POST p;
  EXPECT_EQ(fpst_next_area_post(msg, FPST_TYPE_TEXT, bad, sizeof bad, &pos, &prev, &p), -1);
  EXPECT_STREQ(msg, "post data corrupt at offset 0.");
}

TEST(FpstArea, PackAndMarkRowids) {
  std::vector<int32_t> rowids = {3, 5, 16388, 16389, 40000};
  uint8_t area[32];
  memset(area, 0xFF, sizeof area);
  int used;
  int packed = -1;
  ASSERT_EQ(fpst_pack_rowid_posts(rowids.data(), nullptr, nullptr, 5, area, sizeof area, &used, &packed), 5);
  EXPECT_EQ(packed, 5);
  EXPECT_EQ(used, 4 + 2 + 4 + 2 + 4);  // 16388 is 16383 above 5
  // A post goes in while the form its rowid takes still fits: 16389 needs
  // two more bytes, 40000 four.
  struct Case {
    int room, packed, used;
  } cases[] = {{11, 3, 10}, {12, 4, 12}, {15, 4, 12}, {16, 5, 16}};
  for (const Case& c : cases) {
    EXPECT_EQ(fpst_pack_rowid_posts(rowids.data(), nullptr, nullptr, 5, area, c.room, &used, &packed), c.packed)
        << c.room;
    EXPECT_EQ(packed, c.packed);
    EXPECT_EQ(used, c.used);
  }
  memset(area, 0xFF, sizeof area);
  fpst_pack_rowid_posts(rowids.data(), nullptr, nullptr, 5, area, sizeof area, &used, nullptr);
  char msg[SY_MSG_SIZE];
  const int32_t del[] = {1, 5, 16389, 16389, 50000};
  int marked;
  ASSERT_EQ(fpst_mark_rowids_in_area(msg, FPST_TYPE_ROWID, area, sizeof area, del, 5, &marked), 0);
  EXPECT_EQ(marked, 2);
  ASSERT_EQ(fpst_mark_rowids_in_area(msg, FPST_TYPE_ROWID, area, sizeof area, del, 5, &marked), 0);
  EXPECT_EQ(marked, 0);  // twice counts once
  int pos = 0;
  int32_t prev = FPST_RUN_START;
  T_AREA_POST p;
  std::vector<std::pair<int32_t, int>> got;
  while (fpst_next_area_post(msg, FPST_TYPE_ROWID, area, sizeof area, &pos, &prev, &p) == 0)
    got.push_back({p.rowid, p.deleted});
  EXPECT_EQ(got, (std::vector<std::pair<int32_t, int>>{{3, 0}, {5, 1}, {16388, 0}, {16389, 1}, {40000, 0}}));
}

// Posts with location parts survive a pack and unpack; the high rowid bits
// never reach the page; deleted posts and the 0xFF fill are left out; a
// capacity stops the decode.
TEST(FpstArea, PackAndUnpackPostsWithLocations) {
  struct Post {
    int32_t rowid;
    std::vector<uint8_t> loc;  // count byte, then deltas
  };
  std::vector<Post> in = {{7, {0x01, 5}}, {9, {0x12, 3, 0x81, 0x00}}, {70000, {0x30}}, {70001, {0x01, 127}}};
  std::vector<int32_t> rowids;
  std::vector<const uint8_t*> locs;
  std::vector<int> lens;
  for (auto& p : in) {
    rowids.push_back(p.rowid);
    locs.push_back(p.loc.data());
    lens.push_back((int)p.loc.size());
  }
  rowids[1] |= 0x40000000;  // a stray deleted/full bit in the caller's rowid
  uint8_t area[64];
  memset(area, 0xFF, sizeof area);
  int used = 0, packed = 0;
  ASSERT_EQ(fpst_pack_rowid_posts(rowids.data(), locs.data(), lens.data(), 4, area, sizeof area, &used, &packed), 4);
  EXPECT_EQ(used, (4 + 2) + (2 + 4) + (4 + 1) + (2 + 2));
  char msg[SY_MSG_SIZE] = "";
  int32_t out[8];
  const uint8_t* out_locs[8];
  int out_lens[8];
  int posts = -1;
  ASSERT_EQ(fpst_unpack_posts(msg, 1, area, sizeof area, out, out_locs, out_lens, 8, &posts), 0) << msg;
  ASSERT_EQ(posts, 4);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(out[i], in[(size_t)i].rowid);
    EXPECT_EQ(std::vector<uint8_t>(out_locs[i], out_locs[i] + out_lens[i]), in[(size_t)i].loc);
  }
  // Room for the first two only: 12 bytes used, 4 + 1 more would pass 16.
  ASSERT_EQ(fpst_pack_rowid_posts(rowids.data(), locs.data(), lens.data(), 4, area, 16, &used, &packed), 2);
  EXPECT_EQ(used, 12);
  ASSERT_EQ(fpst_pack_rowid_posts(rowids.data(), locs.data(), lens.data(), 4, area, 17, &used, &packed), 3);
  // The deleted mark on the second post drops it; the rowids after it stay.
  memset(area, 0xFF, sizeof area);
  fpst_pack_rowid_posts(rowids.data(), locs.data(), lens.data(), 4, area, sizeof area, &used, &packed);
  area[6] |= FPST_DELETED_BIT;
  ASSERT_EQ(fpst_unpack_posts(msg, 1, area, sizeof area, out, out_locs, out_lens, 8, &posts), 0);
  EXPECT_EQ(posts, 3);
  EXPECT_EQ(std::vector<int32_t>(out, out + 3), (std::vector<int32_t>{7, 70000, 70001}));
  ASSERT_EQ(fpst_unpack_posts(msg, 1, area, sizeof area, out, nullptr, nullptr, 2, &posts), 0);
  EXPECT_EQ(posts, 2);
  // Rowid posts without locations, and a post cut off by the area's end.
  const int32_t ids[] = {1, 2, 30000};
  ASSERT_EQ(fpst_pack_rowid_posts(ids, nullptr, nullptr, 3, area, sizeof area, &used, nullptr), 3);
  ASSERT_EQ(fpst_unpack_posts(msg, 0, area, used, out, nullptr, nullptr, 8, &posts), 0);
  EXPECT_EQ(std::vector<int32_t>(out, out + posts), (std::vector<int32_t>{1, 2, 30000}));
  EXPECT_EQ(fpst_unpack_posts(msg, 0, area, used - 1, out, nullptr, nullptr, 8, &posts), -1);
  EXPECT_STREQ(msg, "post data corrupt at offset 6.");
  EXPECT_EQ(fpst_rowid_post_size(), 4);
}

}  // namespace
