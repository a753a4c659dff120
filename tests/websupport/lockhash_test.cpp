// The lock password's hash, the legacy plain value, and the back-off after
// wrong passwords.
#include <gtest/gtest.h>

#include <vector>

#include "sys/sy-clock.h"
#include "websupport/ws-lockhash.h"
#include "websupport/ws-lockstate.h"

namespace {

std::vector<int64_t> g_sleeps;
void observe(int64_t us) { g_sleeps.push_back(us / 1000); }

class LockHash : public ::testing::Test {
 protected:
  void SetUp() override {
    LockHashSetLowCost(1);
    LockCheckReset();
  }
  void TearDown() override { LockCheckReset(); }
};

TEST_F(LockHash, HashedAndLegacyValues) {
  std::string hash, again, rehash;
  ASSERT_EQ(MakeLockHash("비밀 pw", &hash), 0);
  ASSERT_EQ(MakeLockHash("비밀 pw", &again), 0);
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
  EXPECT_NE(hash, again);  // salted
  EXPECT_EQ(hash.find("비밀"), std::string::npos);
  struct Case {
    const char* given;
    std::string stored;
    int result;
    bool rehashed;
  } cases[] = {
      {"비밀 pw", hash, 1, false},
      {"비밀 PW", hash, 0, false},
      {"", hash, 0, false},
      {"plain", "plain", 1, true},
      {"plain", "plainer", 0, false},
      {"Plain", "plain", 0, false},
      {"", "", 0, false},
      {"x", "", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckLockPassword(c.given, c.stored.c_str(), &rehash), c.result) << c.given;
    EXPECT_EQ(!rehash.empty(), c.rehashed) << c.given;
    if (c.rehashed) {
      EXPECT_EQ(CheckLockPassword(c.given, rehash.c_str(), nullptr), 1);
    }
  }
  EXPECT_EQ(CheckLockPassword(nullptr, "x", nullptr), -1);
}

TEST_F(LockHash, WrongPasswordsInARowWaitLongerAndLonger) {
  SyClockSpeedScope fast(100000);
  g_sleeps.clear();
  sy_clock_set_sleep_observer(observe);
  for (int i = 0; i < 12; i++) CheckLockPassword("wrong", "right", nullptr);
  EXPECT_EQ(g_sleeps, (std::vector<int64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
  // The right password pays the wait too (a guesser learns nothing from
  // it), and ends the run; the next wrong ones are free again.
  g_sleeps.clear();
  EXPECT_EQ(CheckLockPassword("right", "right", nullptr), 1);
  EXPECT_EQ(g_sleeps, std::vector<int64_t>{30000});
  g_sleeps.clear();
  EXPECT_EQ(LockCheckDelayMs(), 0);
  for (int i = 0; i < LOCK_FREE_ATTEMPTS; i++) CheckLockPassword("wrong", "right", nullptr);
  sy_clock_set_sleep_observer(nullptr);
  EXPECT_TRUE(g_sleeps.empty());
  EXPECT_EQ(LockCheckDelayMs(), 1000);
}

TEST(LockState, StateWordAtOffsetsSevenAndEight) {
  EXPECT_EQ(LockStateIsOn("1234567ON1234567"), 1);
  EXPECT_EQ(LockStateIsOn("ON34567OF1234567"), 0);
  EXPECT_EQ(LockStateIsOn("1234567O"), 0);
  EXPECT_EQ(LockStateIsOn(nullptr), 0);
}

}  // namespace
