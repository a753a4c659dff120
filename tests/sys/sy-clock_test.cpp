/*
 * Runs the engine clock at higher speeds and compares it with real time, so that long waits can be
 * tested quickly.
 */
#include "sys/sy-clock.h"

#include <gtest/gtest.h>

#include <chrono>

TEST(SyClock, CompressedSleepStillAdvancesTheScaledClock) {
  SyClockSpeedScope fast(1000);
  auto real_start = std::chrono::steady_clock::now();
  int64_t start = sy_clock_ms();
  sy_sleep_ms(5000);
  int64_t waited = sy_clock_ms() - start;
  auto real_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - real_start).count();
  EXPECT_GE(waited, 5000);
  EXPECT_LT(real_ms, 1000);
}

TEST(SyClock, ChangingTheSpeedNeverRunsTheClockBackwards) {
  int64_t before = sy_clock_us();
  {
    SyClockSpeedScope fast(100000);
    sy_sleep_ms(10);
  }
  EXPECT_GE(sy_clock_us(), before);
  // The scope has ended by here, so the speed must be back at 1.
  EXPECT_EQ(sy_clock_speed(), 1);
  EXPECT_EQ(sy_clock_set_speed(0), 1);  // clamped to 1
  EXPECT_EQ(sy_clock_speed(), 1);
}

TEST(SyClock, RealWaitOfACompressedTimeOut) {
  SyClockSpeedScope fast(100);
  // 5000 ms at speed 100 last 50 ms of real time, which is 50000 us.
  EXPECT_EQ(sy_clock_real_us(5000), 50000);
  EXPECT_EQ(sy_clock_real_us(0), 0);
}
