#include "sys/sy-sock-throttle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sys/sy-clock.h"

namespace {

const int64_t kMiB4 = SY_THROTTLE_CHECK_BYTES;

// Clock milliseconds that accounting `pieces` pieces of `bytes` takes.
int64_t clock_ms_of(C_RATE_THROTTLE* t, int pieces, int64_t bytes, int64_t work_ms = 0) {
  int64_t start = sy_clock_ms();
  for (int k = 0; k < pieces; k++) {
    if (work_ms > 0) sy_sleep_ms(work_ms);
    sy_throttle_account(t, bytes);
  }
  return sy_clock_ms() - start;
}

}  // namespace

TEST(SyThrottle, RateSelectsKind) {
  struct Case {
    int rate;
    int bits_per_second;
    int pause_factor;
  } cases[] = {{0, 0, 0}, {-5, 0, 0}, {1, 0, 1}, {99, 0, 99}, {100, 100, 0}, {8000000, 8000000, 0}};
  for (const Case& c : cases) {
    C_RATE_THROTTLE t;
    sy_throttle_init(&t, c.rate, 4096);
    EXPECT_EQ(t.bits_per_second, c.bits_per_second) << c.rate;
    EXPECT_EQ(t.pause_factor, c.pause_factor) << c.rate;
    EXPECT_EQ(t.check_interval, 4096);
    EXPECT_EQ(t.total_bytes, 0.0);
  }
}

TEST(SyThrottle, OffAndBelowTheCheckIntervalNeverSleep) {
  SyClockSpeedScope fast(1000);
  C_RATE_THROTTLE off;
  sy_throttle_init(&off, 0, kMiB4);
  EXPECT_LT(clock_ms_of(&off, 100, kMiB4), 2000);

  C_RATE_THROTTLE slow;
  sy_throttle_init(&slow, 8000, kMiB4);  // would rest for an hour at a check
  EXPECT_LT(clock_ms_of(&slow, 1, kMiB4 - 1), 2000);
  EXPECT_EQ(slow.since_check, kMiB4 - 1);
}

// 8 000 000 bits per second is 1 000 000 bytes per second, so every 4 MiB
// the transfer rests until 4.19 s per 4 MiB have gone by since the start.
// Three checks in a row must take 3 x 4.19 s in all: a throttle that
// measured its rests on another clock than it sleeps on would rest 4.19,
// 8.39 and 12.58 s.
TEST(SyThrottle, BitRateHoldsTheWholeTransferToTheRate) {
  SyClockSpeedScope fast(10);  // mildly: the bound below must hold on a busy machine
  C_RATE_THROTTLE t;
  sy_throttle_init(&t, 8000000, kMiB4);
  int64_t took = clock_ms_of(&t, 3, kMiB4);
  EXPECT_GE(took, 3 * 4194 - 5);
  EXPECT_LT(took, 18000);
  EXPECT_EQ(t.since_check, 0);
  EXPECT_EQ(t.total_bytes, 3.0 * (double)kMiB4);
}

// The sleeps asked for on the test's own thread (the observer sees every
// thread's), in clock microseconds: a rest is judged by them, not by the
// time they took, which a loaded machine stretches.
namespace {
std::atomic<int64_t> asked_us{0};
std::atomic<std::thread::id> counted_thread;
void count_sleep(int64_t us) {
  if (std::this_thread::get_id() == counted_thread) asked_us += us;
}
void count_sleeps_here() {
  asked_us = 0;
  counted_thread = std::this_thread::get_id();
  sy_clock_set_sleep_observer(count_sleep);
}
}  // namespace

// Two checks, each after a piece of work: the transfer takes factor times
// its working time, the rest never counted as work. A late wake-up of the
// work's sleep is working time, rested over again factor - 1 times, and a
// late rest shortens the next: the rests are judged against the working
// time measured, not by elapsed time alone.
TEST(SyThrottle, PauseFactorStretchesWorkingTime) {
  SyClockSpeedScope fast(100);
  constexpr int kPieces = 2;
  struct Case {
    int factor;
    int64_t work_ms;
  } cases[] = {{1, 1000}, {2, 1000}, {3, 500}};
  for (const Case& c : cases) {
    // Timed from before the throttle starts its own clock, so that the
    // whole holds every working and resting millisecond it counts.
    const int64_t start = sy_clock_ms();
    C_RATE_THROTTLE t;
    sy_throttle_init(&t, c.factor, kMiB4);
    count_sleeps_here();
    clock_ms_of(&t, kPieces, kMiB4, c.work_ms);
    const int64_t took = sy_clock_ms() - start;
    sy_clock_set_sleep_observer(nullptr);
    const int64_t working_ms = (int64_t)(t.working_seconds * 1000.0 + 0.5);
    const int64_t rest_ms = (asked_us.load() - kPieces * c.work_ms * 1000) / 1000;
    EXPECT_GE(working_ms, kPieces * c.work_ms) << c.factor;
    EXPECT_GE(took, c.factor * working_ms - kPieces) << c.factor;
    EXPECT_LE(rest_ms, (c.factor - 1) * working_ms + kPieces) << c.factor;
    // Sleeping is not working: the work and the rests add up to no more
    // than the whole, as they would not if a rest were counted as work.
    EXPECT_LE(working_ms + rest_ms, took + kPieces) << c.factor;
  }
}

// The cap, too, is read off the sleeps asked for.
TEST(SyThrottle, ARestIsCappedAtOneHundredSeconds) {
  SyClockSpeedScope fast(1000);
  count_sleeps_here();
  C_RATE_THROTTLE t;
  sy_throttle_init(&t, 100, kMiB4);  // 12.5 bytes per second: days ahead
  int64_t took = clock_ms_of(&t, 1, kMiB4);
  sy_clock_set_sleep_observer(nullptr);
  EXPECT_GE(took, SY_THROTTLE_MAX_PAUSE_MS);
  EXPECT_GE(asked_us.load(), SY_THROTTLE_MAX_PAUSE_MS * 1000 - 1000);
  EXPECT_LE(asked_us.load(), SY_THROTTLE_MAX_PAUSE_MS * 1000 + 1000);
}
