// Sessions of one local link on several threads (this program runs in the
// ThreadSanitizer stage): threads with their own sessions insert into one
// table together; a connect beyond the session handles fails after the
// retry time; a handle whose slot was released answers the manager's
// message.
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "client/api/vrxc-records.h"
#include "client/hwzm.h"
#include "client/local/vrxc-local.h"
#include "sys/sy-clock.h"
#include "tests/hwzm-api/hwzm_fixture.h"

namespace {

class Sessions : public LocalLink {
 protected:
  void SetUp() override {
    LocalLink::SetUp();
    if (HasFatalFailure()) return;
    make_table("DOC", {{"KEY", "STRING PRIMARY"}, {"BODY", "TEXT"}}, {"BODY"});
  }
};

TEST_F(Sessions, ThreadsWithTheirOwnSessionsInsertIntoOneTable) {
  constexpr int kThreads = 8, kEach = 10;
  std::atomic<int> failures{0};
  // Every thread has inserted before any closes: the kernel's release of a
  // table's storage file races with another handle's insert on it (a
  // report of its own), which is not what this test is about.
  std::latch inserted(kThreads);
  std::vector<std::thread> threads;
  for (int n = 0; n < kThreads; n++)
    threads.emplace_back([&, n] {
      char err[VRXC_ERROR_BUFFER_SIZE] = "", msg[VRXC_ERROR_BUFFER_SIZE] = "";
      T_VRXC_SESSION* s = nullptr;
      T_VRXC_VOLUME* v = nullptr;
      T_VRXC_TABLE* t = nullptr;
      if (VRXC_Connect(err, link_, &s) != 0 || VRXC_BindMessage(s, msg) != 1 ||
          VRXC_OpenVolume(s, "DOCS", 3, &v) != 0 || VRXC_OpenTable(v, "DOC", &t) != 0) {
        failures++;
        inserted.count_down();
        return;
      }
      for (int i = 0; i < kEach; i++) {
        std::string key = std::to_string(n) + "/" + std::to_string(i), body = "word" + std::to_string(i);
        char* values[] = {key.data(), body.data()};
        int lengths[] = {(int)key.size(), (int)body.size()};
        if (VRXC_Insert(t, values, lengths, 1, 1) != 0) failures++;
      }
      inserted.arrive_and_wait();
      if (VRXC_CloseTable(t) != 0 || VRXC_CloseVolume(v) != 0 || VRXC_Disconnect(s) != 0) failures++;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  open("DOC");
  int count = -1;
  ASSERT_EQ(VRXC_GetRecordCount(table_, &count), 0) << msg_;
  EXPECT_EQ(count, kThreads * kEach);
}

TEST_F(Sessions, AConnectBeyondTheSessionHandlesFailsAfterTheRetryTime) {
  SyClockSpeedScope fast(100);
  std::vector<T_VRXC_SESSION*> open_sessions;
  for (;;) {
    T_VRXC_SESSION* s = nullptr;
    int64_t began = sy_clock_ms();
    int rc = VRXC_Connect(err_, link_, &s);
    if (rc != 0) {
      EXPECT_EQ(rc, -1);
      EXPECT_STREQ(err_, "cannot create a session handle.");
      EXPECT_GE(sy_clock_ms() - began, 200);
      EXPECT_EQ(s, nullptr);
      break;
    }
    open_sessions.push_back(s);
    ASSERT_LT(open_sessions.size(), 1000u);
  }
  // The kernel's desktop profile sets 30 session handles.
  EXPECT_EQ(open_sessions.size(), 30u);
  EXPECT_NE(log_text().find("VRXC_Connect() cannot create a session handle."), std::string::npos);
  for (T_VRXC_SESSION* s : open_sessions) EXPECT_EQ(VRXC_Disconnect(s), 0);
  T_VRXC_SESSION* s = nullptr;
  ASSERT_EQ(VRXC_Connect(err_, link_, &s), 0) << err_;
  EXPECT_EQ(VRXC_Disconnect(s), 0);
}

TEST_F(Sessions, AReleasedTableHandleAnswersTheManagersMessage) {
  open("DOC");
  char scratch[VRXC_ERROR_BUFFER_SIZE];
  ASSERT_EQ(vrxc_local_close_table(scratch, table_->handle), 0) << scratch;
  int count = -1;
  EXPECT_EQ(VRXC_GetRecordCount(table_, &count), -1);
  EXPECT_STREQ(msg_, "connection time out (C108).");
  EXPECT_EQ(count, -1);
  // The record still goes with its close.
  int live = vrxc_live_record_count();
  EXPECT_EQ(VRXC_CloseTable(table_), -1);
  table_ = nullptr;
  EXPECT_EQ(vrxc_live_record_count(), live - 1);
}

}  // namespace
