/*
 * Checks that the slot pool hands out each index to one holder at a time, lowest free first, and
 * blocks callers when none is left. The tests go from single-threaded order, through contention by
 * more threads than slots, to one waiter on a pool of one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "src-ts/ts-probe-slot.h"
#include "sys/sy-clock.h"

namespace {

TEST(SlotPool, CountsAreCappedAt16AndAtLeast1) {
  struct {
    int given, offered;
  } cases[] = {{1, 1}, {8, 8}, {16, 16}, {40, 16}, {0, 1}, {-3, 1}};
  for (auto& c : cases) {
    C_SLOT_POOL p;
    slot_pool_init(&p, c.given);
    EXPECT_EQ(slot_pool_count(&p), c.offered) << c.given;
    // Nothing is released while this fills, so each call must return the next higher index.
    std::vector<int> got;
    for (int i = 0; i < c.offered; i++) {
      int k = -1;
      slot_pool_acquire(&p, &k);
      got.push_back(k);
    }
    for (int i = 0; i < c.offered; i++) EXPECT_EQ(got[i], i) << "lowest free index first";
    slot_pool_release(&p, 0);
    int k = -1;
    slot_pool_acquire(&p, &k);
    EXPECT_EQ(k, 0);
    slot_pool_destroy(&p);
  }
}

TEST(SlotPool, TwentyThreadsNeverHoldMoreThanSixteenIndexes) {
  C_SLOT_POOL p;
  slot_pool_init(&p, 16);
  std::atomic<int> inside{0}, most{0}, clashes{0};
  std::atomic<int> holder[SLOT_POOL_MAX] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < 20; t++)
    threads.emplace_back([&] {
      for (int round = 0; round < 50; round++) {
        int k = -1;
        slot_pool_acquire(&p, &k);
        // fetch_add returns the previous number of holders; anything but 0 means two threads share
        // index k.
        if (holder[k].fetch_add(1) != 0) clashes++;
        int n = ++inside;
        // Raises the recorded maximum to n. A failed exchange reloads m, so the loop also ends
        // when another thread has stored a larger value.
        for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
        }
        std::this_thread::yield();
        --inside;
        holder[k].fetch_sub(1);
        slot_pool_release(&p, k);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_LE(most.load(), 16);
  EXPECT_EQ(clashes.load(), 0);
  slot_pool_destroy(&p);
}

TEST(SlotPool, ASecondCallerWaitsForTheOnlyIndex) {
  C_SLOT_POOL p;
  slot_pool_init(&p, 1);
  int k = -1;
  slot_pool_acquire(&p, &k);
  std::atomic<bool> got{false};
  std::thread other([&] {
    int j = -1;
    slot_pool_acquire(&p, &j);
    got = true;
    slot_pool_release(&p, j);
  });
  sy_sleep_ms(20);
  EXPECT_FALSE(got.load());
  // Must come before the join, since the other thread cannot finish until the index is free.
  slot_pool_release(&p, k);
  other.join();
  EXPECT_TRUE(got.load());
  slot_pool_destroy(&p);
}

}  // namespace
