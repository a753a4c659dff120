#include "sys/sy-sync.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(SySpinLock, InitTryAndRelease) {
  T_SPIN_LOCK word = 1;
  EXPECT_EQ(sy_spin_lock_init(&word), 1);
  EXPECT_EQ(sy_spin_lock_init_wait(&word, 5000), 0);
  EXPECT_EQ(sy_spin_lock_init2(&word, 50), 0);
  EXPECT_EQ(sy_spin_lock_is_locked(&word), 0);

  EXPECT_EQ(sy_spin_lock_try(&word), 0);
  EXPECT_EQ(sy_spin_lock_is_locked(&word), 1);
  EXPECT_EQ(sy_spin_lock_try(&word), -1);  // held: at once, no spinning
  sy_spin_lock_unlock(&word);
  EXPECT_EQ(word, 0u);

  sy_spin_lock_lock(&word);
  EXPECT_EQ(word, 1u);
  // No owner: another thread may release it.
  std::thread([&] { sy_spin_lock_unlock(&word); }).join();
  EXPECT_EQ(sy_spin_lock_is_locked(&word), 0);
  EXPECT_EQ(sy_spin_lock_destroy(&word), 0);
}

// Plain fields updated under the lock by several threads must add up, and
// the first member of an object is its lock.
TEST(SySpinLock, GuardsPlainUpdatesUnderContention) {
  struct Guarded {
    T_SPIN_LOCK lock;
    long count;
    long pairs;
  } guarded = {};
  const int kThreads = 6, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        if (t % 2 == 0) {
          sy_spin_lock_lock(&guarded.lock);
          ++guarded.count;
          ++guarded.pairs;
          sy_spin_lock_unlock(&guarded.lock);
        } else {
          sy_obj_lock(&guarded);
          ++guarded.count;
          --guarded.pairs;
          sy_obj_unlock(&guarded);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(guarded.count, (long)kThreads * kRounds);
  EXPECT_EQ(guarded.pairs, 0);
  EXPECT_EQ(sy_spin_lock_is_locked(&guarded.lock), 0);
}
