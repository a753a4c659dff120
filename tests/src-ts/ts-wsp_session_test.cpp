/*
 * Tests the pool of session handles: issuing and freeing them, refusing stale ones, and routing
 * each session's messages to a buffer. A handle packs a generation in the high 16 bits and a slot
 * number in the low 16, so a reused slot yields a different handle. The pool belongs to the
 * current workspace, which the tests share, so hnd_manager_init must come before the first handle
 * and hnd_manager_free ends each use.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include <set>
#include <thread>
#include <vector>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-log_capture.h"

namespace {

class SessionPool : public ::testing::Test {
 protected:
  // Four slots, numbered 0 to 3. Generations must restart at 1 here, because the tests below
  // expect exact handle values.
  void SetUp() override { ASSERT_EQ(hnd_manager_init(msg_, 4, HND_DEFAULT_RETRY_TIME), 0) << msg_; }
  void TearDown() override { hnd_manager_free(); }
  char msg_[SY_MSG_SIZE] = {};
};

TEST_F(SessionPool, HandlesCarryFreshGenerationsAndLowestFreeSlot) {
  int a, b;
  ASSERT_EQ(new_session_handle(msg_, &a), 0);
  ASSERT_EQ(new_session_handle(msg_, &b), 0);
  // Generations count across the whole pool, not per slot: the second handle has generation 2
  // although slot 1 was never used before.
  EXPECT_EQ(a, 1 << 16 | 0);
  EXPECT_EQ(b, 2 << 16 | 1);
  ASSERT_EQ(hnd_free_session(msg_, a), 0);
  int c;
  ASSERT_EQ(new_session_handle(msg_, &c), 0);
  EXPECT_EQ(c, 3 << 16 | 0);  // slot 0 again, new generation
  EXPECT_EQ(ts_sys_get_active_session_count(), 2);
}

TEST_F(SessionPool, StaleHandlesAreRefusedAndChangeNothing) {
  int a;
  ASSERT_EQ(new_session_handle(msg_, &a), 0);
  ASSERT_EQ(hnd_free_session(msg_, a), 0);
  int b;
  ASSERT_EQ(new_session_handle(msg_, &b), 0);  // same slot, generation 2

  EXPECT_EQ(hnd_find_session(msg_, a), nullptr);
  // The numbers are the slot, the generation the slot holds now and the one the stale handle
  // carries: slot 0 is at 2, the handle says 1.
  EXPECT_STREQ(msg_, "invalid session handle 0,2,1 (C106).");
  EXPECT_EQ(hnd_free_session(msg_, a), -1);
  EXPECT_STREQ(msg_, "invalid session handle 0,2,1 (C103).");
  EXPECT_EQ(ts_sys_get_active_session_count(), 1);
  EXPECT_NE(hnd_find_session(msg_, b), nullptr);
  // A second free of a released handle must not drive the count negative.
  ASSERT_EQ(hnd_free_session(msg_, b), 0);
  EXPECT_EQ(hnd_free_session(msg_, b), -1);
  EXPECT_EQ(ts_sys_get_active_session_count(), 0);
  // A slot outside the pool.
  EXPECT_EQ(hnd_find_session(msg_, 1 << 16 | 9), nullptr);
  EXPECT_EQ(hnd_session_record(9), nullptr);
}

TEST_F(SessionPool, MessageBufferFollowsTheSessionAndNeverDangles) {
  int h;
  ASSERT_EQ(new_session_handle(msg_, &h), 0);
  char* def = static_cast<C_WORKSPACE*>(ts_sys_get_workspace())->default_message;
  EXPECT_EQ(session_message_buffer(h), def);
  char mine[SY_MSG_SIZE];
  session_set_message_buffer(h, mine);
  EXPECT_EQ(session_message_buffer(h), mine);
  // The mask leaves slot 0 with generation 0, and the lookup still finds the session's buffer.
  EXPECT_EQ(session_message_buffer(h & 0xFFFF), mine);  // by session number
  session_set_message_buffer(h, nullptr);
  EXPECT_EQ(session_message_buffer(h), def);
  // Numbers outside the pool land in the default buffer rather than reading
  // past the slot array.
  EXPECT_EQ(session_message_buffer(0xFFFF), def);
  session_set_message_buffer(77, mine);
  EXPECT_EQ(hnd_table_session_no(h), 0);
  EXPECT_EQ(hnd_table_session_no(77), -1);
  // A freed session forgets the caller's buffer.
  session_set_message_buffer(h, mine);
  ASSERT_EQ(hnd_free_session(msg_, h), 0);
  EXPECT_EQ(session_message_buffer(h), def);
}

TEST_F(SessionPool, GenerationsWrapPastNeverIssuedValues) {
  int h = 0;
  // Each round frees its handle, so four slots suffice while the generation climbs to 65534. The
  // next is 1: neither 65535 nor 0 is issued.
  for (int i = 0; i < 65534; i++) {
    ASSERT_EQ(new_session_handle(msg_, &h), 0);
    ASSERT_EQ(hnd_free_session(msg_, h), 0);
  }
  // Without the unsigned cast, a generation from 32768 up would make the handle negative and the
  // shift would carry the sign down.
  EXPECT_EQ((unsigned)h >> 16, 65534u);
  ASSERT_EQ(new_session_handle(msg_, &h), 0);
  EXPECT_EQ((unsigned)h >> 16, 1u);
}

TEST_F(SessionPool, TempSessionBindsCallersBufferAndFreesItself) {
  {
    // Declared before the session, the buffer outlives it when the block ends.
    char mine[SY_MSG_SIZE] = {};
    WspTempSession s(mine);
    ASSERT_EQ(s.status(), 0);
    EXPECT_EQ(session_message_buffer(s.handle()), mine);
    EXPECT_EQ(ts_sys_get_active_session_count(), 1);
  }
  EXPECT_EQ(ts_sys_get_active_session_count(), 0);
}

TEST_F(SessionPool, ConcurrentCreateAndFreeKeepTheCount) {
  std::vector<std::thread> ts;
  // Four threads holding at most one handle each fit the four slots.
  for (int t = 0; t < 4; t++)
    ts.emplace_back([] {
      char m[SY_MSG_SIZE];
      for (int i = 0; i < 2000; i++) {
        int h;
        if (new_session_handle(m, &h) == 0) {
          ASSERT_NE(hnd_find_session(m, h), nullptr);
          ASSERT_EQ(hnd_free_session(m, h), 0);
        }
      }
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(ts_sys_get_active_session_count(), 0);
}

TEST(Workspace, SecondWorkspaceIsSeparateUntilReset) {
  C_WORKSPACE* first = wsp_current();
  static C_WORKSPACE other;
  ts_sys_set_workspace(&other);
  EXPECT_EQ(wsp_current(), &other);
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(hnd_manager_init(msg, 1, 0), 0);
  int h;
  ASSERT_EQ(new_session_handle(msg, &h), 0);
  EXPECT_EQ(session_message_buffer(h), other.default_message);
  // Must run before the switch back, as it frees the pool of whichever workspace is current.
  hnd_manager_free();
  ts_sys_set_workspace(first);
  EXPECT_EQ(ts_sys_get_workspace(), first);
}

}  // namespace

namespace {

TEST(SessionPoolLog, CreationIsLogged) {
  LogCapture log("wsp-log");
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(hnd_manager_init(msg, 1, 0), 0);
  ASSERT_EQ(hnd_manager_init(msg, 16, 0), 0);
  hnd_manager_free();
  const std::string text = log.text();
  // One handle takes the singular, sixteen the plural.
  EXPECT_NE(text.find(" 1 session handle created.\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" 16 session handles created.\n"), std::string::npos) << text;
}

}  // namespace
