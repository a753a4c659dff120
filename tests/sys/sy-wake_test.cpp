#include "sys/sy-wake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sys/sy-clock.h"

namespace {

// A bump between the read and the wait is not missed: the wait returns at
// once, without its limit.
TEST(SyWake, AChangeBeforeTheWaitEndsItAtOnce) {
  T_WAKE_WORD word = 0;
  uint32_t seen = sy_wake_read(&word);
  sy_wake_bump(&word);
  int64_t t0 = sy_clock_ms();
  sy_wake_wait(&word, seen, 60 * 1000000LL);  // a minute, if it waited
  EXPECT_LT(sy_clock_ms() - t0, 30000);
}

// A limit is clock time: compressed, a 2 s limit passes quickly, and not
// before 2 s of clock time.
TEST(SyWake, ALimitIsClockTime) {
  SyClockSpeedScope fast(100);
  T_WAKE_WORD word = 0;
  int64_t t0 = sy_clock_ms();
  sy_wake_wait(&word, sy_wake_read(&word), 2000000);
  int64_t took = sy_clock_ms() - t0;
  EXPECT_GE(took, 1900);  // the futex may round a little short
}

// A waiter without limit returns when another thread bumps and wakes.
TEST(SyWake, AWakeEndsAWaitWithoutLimit) {
  T_WAKE_WORD word = 0;
  std::atomic<bool> back{false};
  uint32_t seen = sy_wake_read(&word);
  std::thread t([&] {
    sy_wake_wait(&word, seen, -1);
    back = true;
  });
  sy_sleep_ms(20);
  sy_wake_bump(&word);
  sy_wake_all(&word);
  t.join();
  EXPECT_TRUE(back.load());
}

}  // namespace
