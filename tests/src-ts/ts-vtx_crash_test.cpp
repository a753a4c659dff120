#include <gtest/gtest.h>

#include "src-ts/ts-vtx-crashcheck.h"
#include "sys/sy-msg.h"

namespace {

// A writer killed at random moments never leaves a lost or broken page,
// record, file, key or posting: with the plain page and record updates,
// with the whole workload, with recoveries killed too, and with the writes
// that were not forced taken away at every kill.
TEST(VolumeCrash, EveryAttachAfterAKillFindsTheCommittedState) {
  struct Case {
    const char* name;
    T_CRASH_OPTIONS options;
    int cycles;
  } cases[] = {
      {"pages and records", {0, 0, 0}, 4},
      {"workload", {1, 0, 0}, 4},
      {"workload, recovery kills", {1, 1, 0}, 4},
      {"workload, recovery kills, lost writes", {1, 1, 1}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char msg[SY_MSG_SIZE] = "";
    T_CRASH_RESULT r;
    ASSERT_EQ(vtx_crash_check(msg, TQV_TEST_TMP, c.cycles, 20261215, &c.options, &r), 0) << msg;
    EXPECT_EQ(r.cycles, c.cycles);
    EXPECT_EQ(r.lost, 0);
    EXPECT_EQ(r.corrupt, 0);
  }
}

}  // namespace
