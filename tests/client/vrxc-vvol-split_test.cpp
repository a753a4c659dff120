// The row-id split of aggregated tables: the member bits of n members, and
// ids of the highest member and the largest member row id that fit, which
// set the sign bit of the 32-bit id (the arithmetic is unsigned, so the
// member comes back whole), and the bound just past them.
#include <gtest/gtest.h>

#include "client/local/vrxc-vvol-split.h"

namespace {

TEST(RowIdSplit, MemberBitsAndTheIdsAtTheirEdges) {
  struct Case {
    int members;
    uint32_t bits;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {15, 4}, {16, 4}, {17, 5}, {512, 9}};
  for (const Case& c : cases) {
    EXPECT_EQ(vrxc_member_bits(c.members), c.bits) << c.members;
    T_VRXC_ROWID_SPLIT s = vrxc_rowid_split(c.members);
    EXPECT_EQ(s.shift, 32 - c.bits) << c.members;
    EXPECT_EQ(s.low_mask, 0xFFFFFFFFu >> c.bits) << c.members;
    EXPECT_EQ(s.member_mask, (1u << c.bits) - 1) << c.members;
    uint32_t last = c.members > 1 ? static_cast<uint32_t>(c.members - 1) : 0;
    int32_t top_row = static_cast<int32_t>(s.low_mask);
    for (uint32_t member : {0u, last}) {
      for (int32_t row : {0, 1, top_row}) {
        int32_t id = vrxc_split_join(s, member, row);
        EXPECT_EQ(vrxc_split_member(s, id), member) << c.members << " " << row;
        EXPECT_EQ(vrxc_split_row(s, id), row) << c.members << " " << row;
        EXPECT_TRUE(vrxc_split_fits(s, row));
      }
    }
    // One past the largest member row id would land in the next member.
    if (c.bits > 0) {
      EXPECT_FALSE(vrxc_split_fits(s, static_cast<int32_t>(s.low_mask + 1u))) << c.members;
    }
  }
  // One member: the ids are the member's own, negative ones too.
  T_VRXC_ROWID_SPLIT one = vrxc_rowid_split(1);
  EXPECT_EQ(vrxc_split_join(one, 0, -5), -5);
  EXPECT_EQ(vrxc_split_member(one, -5), 0u);
  // A split never set: member 0, the id unchanged.
  T_VRXC_ROWID_SPLIT unset = {0, 0, 0};
  EXPECT_EQ(vrxc_split_member(unset, 0x7654321), 0u);
  EXPECT_EQ(vrxc_split_row(unset, 0x7654321), 0x7654321);
  // Three members: member 2 is the top bit.
  EXPECT_EQ(static_cast<uint32_t>(vrxc_split_join(vrxc_rowid_split(3), 2, 5)), 0x80000005u);
}

}  // namespace
