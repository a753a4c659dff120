#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "sys/sy-sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

TEST(SySemaphore, BinaryAndReleasableByAnyThread) {
  SyClockSpeedScope fast(1000);
  char msg[SY_MSG_SIZE];
  C_SEMAPHORE semaphore;
  ASSERT_EQ(sy_semaphore_create(msg, &semaphore), 0);
  ASSERT_NE(semaphore.handle, nullptr);

  // A second release of an available semaphore must not let two takers in.
  sy_semaphore_release(&semaphore);
  EXPECT_EQ(sy_semaphore_wait(&semaphore), 0);
  EXPECT_EQ(sy_semaphore_wait_100ms(&semaphore), -1);

  // Taken here, released by another thread, which wakes the waiter.
  std::thread releaser([&] {
    sy_sleep_ms(50);
    sy_semaphore_release(&semaphore);
  });
  EXPECT_EQ(sy_semaphore_wait(&semaphore), 0);
  releaser.join();
  sy_semaphore_release(&semaphore);
  EXPECT_EQ(sy_semaphore_wait_100ms(&semaphore), 0);

  EXPECT_EQ(sy_semaphore_close(&semaphore), 0);
  EXPECT_EQ(semaphore.handle, nullptr);
  EXPECT_EQ(sy_semaphore_close(&semaphore), 0);
  EXPECT_EQ(sy_semaphore_wait(&semaphore), -1);
  EXPECT_EQ(sy_semaphore_wait_100ms(&semaphore), -1);
  sy_semaphore_release(&semaphore);
}

TEST(SySemaphore, TimedWaitOnAHeldSemaphoreGivesUpAfter100ClockMs) {
  SyClockSpeedScope fast(2);
  char msg[SY_MSG_SIZE];
  C_SEMAPHORE semaphore;
  ASSERT_EQ(sy_semaphore_create(msg, &semaphore), 0);
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    sy_semaphore_wait(&semaphore);
    held.store(true);
    while (!done.load()) sy_sleep_ms(5);
    sy_semaphore_release(&semaphore);
  });
  while (!held.load()) std::this_thread::yield();
  int64_t start = sy_clock_ms();
  EXPECT_EQ(sy_semaphore_wait_100ms(&semaphore), -1);
  int64_t waited = sy_clock_ms() - start;
  done.store(true);
  holder.join();
  EXPECT_GE(waited, 100);
  EXPECT_LT(waited, 250);
  sy_semaphore_close(&semaphore);
}

// Each post must be taken by exactly one consume, in step: after consume i
// the poster has written value i, or at most already value i + 1 for its
// next post, and it never gets two posts ahead.
TEST(SySignal, PostAndConsumeReturnTogether) {
  SyClockSpeedScope fast(1000);
  char msg[SY_MSG_SIZE];
  C_SIGNAL signal;
  ASSERT_EQ(sy_signal_init(msg, &signal), 0);
  const int kRounds = 40;
  std::atomic<int> written{0}, consumed{0};
  std::atomic<int> max_lead{0};
  std::thread poster([&] {
    for (int i = 1; i <= kRounds; ++i) {
      written.store(i);
      sy_signal_post(&signal);
      int lead = written.load() - consumed.load();
      if (lead > max_lead.load()) max_lead.store(lead);
    }
  });
  std::vector<int> seen;
  for (int i = 1; i <= kRounds; ++i) {
    sy_signal_consume(&signal);
    seen.push_back(written.load());
    consumed.store(i);
  }
  poster.join();
  for (int i = 0; i < kRounds; ++i) {
    EXPECT_GE(seen[i], i + 1) << "round " << i;
    EXPECT_LE(seen[i], i + 2) << "round " << i;
  }
  EXPECT_LE(max_lead.load(), 1);
  EXPECT_EQ(signal.posts, 0);
  // The semaphore is left available for the next rendezvous.
  EXPECT_EQ(sy_semaphore_wait_100ms(&signal.semaphore), 0);
  sy_semaphore_release(&signal.semaphore);
  EXPECT_EQ(sy_signal_finalize(&signal), 0);
  EXPECT_EQ(signal.semaphore.handle, nullptr);
}

TEST(SySignal, WaitPostedSleepsGrowByTenUpToAHundred) {
  const int64_t expected[] = {20, 30, 40, 50, 60, 70, 80, 90, 100, 100, 100};
  for (int pass = 1; pass <= 11; ++pass) EXPECT_EQ(sy_signal_poll_sleep_ms(pass), expected[pass - 1]) << pass;
  EXPECT_EQ(sy_signal_poll_sleep_ms(1000000), 100);
}

// A post 250 ms after the wait began is seen at the end of the sleeps of
// 20, 30, 40, 50, 60 and 70 ms: 270 ms in all. A loaded machine only makes
// the sleeps longer, so the bound above leaves room for that.
TEST(SySignal, WaitPostedSeesALatePostAfterItsSleeps) {
  SyClockSpeedScope fast(2);
  char msg[SY_MSG_SIZE];
  C_SIGNAL signal;
  ASSERT_EQ(sy_signal_init(msg, &signal), 0);
  int64_t start = sy_clock_ms();
  std::thread poster([&] {
    while (sy_clock_ms() - start < 250) sy_sleep_ms(1);
    sy_signal_post(&signal);
  });
  sy_signal_wait_posted(&signal);
  int64_t waited = sy_clock_ms() - start;
  sy_signal_consume(&signal);
  poster.join();
  // Not before the post; how soon after it depends on the machine's load,
  // so no upper bound (a wait that missed the post would not return).
  EXPECT_GE(waited, 250);
  sy_signal_finalize(&signal);
}

TEST(SyBarrier, RefusesAnEmptyWorkerSet) {
  char msg[SY_MSG_SIZE] = "";
  C_TASK_BARRIER barrier;
  EXPECT_EQ(sy_barrier_init(msg, &barrier, 0), -1);
  EXPECT_STREQ(msg, "invalid worker count 0 of a task barrier.");
  EXPECT_EQ(barrier.workers, nullptr);
}

// Three workers through three cycles: the master's start signal returns only
// after the third arrival, and the master's reset sees every share done.
TEST(SyBarrier, MasterStartsOnlyAfterTheLastArrival) {
  SyClockSpeedScope fast(1000);
  char msg[SY_MSG_SIZE];
  C_TASK_BARRIER barrier;
  const int kWorkers = 3, kCycles = 3;
  ASSERT_EQ(sy_barrier_init(msg, &barrier, kWorkers), 0);
  ASSERT_EQ(barrier.worker_count, kWorkers);
  std::atomic<int> arriving{0}, shares{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int cycle = 0; cycle < kCycles; ++cycle) {
        sy_barrier_worker_signal_wait(&barrier, w);
        sy_sleep_ms(100 * (w + 1));  // the last worker arrives well after the others
        arriving.fetch_add(1);
        sy_barrier_worker_arrive(&barrier, w);
        shares.fetch_add(1);
        sy_barrier_worker_signal(&barrier, w);
      }
    });
  }
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    sy_barrier_wait_workers(&barrier);
    sy_barrier_signal_master(&barrier);
    EXPECT_EQ(arriving.load(), kWorkers * (cycle + 1)) << "cycle " << cycle;
    sy_barrier_wait_workers_reset(&barrier);
    EXPECT_EQ(shares.load(), kWorkers * (cycle + 1)) << "cycle " << cycle;
    EXPECT_EQ(barrier.arrivals, 0);
  }
  for (auto& worker : workers) worker.join();
  EXPECT_EQ(sy_barrier_finalize(&barrier), 0);
  EXPECT_EQ(barrier.workers, nullptr);
}
