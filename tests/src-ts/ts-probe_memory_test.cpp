#include <gtest/gtest.h>

#include "src-ts/ts-probe.h"

// The bounds keep the probes from taking the machine's memory; the test
// uses small ones and checks that they are honoured exactly.
TEST(MemoryProbes, BlockCountStopsAtItsLimit) {
  EXPECT_EQ(probe_allocatable_mb_blocks(1), 1);
  EXPECT_EQ(probe_allocatable_mb_blocks(40), 40);
}

TEST(MemoryProbes, ZeroedMemoryIsCountedLargestPieceFirst) {
  // The first piece is 128 MB whenever the machine can give that much.
  EXPECT_EQ(probe_zeroable_kb(1), 128LL * 1024);
  EXPECT_EQ(probe_zeroable_kb(2), 256LL * 1024);
}
