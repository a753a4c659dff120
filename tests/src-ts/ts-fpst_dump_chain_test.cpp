// Descriptions of posting lists in every form, over the in-memory index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-dump.h"
#include "tests/src-ts/ts-fpst_fixture.h"

namespace {

// Fixture that packs rowids into posting data, stores it through the in-memory pages of `f`, hangs
// the resulting head on a key and compares the text that describes the key.
class FpstDescribe : public ::testing::Test {
 protected:
  FpstMemFile f;
  // Built from `f`, so `f` must stay declared before it: members are initialised in declaration
  // order.
  T_FPST_INDEX ix = f.index(FPST_TYPE_ROWID);
  char msg[SY_MSG_SIZE] = {};

  // Gives the tests keys 0 to 3; a key nobody stores to keeps its null head, which the tests of
  // key 0 rely on.
  void SetUp() override { f.add_keys(4); }

  // Areas of ascending rowids from `first`, each area packed full and
  // padded with 0xFF; the last one holds `tail_bytes` bytes when not 0.
  std::vector<uint8_t> areas(int full, int tail_bytes, int32_t first = 100) {
    // The extra pass at a == full makes the tail and ends the loop when tail_bytes is 0. For
    // instance, areas(2, 30) gives two whole areas and then 30 bytes.
    std::vector<uint8_t> out;
    int32_t r = first;
    for (int a = 0; a <= full; a++) {
      const int room = a < full ? FPST_AREA_SIZE : tail_bytes;
      if (room == 0) break;
      std::vector<int32_t> ids;
      for (int i = 0; i < 2100; i++) ids.push_back(r + i);
      std::vector<uint8_t> area((size_t)room, 0xFF);
      int used = 0;
      // A full area is packed with 3 bytes less room, so it always ends in at least 3 bytes of
      // 0xFF; a tail may use all its room. The return value is how many rowids fitted, and the
      // next area starts right after them.
      const int n = fpst_pack_rowid_posts(ids.data(), nullptr, nullptr, (int)ids.size(), area.data(), room - (a < full ? 3 : 0), &used, nullptr);
      r += n;
      out.insert(out.end(), area.begin(), area.end());
    }
    return out;
  }
  // `posts` is recorded as both counts without being checked against the packed data, so callers
  // may pass a round figure such as 65 * 2000.
  void store(int32_t key, const std::vector<uint8_t>& data, int posts) {
    T_POST_HEAD h;
    ASSERT_EQ(fpst_store_post_data(&ix.pages, msg, data.data(), (int)data.size(), &h), 0) << msg;
    f.keys[key] = {h, posts, posts, -1};
  }
  // Asks twice: a null buffer yields the length without the terminating NUL, then a buffer of
  // length + 1 takes the text. Both calls must agree, and no page may stay fixed afterwards.
  std::string describe(int32_t key, const char* text = "word") {
    int length = -1;
    EXPECT_EQ(fpst_describe_key_chain(&ix, msg, key, text, 9, nullptr, 0, &length), 0) << msg;
    std::vector<char> buf((size_t)length + 1);
    int again = -1;
    EXPECT_EQ(fpst_describe_key_chain(&ix, msg, key, text, 9, buf.data(), length + 1, &again), 0) << msg;
    EXPECT_EQ(again, length);
    EXPECT_EQ(f.fixed, 0);
    return std::string(buf.data());
  }
  static int count_of(const std::string& s, const std::string& what) {
    int n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) n++;
    return n;
  }
};

TEST_F(FpstDescribe, UniqueTypedIndex) {
  ix.post_type = FPST_TYPE_UNIQUE;
  EXPECT_EQ(describe(0), "UNIQUE-typed\n");
}

TEST_F(FpstDescribe, InlineAndEmptyHeads) {
  f.keys[1] = {{(int32_t)0x80000005, 0}, 1, 1, 5};
  // The top bit marks an inline rowid, here 5. Split like a page number, the word prints as (0,5),
  // while a null head of -1 has all bits set and prints as (16383,131071).
  const int32_t w0 = (int32_t)0x80000005;
  char block[300];
  snprintf(block, sizeof block,
           "ZIPPED-SINGLE\n\nKEYWORD     = 'ab'\nCHAIN START = [%d(%d,%d).0]\nPOST COUNT  = 1\n"
           "OVERFLOWN PAGE COUNT = 0\nTOTAL PAGE COUNT  = 0\nFILE 9\n",
           w0, (w0 >> 17) & 0x3fff, w0 & 0x1ffff);
  EXPECT_EQ(describe(1, "ab"), block);
  EXPECT_EQ(describe(0).substr(0, 14), "ZIPPED-SINGLE\n");
  EXPECT_NE(describe(0).find("CHAIN START = [-1(16383,131071).0]"), std::string::npos);
}

TEST_F(FpstDescribe, SingleRecord) {
  store(2, areas(0, 20, 4242), 10);
  const std::string s = describe(2);
  const T_POST_HEAD h = f.keys[2].head;
  char line[80];
  snprintf(line, sizeof line, "SINGLE: [%d.%d] [4242]\n\n", h.w0, (int16_t)h.w1);
  EXPECT_EQ(s.substr(0, strlen(line)), line);
  EXPECT_NE(s.find("POST COUNT  = 10\n"), std::string::npos);
}

TEST_F(FpstDescribe, SixtyFivePagesGetTwoDashedLines) {
  store(3, areas(65, 0), 65 * 2000);
  const std::string s = describe(3);
  EXPECT_EQ(count_of(s, "----------------------------------------------------------\n"), 2);
  // The added newline lets a PAGE line at the very start count, while the "PAGE COUNT" totals,
  // being mid-line, do not.
  EXPECT_EQ(count_of("\n" + s, "\nPAGE "), 65);
  // The dashes stand before page lines 1 and 65.
  EXPECT_EQ(s.find("----------------------------------------------------------\nPAGE 0: "), 0u);
  EXPECT_NE(s.find("----------------------------------------------------------\nPAGE 64: "), std::string::npos);
  EXPECT_EQ(s.find("LAST:"), std::string::npos);
  EXPECT_NE(s.find("OVERFLOWN PAGE COUNT = 0\nTOTAL PAGE COUNT  = 65\nFILE 9\n"), std::string::npos);
  // Pages are padded with 4 bytes of 0xFF and name their NEXT.
  const int32_t first = f.keys[3].head.w0 - 64;
  char line[120];
  snprintf(line, sizeof line, "PAGE 0: %d.%d [100 | 4] => %d.%d, -1.-1 \n", first >> 17, first & 0x1ffff,
           (first + 1) >> 17, (first + 1) & 0x1ffff);
  EXPECT_NE(s.find(line), std::string::npos) << s.substr(0, 200);
}

TEST_F(FpstDescribe, RingWithTail) {
  store(1, areas(2, 30), 4000);
  const std::string s = describe(1);
  // The 30-byte tail is a record reported under LAST, not a page, so the total stays 2.
  EXPECT_EQ(count_of("\n" + s, "\nPAGE "), 2);
  const T_POST_HEAD h = f.keys[1].head;
  const size_t at = s.find("LAST: [");
  ASSERT_NE(at, std::string::npos);
  char line[80];
  snprintf(line, sizeof line, "LAST: [%d.%d] 30 [", h.w0, (int16_t)h.w1);
  EXPECT_EQ(s.substr(at, strlen(line)), line);
  EXPECT_NE(s.find("TOTAL PAGE COUNT  = 2\n"), std::string::npos);
}

TEST_F(FpstDescribe, ShortBufferGetsAPrefixAndTheFullLength) {
  store(2, areas(0, 20), 10);
  const std::string whole = describe(2);
  char small[16];
  int length = 0;
  ASSERT_EQ(fpst_describe_key_chain(&ix, msg, 2, "word", 9, small, sizeof small, &length), 0);
  EXPECT_EQ(length, (int)whole.size());
  // 16 bytes hold 15 characters and the NUL.
  EXPECT_EQ(std::string(small), whole.substr(0, 15));
}

TEST_F(FpstDescribe, UnreadablePageFailsAndHoldsNothing) {
  store(3, areas(3, 0), 6000);
  // Of three pages this is the middle one, so the walk fails partway and must still release what
  // it fixed.
  f.fail_fix = f.keys[3].head.w0 - 1;
  int length = 0;
  EXPECT_LT(fpst_describe_key_chain(&ix, msg, 3, "w", 9, nullptr, 0, &length), 0);
  EXPECT_NE(std::string(msg).find("cannot read page"), std::string::npos);
  EXPECT_EQ(f.fixed, 0);
}

}  // namespace
