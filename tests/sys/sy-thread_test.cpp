#include "sys/sy-thread.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {

C_THREAD_TABLE* g_table = nullptr;

// Holds threads until the test opens it.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  void wait() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [this] { return open; });
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
};
Gate* g_gate = nullptr;

int slot_of(void* arg) { return (int)(intptr_t)arg; }

void exit_at_once(void* arg) {
  int slot = slot_of(arg);
  sy_thread_get_args(g_table, slot, nullptr);
  sy_thread_exit(g_table, slot, 100 + slot);
}

void wait_at_gate(void* arg) {
  int slot = slot_of(arg);
  sy_thread_get_args(g_table, slot, nullptr);
  g_gate->wait();
  sy_thread_exit(g_table, slot, 0);
}

// Sums its 24 argument words into its exit code, so the joiner sees them.
void sum_all_args(void* arg) {
  int slot = slot_of(arg);
  int v[SY_THREAD_ARGS];
  sy_thread_get_args(g_table, slot, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9],
                     &v[10], &v[11], &v[12], &v[13], &v[14], &v[15], &v[16], &v[17], &v[18], &v[19], &v[20],
                     &v[21], &v[22], &v[23], nullptr);
  int sum = 0;
  for (int k = 0; k < SY_THREAD_ARGS; k++) sum += v[k] * (k + 1);
  sy_thread_exit(g_table, slot, sum);
}

int32_t g_seen_words[3];
void read_word_pointer(void* arg) {
  const int32_t* words = (const int32_t*)arg;
  int slot = words[0];
  int a = 0, b = 0, c = 0;
  sy_thread_get_args(g_table, slot, &a, &b, &c, nullptr);
  g_seen_words[0] = words[0];
  g_seen_words[1] = words[1];
  g_seen_words[2] = words[2];
  sy_thread_exit(g_table, slot, a == words[0] && b == 7 && c == 9 ? 1 : 0);
}

void sleep_then_exit_5(void* arg) {
  int slot = slot_of(arg);
  sy_thread_get_args(g_table, slot, nullptr);
  sy_sleep_ms(1000);
  sy_thread_exit(g_table, slot, 5);
}

Gate* g_late_gate = nullptr;
void late_to_take_args(void* arg) {
  int slot = slot_of(arg);
  g_late_gate->wait();
  sy_thread_get_args(g_table, slot, nullptr);
  g_gate->wait();
  sy_thread_exit(g_table, slot, 0);
}

// The ring is read under its lock, as the table's own code reads it.
int free_slots(C_THREAD_TABLE* t) {
  sy_spin_lock_lock(&t->ring_lock);
  int n = (t->ring_write - t->ring_read + SY_THREAD_SLOTS + 1) % (SY_THREAD_SLOTS + 1);
  sy_spin_lock_unlock(&t->ring_lock);
  return n;
}

// The slot last given back to the ring.
int last_freed(C_THREAD_TABLE* t) {
  sy_spin_lock_lock(&t->ring_lock);
  int slot = t->ring[(t->ring_write + SY_THREAD_SLOTS) % (SY_THREAD_SLOTS + 1)];
  sy_spin_lock_unlock(&t->ring_lock);
  return slot;
}

class SyThreadTable : public ::testing::Test {
 protected:
  void SetUp() override {
    table_ = std::make_unique<C_THREAD_TABLE>();
    char msg[SY_MSG_SIZE];
    ASSERT_EQ(sy_thread_table_init(msg, table_.get()), 0) << msg;
    g_table = table_.get();
    gate_ = std::make_unique<Gate>();
    g_gate = gate_.get();
  }
  void TearDown() override {
    gate_->release();
    for (int slot : running_) sy_thread_join(g_table, slot);
    sy_thread_table_finalize(table_.get());
    g_table = nullptr;
  }
  // Starts n threads that wait at the gate; the table is full for n = 128.
  void fill(int n) {
    for (int k = 0; k < n; k++) {
      int slot = sy_thread_start(g_table, wait_at_gate, nullptr, 0, 0);
      ASSERT_GE(slot, 0) << k;
      running_.push_back(slot);
    }
  }
  std::unique_ptr<C_THREAD_TABLE> table_;
  std::unique_ptr<Gate> gate_;
  std::vector<int> running_;
};

}  // namespace

TEST_F(SyThreadTable, SlotsAreHandedOutInRingOrder) {
  EXPECT_EQ(free_slots(g_table), SY_THREAD_SLOTS);
  int first = sy_thread_start(g_table, exit_at_once, nullptr, 0, 0);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(sy_thread_join(g_table, first), 100);
  // A slot given back goes behind the slots never used.
  int second = sy_thread_start(g_table, exit_at_once, nullptr, 0, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(sy_thread_join(g_table, second), 101);
  EXPECT_EQ(sy_thread_exit_code(g_table, 0), 100);
  EXPECT_EQ(last_freed(g_table), 1);
  EXPECT_EQ(free_slots(g_table), SY_THREAD_SLOTS);
}

// The exit wakes the joiner before it gives the slot back to the ring; the
// join still returns only once the slot is back. The test holds the ring's
// lock, so the exit cannot finish giving it back until the test lets go.
TEST_F(SyThreadTable, JoinReturnsOnceTheSlotIsBackInTheRing) {
  int slot = sy_thread_start(g_table, wait_at_gate, nullptr, 0, 0);
  ASSERT_GE(slot, 0);
  ASSERT_EQ(sy_thread_wait_started(g_table, slot, 5000000), 0);
  std::atomic<bool> joined{false};
  sy_spin_lock_lock(&g_table->ring_lock);
  g_gate->release();
  std::thread joiner([&] {
    sy_thread_join(g_table, slot);
    joined = true;
  });
  for (int k = 0; k < 200 && !joined; k++) usleep(1000);
  bool early = joined;
  sy_spin_lock_unlock(&g_table->ring_lock);
  joiner.join();
  EXPECT_FALSE(early) << "the join returned before its slot was free";
  EXPECT_EQ(free_slots(g_table), SY_THREAD_SLOTS);
  EXPECT_EQ(last_freed(g_table), slot);
}

TEST_F(SyThreadTable, ArgumentWords) {
  // 24 values all reach the thread.
  int slot = sy_thread_start(g_table, sum_all_args, nullptr, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                             16, 17, 18, 19, 20, 21, 22, 23, 24, 0);
  ASSERT_GE(slot, 0);
  int want = 0;
  for (int k = 1; k <= 24; k++) want += k * k;
  EXPECT_EQ(sy_thread_join(g_table, slot), want);

  // A 25th is refused and the slot is free again.
  int before = free_slots(g_table);
  EXPECT_EQ(sy_thread_start(g_table, sum_all_args, nullptr, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 0),
            -11);
  EXPECT_EQ(free_slots(g_table), before);
  // With the slot number in word 0 only 23 values fit.
  EXPECT_EQ(sy_thread_start_with_args(g_table, read_word_pointer, nullptr, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12,
                                      13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 0),
            -11);
  EXPECT_EQ(free_slots(g_table), before);
  for (int s = 0; s < SY_THREAD_SLOTS; s++) EXPECT_EQ(g_table->states[s].load(), 0) << s;

  slot = sy_thread_start_with_args(g_table, read_word_pointer, nullptr, 0, 7, 9, 0);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(sy_thread_join(g_table, slot), 1);
  EXPECT_EQ(g_seen_words[0], slot);
  EXPECT_EQ(g_seen_words[1], 7);
  EXPECT_EQ(g_seen_words[2], 9);
}

TEST_F(SyThreadTable, JoinWaitsForTheExitCode) {
  SyClockSpeedScope fast(1000);
  // Read before the start: the thread may sleep a while before this thread
  // runs again, most of all under the thread sanitizer.
  int64_t start = sy_clock_ms();
  int slot = sy_thread_start(g_table, sleep_then_exit_5, nullptr, 0, 0);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(sy_thread_join(g_table, slot), 5);
  EXPECT_GE(sy_clock_ms() - start, 990);
  EXPECT_EQ(g_table->states[slot].load(), 0);
  // Joining an exited thread again answers at once.
  EXPECT_EQ(sy_thread_join(g_table, slot), 5);
  EXPECT_EQ(sy_thread_join(g_table, -1), -1);
  EXPECT_EQ(sy_thread_join(g_table, SY_THREAD_SLOTS), -1);
}

TEST_F(SyThreadTable, JoinAllAndStackSize) {
  for (int k = 0; k < 4; k++) ASSERT_EQ(sy_thread_start(g_table, exit_at_once, nullptr, 256 * 1024, 0), k);
  EXPECT_EQ(sy_thread_join_all(g_table, 4), 0);
  for (int k = 0; k < 4; k++) EXPECT_EQ(sy_thread_exit_code(g_table, k), 100 + k);
  // A stack below the system's minimum is raised to it, not refused.
  int slot = sy_thread_start(g_table, exit_at_once, nullptr, 1, 0);
  ASSERT_GE(slot, 0);
  EXPECT_EQ(sy_thread_join(g_table, slot), 100 + slot);
}

TEST_F(SyThreadTable, NonBlockingTableRefusesThe129thAtOnce) {
  sy_thread_set_blocking(g_table, 0, 0);
  fill(SY_THREAD_SLOTS);
  EXPECT_EQ(free_slots(g_table), 0);
  int64_t start = sy_clock_ms();
  EXPECT_EQ(sy_thread_start(g_table, exit_at_once, nullptr, 0, 0), -10);
  EXPECT_LT(sy_clock_ms() - start, 1000);
}

TEST_F(SyThreadTable, BlockingStartGivesUpAfterItsLongestWait) {
  SyClockSpeedScope fast(100);
  sy_thread_set_blocking(g_table, 1, 50);
  EXPECT_EQ(g_table->wait_limit.load(), 10);
  fill(SY_THREAD_SLOTS);
  int64_t start = sy_clock_ms();
  EXPECT_EQ(sy_thread_start(g_table, exit_at_once, nullptr, 0, 0), -10);
  EXPECT_GE(sy_clock_ms() - start, 50);
}

TEST_F(SyThreadTable, BlockingStartWithoutLimitTakesTheFirstFreedSlot) {
  SyClockSpeedScope fast(100);
  fill(SY_THREAD_SLOTS);
  std::thread opener([this] {
    sy_sleep_ms(200);
    gate_->release();
  });
  int slot = sy_thread_start(g_table, exit_at_once, nullptr, 0, 0);
  opener.join();
  ASSERT_GE(slot, 0);
  // The gate's threads may still be giving their slots back; wait for this
  // one alone.
  EXPECT_EQ(sy_thread_join(g_table, slot), 100 + slot);
}

TEST_F(SyThreadTable, WaitStarted) {
  Gate late;
  g_late_gate = &late;
  int slot = sy_thread_start(g_table, late_to_take_args, nullptr, 0, 0);
  ASSERT_GE(slot, 0);
  running_.push_back(slot);
  // A wait of 20 ms lasts 20 ms, not the thousand 1 ms polls it would take
  // to count a thousandth of it per poll.
  int64_t start = sy_clock_ms();
  EXPECT_EQ(sy_thread_wait_started(g_table, slot, 20000), -1);
  int64_t took = sy_clock_ms() - start;
  EXPECT_GE(took, 20);
  EXPECT_LT(took, 500);
  // Times below a poll step look once (a step of 0 would divide by zero).
  EXPECT_EQ(sy_thread_wait_started(g_table, slot, 0), -1);
  EXPECT_EQ(sy_thread_wait_started(g_table, slot, 999), -1);
  late.release();
  EXPECT_EQ(sy_thread_wait_started(g_table, slot, 5000000), 0);
  EXPECT_EQ(g_table->process_ids[slot], (int32_t)getpid());
  EXPECT_EQ(sy_thread_wait_started(g_table, -1, 1000), -1);
}

// A joiner returns once its thread has released the slot's semaphore; the
// thread then still gives the slot back. Finalising and freeing the table
// straight after the join must leave that thread nothing to touch.
TEST(SyThreadTableLifetime, FinalizeRightAfterJoin) {
  for (int round = 0; round < 50; round++) {
    auto table = std::make_unique<C_THREAD_TABLE>();
    char msg[SY_MSG_SIZE];
    ASSERT_EQ(sy_thread_table_init(msg, table.get()), 0) << msg;
    g_table = table.get();
    int slot = sy_thread_start(g_table, exit_at_once, nullptr, 0, 0);
    ASSERT_EQ(slot, 0);
    EXPECT_EQ(sy_thread_join(g_table, slot), 100);
    EXPECT_EQ(sy_thread_table_finalize(g_table), 0);
    g_table = nullptr;
  }
}

TEST(SyInterrupts, HandlerAndIgnore) {
  struct sigaction saved;
  sigaction(SIGINT, nullptr, &saved);
  sy_interrupt_take();
  sy_set_interrupt_handler(sy_interrupt_handler);
  raise(SIGINT);
  EXPECT_EQ(sy_interrupt_take(), 1);
  sy_ignore_interrupts();
  raise(SIGINT);  // would end the test program if it were not ignored
  EXPECT_EQ(sy_interrupt_take(), 0);
  sy_ignore_interrupts2();
  raise(SIGINT);
  EXPECT_EQ(sy_interrupt_take(), 0);
  sigaction(SIGINT, &saved, nullptr);
}
