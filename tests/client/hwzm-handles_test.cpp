// The client handle manager: handle numbers, stale handles, full tables and
// their waits, reclaim, and threads creating and releasing at once (this
// program runs in the ThreadSanitizer stage).
#include <gtest/gtest.h>
#include <string.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "client/local/vrxc-hm.h"
#include "sys/sy-clock.h"
#include "tests/client/client_kernel_fixture.h"

namespace {

class Handles : public ClientKernel {
 protected:
  // A failed ASSERT leaves only this helper, not the test that called it, so the test body would
  // run on.
  void build(int sessions, int volumes, int tables, int retry, int time_out) {
    ASSERT_EQ(vrxc_hm_initialize(&m_, msg_, sessions, volumes, tables, retry, time_out), 0) << msg_;
  }
  // The manager goes first, because its tables lie in the working memory of the kernel that the
  // base class then finalises.
  void TearDown() override {
    vrxc_hm_reset(&m_);
    ClientKernel::TearDown();
  }
  // ASSERT needs a void function, hence EXPECT here: a failed create is reported and 0 is
  // returned.
  int session() {
    int h = 0;
    EXPECT_EQ(vrxc_hm_create_session_handle(&m_, msg_, &h), 0) << msg_;
    return h;
  }

  T_VRXC_HANDLE_MANAGER m_;
  char msg_[1024] = "";
};

TEST_F(Handles, NumbersCarrySequenceAndSlot) {
  build(16, 32, 64, 200000, 0);
  int a = session(), b = session();
  // A handle is sequence << 16 | slot: 1 << 16 | 0 = 65536 for the first session, 2 << 16 | 1 =
  // 131073 for the second.
  EXPECT_EQ(a, 65536);
  EXPECT_EQ(b, 131073);
  int v = 0, t = 0;
  ASSERT_EQ(vrxc_hm_create_volume_handle(&m_, msg_, b, &v), 0);
  ASSERT_EQ(vrxc_hm_create_table_handle(&m_, msg_, b, v, &t), 0);
  // Slot 0 of the volume table and of the table table, but with sequence 2, the same as that of
  // session b.
  EXPECT_EQ(v, 2 << 16 | 0);
  EXPECT_EQ(t, 2 << 16 | 0);
  T_VRXC_TABLE_ENTRY* e = vrxc_hm_find_table(&m_, msg_, t);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->session, b);
  EXPECT_EQ(e->volume, v);
}

// Each kind: a released handle is refused by find, peek and release at
// once, before any new owner takes its slot, and a slot number beyond the
// table is refused alike.
TEST_F(Handles, StaleHandlesAreRefusedWithTheirMessages) {
  build(4, 4, 4, 200000, 0);
  int s = session();
  int v = 0, t = 0;
  ASSERT_EQ(vrxc_hm_create_volume_handle(&m_, msg_, s, &v), 0);
  ASSERT_EQ(vrxc_hm_create_table_handle(&m_, msg_, s, v, &t), 0);
  // The lambdas turn the three entry types into void*, so that one loop can run the same checks on
  // each kind.
  struct Case {
    const char* kind;
    int handle;
    void* (*find)(T_VRXC_HANDLE_MANAGER*, char*, int);
    void* (*peek)(T_VRXC_HANDLE_MANAGER*, char*, int);
    int (*release)(T_VRXC_HANDLE_MANAGER*, char*, int);
    const char* lookup_text;
    const char* release_text;
  };
  // Table, volume, session: the dependent handles come before their owner, so each is still live
  // when its turn comes and goes stale by its own release.
  const Case cases[] = {
      {"table", t, [](T_VRXC_HANDLE_MANAGER* m, char* e, int h) { return (void*)vrxc_hm_find_table(m, e, h); },
       [](T_VRXC_HANDLE_MANAGER* m, char* e, int h) { return (void*)vrxc_hm_peek_table(m, e, h); },
       vrxc_hm_release_table, "connection time out (C108).", "connection time out (C105)."},
      {"volume", v, [](T_VRXC_HANDLE_MANAGER* m, char* e, int h) { return (void*)vrxc_hm_find_volume(m, e, h); },
       [](T_VRXC_HANDLE_MANAGER* m, char* e, int h) { return (void*)vrxc_hm_peek_volume(m, e, h); },
       vrxc_hm_release_volume, "connection time out (C107).", "connection time out (C104)."},
      {"session", s, [](T_VRXC_HANDLE_MANAGER* m, char* e, int h) { return (void*)vrxc_hm_find_session(m, e, h); },
       [](T_VRXC_HANDLE_MANAGER* m, char* e, int h) { return (void*)vrxc_hm_peek_session(m, e, h); },
       vrxc_hm_release_session, "connection time out (C106).", "connection time out (C103)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_NE(c.find(&m_, msg_, c.handle), nullptr);
    ASSERT_EQ(c.release(&m_, msg_, c.handle), 0);
    // Emptied so that the text compared below must come from this call and not from an earlier
    // one.
    msg_[0] = 0;
    EXPECT_EQ(c.find(&m_, msg_, c.handle), nullptr);
    EXPECT_STREQ(msg_, c.lookup_text);
    msg_[0] = 0;
    EXPECT_EQ(c.peek(&m_, msg_, c.handle), nullptr);
    EXPECT_STREQ(msg_, c.lookup_text);
    EXPECT_EQ(c.release(&m_, msg_, c.handle), -1);
    EXPECT_STREQ(msg_, c.release_text);
    // Keeps the sequence and replaces the slot: 65536 becomes 66535, slot 999 in a table of 4.
    int beyond = (c.handle & ~0xffff) | 999;
    EXPECT_EQ(c.find(&m_, msg_, beyond), nullptr);
    EXPECT_STREQ(msg_, c.lookup_text);
    EXPECT_EQ(c.release(&m_, msg_, beyond), -1);
  }
  // The refused second releases must not have changed the number of free slots.
  EXPECT_EQ(vrxc_hm_count_free_sessions(&m_), 4);
}

TEST_F(Handles, AReusedSlotRefusesTheEarlierOwner) {
  build(2, 4, 4, 200000, 0);
  int a = session();
  ASSERT_EQ(vrxc_hm_release_session(&m_, msg_, a), 0);
  int b = session();
  // The create takes the slot just freed, so only the sequence in the upper half tells the old
  // handle from the new one.
  EXPECT_EQ(b & 0xffff, a & 0xffff);
  EXPECT_NE(b, a);
  EXPECT_EQ(vrxc_hm_find_session(&m_, msg_, a), nullptr);
  EXPECT_STREQ(msg_, "connection time out (C106).");
  EXPECT_EQ(vrxc_hm_release_session(&m_, msg_, a), -1);
  EXPECT_STREQ(msg_, "connection time out (C103).");
  EXPECT_NE(vrxc_hm_find_session(&m_, msg_, b), nullptr);
}

TEST_F(Handles, SequencesWrapTo1AndNeverGive0Or65535) {
  build(1, 1, 1, 200000, 0);
  std::set<int> sequences;
  for (int i = 0; i < 65534; i++) {
    int h = session();
    // From sequence 32768 on the handle is a negative int; the unsigned shift keeps the sequence
    // positive.
    sequences.insert((int)((unsigned)h >> 16));
    ASSERT_EQ(vrxc_hm_release_session(&m_, msg_, h), 0);
  }
  // 65534 different values between 1 and 65534 means that each came exactly once; the next create
  // starts again at 1.
  EXPECT_EQ(sequences.size(), 65534u);
  EXPECT_EQ(*sequences.begin(), 1);
  EXPECT_EQ(*sequences.rbegin(), 65534);
  EXPECT_EQ((unsigned)session() >> 16, 1u);
}

TEST_F(Handles, AFullTableFailsAfterTheRetryTime) {
  // At speed 100 the 200 ms of retry time take about 2 ms of real time.
  SyClockSpeedScope fast(100);
  build(16, 4, 4, 200000, 0);
  for (int i = 0; i < 16; i++) session();
  // A value no create gives, to show that a failed create leaves the output untouched.
  int h = -5;
  int64_t began = sy_clock_ms();
  EXPECT_EQ(vrxc_hm_create_session_handle(&m_, msg_, &h), -1);
  int64_t waited = sy_clock_ms() - began;
  EXPECT_STREQ(msg_, "cannot create a session handle.");
  EXPECT_EQ(h, -5);
  // Two waits of 100 ms between three scans.
  EXPECT_GE(waited, 200);
  EXPECT_LT(waited, 60000);
}

// Without a retry time a create waits, asleep, until a slot is freed; a
// second creator waits behind it on the manager.
TEST_F(Handles, WithoutRetryTimeACreateWaitsForARelease) {
  SyClockSpeedScope fast(100);
  build(2, 4, 4, 0, 0);
  int a = session();
  session();
  std::atomic<int> got{0};
  std::thread waiter([&] {
    char msg[1024] = "";
    int h = 0;
    if (vrxc_hm_create_session_handle(&m_, msg, &h) == 0) got.store(h);
  });
  // Time for the waiter to reach the full table; got still 0 afterwards means that its create has
  // not returned.
  sy_sleep_ms(500);
  EXPECT_EQ(got.load(), 0);
  char msg[1024] = "";
  ASSERT_EQ(vrxc_hm_release_session(&m_, msg, a), 0);
  waiter.join();
  EXPECT_EQ(got.load() & 0xffff, a & 0xffff);
  // The sequence counts creates, not uses of a slot: the first two sessions took 1 and 2, so the
  // waiter gets 3 in the slot of a. A failed create would leave got at 0 and fail here.
  EXPECT_EQ(got.load() >> 16, 3);
}

TEST_F(Handles, ReclaimFreesOnlyAnAgedSessionWithItsHandles) {
  build(2, 4, 4, 100000, 5);
  int a = session(), b = session();
  int v = 0, t = 0;
  ASSERT_EQ(vrxc_hm_create_volume_handle(&m_, msg_, a, &v), 0);
  ASSERT_EQ(vrxc_hm_create_table_handle(&m_, msg_, a, v, &t), 0);
  int h = 0;
  // Nothing has aged: the reclaim finds no idle session.
  EXPECT_EQ(vrxc_hm_create_session_handle(&m_, msg_, &h), -1);
  EXPECT_STREQ(msg_, "cannot create a session handle.");
  // Ageing by 5 reaches the time-out of 5 given to build, so the same create that just failed now
  // gets a slot.
  vrxc_hm_age(&m_, 5);
  ASSERT_EQ(vrxc_hm_create_session_handle(&m_, msg_, &h), 0) << msg_;
  EXPECT_EQ(h & 0xffff, a & 0xffff);
  EXPECT_EQ(vrxc_hm_find_session(&m_, msg_, a), nullptr);
  EXPECT_EQ(vrxc_hm_find_volume(&m_, msg_, v), nullptr);
  EXPECT_EQ(vrxc_hm_find_table(&m_, msg_, t), nullptr);
  // One slot was needed, so one session is given up: b keeps its handle although it has not been
  // used since the ageing.
  EXPECT_NE(vrxc_hm_find_session(&m_, msg_, b), nullptr);
}

TEST_F(Handles, SizesAreBoundedToTheHandleSlotBits) {
  EXPECT_EQ(vrxc_hm_initialize(&m_, msg_, 0, 4, 4, 0, 0), -1);
  EXPECT_STREQ(msg_, "invalid handle table size 0.");
  // The slot has only the low 16 bits of a handle, so 70000 is cut to the maximum rather than
  // refused, unlike 0. The manager can be initialised after the refused attempt.
  build(70000, 1, 1, 0, 0);
  EXPECT_EQ(vrxc_hm_count_free_sessions(&m_), VRXC_HM_MAX_SLOTS);
}

TEST_F(Handles, ThreadsCreateFindAndReleaseTogether) {
  // Eight threads hold at most one handle of each kind at a time, 8 of 16 sessions, so no create
  // should find its table full.
  build(16, 32, 64, 200000, 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int n = 0; n < 8; n++)
    threads.emplace_back([&] {
      // Each thread has its own message buffer, since the calls write their error texts into it.
      char msg[1024] = "";
      for (int i = 0; i < 200; i++) {
        int s = 0, v = 0, t = 0;
        if (vrxc_hm_create_session_handle(&m_, msg, &s) < 0 || vrxc_hm_create_volume_handle(&m_, msg, s, &v) < 0 ||
            vrxc_hm_create_table_handle(&m_, msg, s, v, &t) < 0) {
          failures++;
          continue;
        }
        T_VRXC_TABLE_ENTRY* e = vrxc_hm_find_table(&m_, msg, t);
        // The handle t is known to this thread alone until its release, so the entry must still
        // name the session and volume it was created with.
        if (e == nullptr || e->session != s || e->volume != v) failures++;
        if (vrxc_hm_release_table(&m_, msg, t) < 0 || vrxc_hm_release_volume(&m_, msg, v) < 0 ||
            vrxc_hm_release_session(&m_, msg, s) < 0)
          failures++;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // After 1600 rounds every session slot is back, so none was lost between the threads.
  EXPECT_EQ(vrxc_hm_count_free_sessions(&m_), 16);
}

}  // namespace
