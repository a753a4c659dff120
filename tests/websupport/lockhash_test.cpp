// The lock password's hash, the legacy plain value, and the back-off after
// wrong passwords.
#include <gtest/gtest.h>

#include <vector>

#include "sys/sy-clock.h"
#include "websupport/ws-lockhash.h"
#include "websupport/ws-lockstate.h"

namespace {

std::vector<int64_t> g_sleeps;
std::string g_right;
void observe(int64_t us) { g_sleeps.push_back(us / 1000); }

class LockHash : public ::testing::Test {
 protected:
  void SetUp() override {
    LockHashSetLowCost(1);
    LockCheckReset();
  }
  void TearDown() override { LockCheckReset(); }
};

TEST_F(LockHash, OnlyAHashTextOpens) {
  std::string hash, again;
  ASSERT_EQ(MakeLockHash("비밀 pw", &hash), 0);
  ASSERT_EQ(MakeLockHash("비밀 pw", &again), 0);
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
  EXPECT_NE(hash, again);  // salted
  EXPECT_EQ(hash.find("비밀"), std::string::npos);
  struct Case {
    const char* given;
    std::string stored;
    int result;
  } cases[] = {
      {"비밀 pw", hash, 1},
      {"비밀 pw", again, 1},
      {"비밀 PW", hash, 0},
      {"", hash, 0},
      // A stored text that is no hash (an older reversible form, or one
      // written by hand) is no password: nothing matches it.
      {"plain", "plain", 0},
      {"", "", 0},
      {"x", "", 0},
      {"$argon2id$", "$argon2id$", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckLockPassword(c.given, c.stored.c_str()), c.result) << c.given;
  EXPECT_EQ(CheckLockPassword(nullptr, "x"), -1);
}

TEST(LockPasswordForm, AsThePagesPostIt) {
  struct Case {
    std::string utf8, form;
  } cases[] = {
      {"abc 1", "abc 1"},
      {"비밀", "\xba\xf1\xb9\xd0"},
      {"똠", "\x8c\x63"},          // CP949 beyond EUC-KR
      {"a\xf0\x9f\x98\x80" "b", "a&#128512;b"},  // no CP949 form
      {"a\xff" "b\xe4", "ab"},        // bytes that start no character
  };
  for (const Case& c : cases) EXPECT_EQ(LockPasswordForm(c.utf8), c.form) << c.utf8;
}

TEST_F(LockHash, WrongPasswordsInARowWaitLongerAndLonger) {
  ASSERT_EQ(MakeLockHash("right", &g_right), 0);
  SyClockSpeedScope fast(100000);
  g_sleeps.clear();
  sy_clock_set_sleep_observer(observe);
  for (int i = 0; i < 12; i++) CheckLockPassword("wrong", g_right.c_str());
  EXPECT_EQ(g_sleeps, (std::vector<int64_t>{1000, 2000, 4000, 8000, 16000, 30000, 30000}));
  // The right password pays the wait too (a guesser learns nothing from
  // it), and ends the run; the next wrong ones are free again.
  g_sleeps.clear();
  EXPECT_EQ(CheckLockPassword("right", g_right.c_str()), 1);
  EXPECT_EQ(g_sleeps, std::vector<int64_t>{30000});
  g_sleeps.clear();
  EXPECT_EQ(LockCheckDelayMs(), 0);
  for (int i = 0; i < LOCK_FREE_ATTEMPTS; i++) CheckLockPassword("wrong", g_right.c_str());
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
