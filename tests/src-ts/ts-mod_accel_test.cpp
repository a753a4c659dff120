// The accelerator adapter's choice of build, its failures and its jobs; the
// instance pool under many callers and draining; the user filter and the
// gateway agent check.
#include <string.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-mod-accel.h"
#include "src-ts/ts-mod-user.h"
#include "src-ts/ts-probe-slot.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"
#include "tests/src-ts/ts-log_capture.h"
#include "tests/src-ts/ts-mod_fixture.h"

namespace {

// Drives the module adapters against a temporary folder into which each test installs fixture
// libraries or garbage under the file names the adapters look for, then compares return codes and
// exact message texts. The accelerator tests are tables whose rows each build their own setting,
// folder and module, so nothing loaded by one row reaches the next. The slot pool tests use real
// threads and count with atomics who is inside and who holds which index.
TEST(Accel, TheLargestInstalledBuildTheSettingAllowsIsLoaded) {
  struct {
    int setting;
    std::vector<std::pair<const char*, const char*>> files;  // fixture, installed as
    int threads;
    const char* log_line;
  } cases[] = {
      {5, {{"accel1", "vrx011.mod"}}, 1, "1 accelerator created.\n"},
      {5, {{"accel1", "vrx011.mod"}, {"accel2", "vrx012.mod"}}, 2, "2 accelerators created.\n"},
      {1, {{"accel1", "vrx011.mod"}, {"accel2", "vrx012.mod"}}, 1, "1 accelerator created.\n"},
      {99, {{"accel2", "vrx012.mod"}}, 2, "2 accelerators created.\n"},
  };
  // The setting is an upper limit, not an exact choice: with both builds installed, 5 gives the
  // two-thread build and 1 stays with the one-thread build, while 99 with only vrx012.mod
  // installed still gives two.
  for (auto& c : cases) {
    SCOPED_TRACE(c.setting);
    LogCapture log;
    AccelConf conf(c.setting, true);
    ModuleDir dir;
    for (auto& f : c.files) dir.install_fixture(f.first, f.second);
    C_ACCEL_MODULE a;
    mod_accel_init(&a, dir.path());
    char msg[SY_MSG_SIZE] = "";
    int threads = -1;
    ASSERT_EQ(mod_accel_thread_count(msg, &a, &threads), 0) << msg;
    EXPECT_EQ(threads, c.threads);
    EXPECT_NE(log.text().find(c.log_line), std::string::npos) << log.text();

    // Every thread runs the job once.
    std::atomic<int> ran{0};
    std::atomic<int> seen_mask{0};
    struct Job {
      std::atomic<int>* ran;
      std::atomic<int>* mask;
    } job{&ran, &seen_mask};
    ASSERT_EQ(mod_accel_run(
                  msg, &a,
                  [](int index, void* arg) {
                    auto* j = static_cast<Job*>(arg);
                    // The bit goes in before the count goes up, so once the waiting loop sees the
                    // full count, the mask is complete as well.
                    j->mask->fetch_or(1 << index);
                    j->ran->fetch_add(1);
                  },
                  &job),
              0);
    // Bounded only so that a worker that never runs fails instead of hanging.
    for (int i = 0; i < 60000 && ran.load() < c.threads; i++) sy_sleep_ms(1);
    EXPECT_EQ(ran.load(), c.threads);
    // For two threads the mask must be 3, bits 0 and 1. Together with a count of exactly 2 this
    // proves that each index ran once.
    EXPECT_EQ(seen_mask.load(), (1 << c.threads) - 1);
    mod_accel_free(&a);
  }
}

TEST(Accel, NoBuildNoSettingOrSwitchedOffFails) {
  struct {
    int setting;
    bool enabled;
    bool installed;
    const char* expected;
  } cases[] = {
      {4, true, false, "accelerator module not installed."},
      {0, true, true, "accelerator module not installed."},
      {4, false, true, "accelerators disabled."},
  };
  // The last row has a build installed and a setting that would allow it, so its different text
  // shows that the switch alone decides there.
  for (auto& c : cases) {
    SCOPED_TRACE(c.expected);
    AccelConf conf(c.setting, c.enabled);
    ModuleDir dir;
    if (c.installed) dir.install_fixture("accel1", "vrx011.mod");
    C_ACCEL_MODULE a;
    mod_accel_init(&a, dir.path());
    char msg[SY_MSG_SIZE] = "";
    int threads = -1;
    EXPECT_EQ(mod_accel_thread_count(msg, &a, &threads), -1);
    EXPECT_STREQ(msg, c.expected);
    EXPECT_EQ(a.thread_count.load(), 0);
    mod_accel_free(&a);
  }
}

TEST(SlotPool, TwentyCallersShareAtMostSixteenDistinctIndexes) {
  C_SLOT_POOL pool;
  slot_pool_init(&pool, 30);
  EXPECT_EQ(slot_pool_count(&pool), 16);
  std::atomic<int> inside{0}, most{0};
  std::atomic<int> holder[16];
  // Before C++20 a default-constructed atomic holds no defined value, so each one needs this store
  // before the threads start.
  for (auto& h : holder) h.store(0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 20; t++) {
    threads.emplace_back([&] {
      for (int k = 0; k < 50; k++) {
        int index = -1;
        slot_pool_acquire(&pool, &index);
        // The range is checked before index is used on holder. A failing ASSERT leaves only this
        // lambda, so the other threads go on.
        ASSERT_GE(index, 0);
        ASSERT_LT(index, 16);
        EXPECT_EQ(holder[index].fetch_add(1), 0) << "index " << index << " held twice";
        int now = inside.fetch_add(1) + 1;
        int m = most.load();
        // A failed exchange reloads m, so the loop ends once another thread has recorded as much.
        // With now 5 and m 3, a rival storing 6 makes the exchange fail, m becomes 6, and 5 is not
        // written over it.
        while (now > m && !most.compare_exchange_weak(m, now)) {
        }
        std::this_thread::yield();
        inside.fetch_sub(1);
        // Must come before the release: once the index is back in the pool, another caller may
        // take it and would find the holder count still at 1.
        holder[index].fetch_sub(1);
        slot_pool_release(&pool, index);
      }
    });
  }
  for (auto& th : threads) th.join();
  // Only the upper bound is checked, as the scheduler decides how many callers really overlap.
  EXPECT_LE(most.load(), 16);
  slot_pool_destroy(&pool);
}

TEST(SlotPool, DrainWaitsForCallsInsideAndKeepsNewOnesOut) {
  C_SLOT_POOL pool;
  slot_pool_init(&pool, 4);
  int held = -1;
  slot_pool_acquire(&pool, &held);
  std::atomic<int> drained{0}, late_got{0};
  std::thread drainer([&] {
    slot_pool_drain(&pool);
    drained.store(1);
  });
  // The drain waits for the call inside.
  sy_sleep_ms(150);
  // A drainer that has not even started also leaves 0 here, so a slow machine cannot make this
  // check fail.
  EXPECT_EQ(drained.load(), 0);
  slot_pool_release(&pool, held);
  drainer.join();
  EXPECT_EQ(drained.load(), 1);
  // While drained, a new caller waits; it gets in once undrained.
  std::thread late([&] {
    int i;
    slot_pool_acquire(&pool, &i);
    late_got.store(1);
    slot_pool_release(&pool, i);
  });
  sy_sleep_ms(50);
  EXPECT_EQ(late_got.load(), 0);
  slot_pool_undrain(&pool);
  late.join();
  EXPECT_EQ(late_got.load(), 1);
  slot_pool_destroy(&pool);
}

TEST(UserFilter, FormatCodesAndAMissingLibrary) {
  ModuleDir dir;
  C_USER_FILTER_MODULE u;
  mod_user_filter_init(&u, dir.path());
  struct {
    int code;
    const char* expected;
  } cases[] = {
      {5, "cannot load filters."},
      {30, "unknown format code 30 (C5247)."},
      {20, "user filter module (libuser0.so) not installed."},
      {0x40 | 22, "user filter module (libuser0.so) not installed."},
  };
  // 0x40 | 22 is 86, yet it gets the same answer as 20 and not the unknown code text, so the added
  // bit does not spoil the code.
  for (auto& c : cases) {
    char msg[SY_MSG_SIZE] = "";
    EXPECT_EQ(mod_user_filter_ensure(msg, &u, c.code), -1);
    EXPECT_STREQ(msg, c.expected);
  }
  dir.install_garbage("libuser0.so");
  char msg[SY_MSG_SIZE] = "";
  // The same module object is asked again after its failures, and the new text shows that it
  // looked at the folder afresh.
  EXPECT_EQ(mod_user_filter_ensure(msg, &u, 21), -1);
  EXPECT_STREQ(msg, "user filter module (libuser0.so) corrupted.");
  // A library without any of the four functions is let go.
  dir.install_fixture("zip_half", "libuser0.so");
  EXPECT_EQ(mod_user_filter_ensure(msg, &u, 21), -1);
  EXPECT_STREQ(msg, "no user-defined function in libuser0.so.");
  mod_user_filter_free(&u);
}

TEST(GatewayAgent, TypesAndFiles) {
  ModuleDir dir;
  char msg[SY_MSG_SIZE] = "";
  int installed = -1;
  // Type 0 counts as installed even with a folder that does not exist, so its answer needs no
  // file.
  EXPECT_EQ(gateway_agent_installed(msg, "/nonexistent", 0, &installed), 0);
  EXPECT_EQ(installed, 1);
  // A missing agent is an answer, not an error: the call returns 0 and reports through installed.
  EXPECT_EQ(gateway_agent_installed(msg, dir.path(), 1, &installed), 0);
  EXPECT_EQ(installed, 0);
  // Garbage is enough for a yes, so the check does not depend on the file being a loadable
  // library.
  dir.install_garbage("vrx020.mod");
  EXPECT_EQ(gateway_agent_installed(msg, dir.path(), 1, &installed), 0);
  EXPECT_EQ(installed, 1);
  for (int bad : {9, -1}) {
    EXPECT_EQ(gateway_agent_installed(msg, dir.path(), bad, &installed), -1);
    EXPECT_EQ(std::string(msg), "unknown gateway type " + std::to_string(bad) + ".");
  }
}

}  // namespace
