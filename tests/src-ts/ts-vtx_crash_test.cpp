#include <gtest/gtest.h>

#include "src-ts/ts-vtx-crashcheck.h"
#include "sys/sy-msg.h"

namespace {

// A writer killed at random moments never leaves a lost or broken page.
TEST(VolumeCrash, EveryAttachAfterAKillFindsTheCommittedState) {
  char msg[SY_MSG_SIZE] = "";
  T_CRASH_RESULT r;
  ASSERT_EQ(vtx_crash_check(msg, TQV_TEST_TMP, 20, 20261215, &r), 0) << msg;
  EXPECT_EQ(r.cycles, 20);
  EXPECT_EQ(r.lost, 0);
  EXPECT_EQ(r.corrupt, 0);
}

}  // namespace
