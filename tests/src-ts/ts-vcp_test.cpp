/*
 * Checks the source side of volume patching: the comparison of a replica's magic and age with the
 * source, and the walk that packs changed pages into a caller's buffer. The fixture helpers read
 * the source's age, magic and last page id, which the tests pass back into those calls. The walk
 * keeps its place in a cursor that starts at 0, and returns 0 for a block, 1 at the end and -1 on
 * failure.
 */
#include "src-ts/ts-vcp.h"

#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "src-ts/ts-disk.h"
#include "sys/sy-bytes.h"
#include "tests/src-ts/ts-volmgr_fixture.h"

namespace {

class PatchSource : public VolumeRegistry {
 protected:
  int32_t age(C_VOLUME* v) {
    int32_t a = 0;
    EXPECT_EQ(vol_get_age(&v->disk, session_, &a), 0) << msg_;
    return a;
  }
  int32_t magic(C_VOLUME* v) {
    int32_t m = 0;
    EXPECT_EQ(vol_get_magic(&v->disk, session_, &m), 0) << msg_;
    return m;
  }
  // disk_last_segment yields segment s and extent e; the result is the id of the last page in that
  // extent.
  int last_page(C_VOLUME* v) {
    int s, e;
    EXPECT_EQ(disk_last_segment(&v->disk, session_, &s, &e), 0) << msg_;
    return disk_page_id(s, e * DISK_EXTENT_PAGES + DISK_EXTENT_PAGES - 1);
  }
};

TEST_F(PatchSource, ReplicaChecks) {
  C_VOLUME* v = add("A", 4);
  ASSERT_NE(v, nullptr);
  new_page(v, 1);
  uint32_t a = (uint32_t)age(v), m = (uint32_t)magic(v);
  struct Case {
    uint32_t magic, age;
    int result;
    const char* text;
  };
  // The source has magic m and age a. A replica at a - 1 is behind and gets 0; one at a or a + 5
  // has nothing to fetch. The last row is also behind, so its -1 comes from the magic alone.
  const Case cases[] = {
      {m, a - 1, 0, nullptr},
      {m, a, 1, "replica 'R' up-to-date."},
      {m, a + 5, 1, "replica 'R' up-to-date."},
      {m + 1, a - 1, -1, "volume 'R' not a replica of 'A'."},
  };
  for (const Case& c : cases) {
    msg_[0] = 0;
    EXPECT_EQ(vol_check_replica(v, session_, "R", c.magic, c.age), c.result) << c.age;
    if (c.text) {
      EXPECT_STREQ(msg_, c.text);
    }
  }
}

// Walked block by block with room for two records, the patch holds every
// page changed since the replica's age, once each, in ascending page-id
// order, with the image the source has.
TEST_F(PatchSource, BlocksHoldTheChangedPagesInOrder) {
  C_VOLUME* v = add("A", 4);
  ASSERT_NE(v, nullptr);
  new_page(v, 1);
  uint32_t replica_age = (uint32_t)age(v);
  std::vector<int> changed;
  for (int value = 0x21; value < 0x26; value++) changed.push_back(new_page(v, value));
  // With records of 4100 bytes this is 8300 bytes: two records use 8200, and the last 100 stay
  // unused because a record is not split between blocks.
  std::vector<char> buffer(2 * PATCH_RECORD_SIZE + 100);
  int cursor = 0, used = -1, calls = 0, r;
  std::vector<int> sent;
  while ((r = vol_get_next_patch_block(v, session_, &cursor, last_page(v), replica_age, buffer.data(),
                                       (int)buffer.size(), &used)) == 0) {
    ASSERT_LE(used, 2 * PATCH_RECORD_SIZE);
    ASSERT_EQ(used % PATCH_RECORD_SIZE, 0);
    for (int at = 0; at < used; at += PATCH_RECORD_SIZE) {
      int id = (int)sy_get_le32((const uint8_t*)buffer.data() + at);
      if (!sent.empty()) {
        EXPECT_GT(id, sent.back());
      }
      sent.push_back(id);
      for (size_t i = 0; i < changed.size(); i++) {
        if (id == changed[i]) {
          // A record is a 4-byte little-endian page id followed by the page image, so this is byte
          // 10 of the image; changed[i] was written with 0x21 + i.
          EXPECT_EQ((uint8_t)buffer[at + 4 + 10], 0x21 + i) << "page " << id;
        }
      }
    }
    // Ends the test if the cursor stops moving, where the loop would otherwise run forever.
    ASSERT_LT(++calls, 100);
  }
  ASSERT_EQ(r, 1) << msg_;
  EXPECT_EQ(used, 0);
  for (int p : changed) EXPECT_NE(std::find(sent.begin(), sent.end(), p), sent.end()) << "page " << p << " not sent";
  EXPECT_EQ(sent.front(), 0) << "the header carries the age";
  // Nothing is newer than the source's own age.
  cursor = 0;
  EXPECT_EQ(vol_get_next_patch_block(v, session_, &cursor, last_page(v), (uint32_t)age(v), buffer.data(),
                                     (int)buffer.size(), &used), 1);
  EXPECT_EQ(used, 0);
}

// A buffer that cannot take one record is refused, not taken for the end.
TEST_F(PatchSource, ShortBufferIsRefused) {
  C_VOLUME* v = add("A", 4);
  ASSERT_NE(v, nullptr);
  new_page(v, 1);
  std::vector<char> buffer(PATCH_RECORD_SIZE - 1);
  int cursor = 0, used = 77;
  EXPECT_EQ(vol_get_next_patch_block(v, session_, &cursor, last_page(v), 0, buffer.data(), (int)buffer.size(), &used),
            -1);
  EXPECT_STREQ(msg_, "patch buffer of 4099 bytes shorter than one record (4100 bytes).");
  EXPECT_EQ(cursor, 0);
  EXPECT_EQ(used, 77);
}

}  // namespace
