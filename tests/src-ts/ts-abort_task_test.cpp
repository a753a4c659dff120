/*
 * Tests the path of a task abort from request to stop. A request through ts_abort_task raises a
 * pending flag and marks the sessions whose link_id equals the task id. A session's own poll,
 * task_abort_check_session, then returns -1 if it finds a mark. Flag and marks are shared state,
 * so each test starts from fresh sessions, two linked to task 7 and one to task 8.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "src-ts/ts-abort.h"
#include "src-ts/ts-wsp.h"
#include "sys/sy-clock.h"

namespace {

class TaskAbort : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(hnd_manager_init_pools(msg_, 2, 8, 2, HND_DEFAULT_RETRY_TIME), 0) << msg_;
    for (int i = 0; i < 3; i++) ASSERT_EQ(new_session_handle(msg_, &s_[i]), 0) << msg_;
    link(s_[0], 7);
    link(s_[1], 7);
    link(s_[2], 8);
  }
  void TearDown() override {
    // Clearing also takes marks off sessions, so it comes before the handles are freed.
    task_abort_clear(7);
    task_abort_clear(8);
    task_abort_clear(99);
    hnd_manager_free();
  }
  void link(int session, int id) { hnd_find_session(msg_, session)->link_id = id; }
  int marked(int session) { return hnd_find_session(msg_, session)->aborted.load(); }

  char msg_[SY_MSG_SIZE] = {};
  int s_[3] = {};
};

TEST_F(TaskAbort, MarksReachOnlyTheSessionsOfTheTask) {
  ASSERT_EQ(ts_abort_task(msg_, 7, 0), 0);
  EXPECT_EQ(task_abort_pending(), 1);
  EXPECT_EQ(marked(s_[0]), 1);
  EXPECT_EQ(marked(s_[1]), 1);
  EXPECT_EQ(marked(s_[2]), 0);
  EXPECT_EQ(task_abort_check_session(msg_, s_[2]), 0);
  EXPECT_EQ(task_abort_check_session(msg_, s_[0]), -1);
  EXPECT_STREQ(msg_, "aborted by the user.");
  // The first poll that sees the mark clears the whole task's.
  EXPECT_EQ(marked(s_[1]), 0);
  EXPECT_EQ(task_abort_pending(), 0);
  EXPECT_EQ(task_abort_check_session(msg_, s_[1]), 0);
}

TEST_F(TaskAbort, ClearingOneTaskKeepsTheFlagForAnother) {
  ASSERT_EQ(ts_abort_task(nullptr, 7, 0), 0);
  ASSERT_EQ(ts_abort_task(nullptr, 8, 0), 0);
  // A third argument of 1 withdraws the request that 0 made.
  ASSERT_EQ(ts_abort_task(nullptr, 7, 1), 0);
  EXPECT_EQ(marked(s_[0]), 0);
  EXPECT_EQ(marked(s_[2]), 1);
  EXPECT_EQ(task_abort_pending(), 1);
  ASSERT_EQ(ts_abort_task(nullptr, 8, 1), 0);
  EXPECT_EQ(task_abort_pending(), 0);
}

TEST_F(TaskAbort, ATaskNoSessionCarriesRaisesTheFlagUntilTheNextPoll) {
  ASSERT_EQ(ts_abort_task(msg_, 99, 0), 0);
  EXPECT_EQ(task_abort_pending(), 1);
  // This session has no mark, so the poll returns 0, yet it still lowers the flag.
  EXPECT_EQ(task_abort_check_session(msg_, s_[0]), 0);
  EXPECT_EQ(task_abort_pending(), 0);
}

TEST_F(TaskAbort, SessionsWithoutALinkIdAreNeverMarked) {
  link(s_[0], -1);
  ts_abort_task(msg_, -1, 0);
  EXPECT_EQ(marked(s_[0]), 0);
  EXPECT_EQ(task_abort_check_session(msg_, s_[0]), 0);
}

TEST_F(TaskAbort, AStaleSessionIsRefused) {
  int stale = s_[2];
  ASSERT_EQ(hnd_free_session(msg_, stale), 0);
  EXPECT_EQ(task_abort_check_session(msg_, stale), -1);
  EXPECT_NE(strstr(msg_, "(C106)."), nullptr) << msg_;
}

TEST_F(TaskAbort, ARunningLoopStopsWhenItsTaskIsAborted) {
  // 1 while running, -1 once aborted, 0 if the ten seconds run out, so a lost abort fails instead
  // of hanging.
  std::atomic<int> result{1};
  std::atomic<bool> started{false};
  std::thread worker([&] {
    // The worker has its own buffer because the main thread passes msg_ meanwhile.
    char msg[SY_MSG_SIZE] = {};
    started = true;
    int64_t until = sy_clock_ms() + 10000;
    while (sy_clock_ms() < until) {
      if (task_abort_pending() && task_abort_check_session(msg, s_[0]) < 0) {
        result = -1;
        return;
      }
      sy_sleep_ms(1);
    }
    result = 0;
  });
  while (!started) sy_sleep_ms(1);
  // Task 8 raises the flag too, so the worker does poll, but its session is unmarked.
  ts_abort_task(msg_, 8, 0);  // another task: the loop goes on
  sy_sleep_ms(5);
  EXPECT_EQ(result.load(), 1);
  ts_abort_task(msg_, 7, 0);
  worker.join();
  EXPECT_EQ(result.load(), -1);
}

}  // namespace
