#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "sys/sy-heap-internal.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

namespace {

// Each thread keeps a window of live allocations filled with its own
// pattern and checks the pattern before it frees or grows them: two
// threads handed overlapping pages would see each other's bytes.
void churn(C_PAGE_HEAP* heap, int id, int rounds, std::atomic<int>* bad) {
  std::mt19937 rng(id);
  struct Live {
    uint8_t* p = nullptr;
    size_t n = 0;
  } live[16];
  auto check = [&](const Live& l) {
    for (size_t i = 0; i < l.n; i++) {
      if (l.p[i] != (uint8_t)(id + i)) {
        bad->fetch_add(1);
        return;
      }
    }
  };
  for (int r = 0; r < rounds; r++) {
    Live& l = live[rng() % 16];
    if (l.p != nullptr) {
      check(l);
      if (rng() % 4 == 0) {
        size_t n = l.n + rng() % 3000;
        uint8_t* q = (uint8_t*)sy_heap_realloc_at(heap, "grow", 2, l.p, n);
        if (q != nullptr) {
          l.p = q;
          for (size_t i = 0; i < n; i++) q[i] = (uint8_t)(id + i);
          l.n = n;
          continue;
        }
      }
      sy_heap_free(heap, l.p);
      l.p = nullptr;
    }
    size_t n = 1 + rng() % 5000;
    l.p = (uint8_t*)sy_heap_alloc_at(heap, "churn", 1, n);
    if (l.p != nullptr) {
      l.n = n;
      memset(l.p, 0, n);
      for (size_t i = 0; i < n; i++) l.p[i] = (uint8_t)(id + i);
    }
  }
  for (Live& l : live) {
    if (l.p != nullptr) {
      check(l);
      sy_heap_free(heap, l.p);
    }
  }
}

void run_threads(C_PAGE_HEAP* heap, bool ticking) {
  std::atomic<int> bad{0};
  std::atomic<bool> stop{false};
  std::thread ticker;
  if (ticking) {
    ticker = std::thread([&] {
      while (!stop.load()) sy_heap_idle_tick(heap, 1000);
    });
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++) threads.emplace_back(churn, heap, t, 3000, &bad);
  for (auto& t : threads) t.join();
  stop.store(true);
  if (ticker.joinable()) ticker.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(sy_heap_check_empty(heap), 0);
}

}  // namespace

TEST(SyHeapThreads, FixedHeapNeverHandsOutPagesTwice) {
  C_PAGE_HEAP heap{};
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(sy_heap_init(msg, &heap, 4, 256 * 1024, 1024, 0), 0);
  run_threads(&heap, false);
  EXPECT_EQ(sy_heap_free_pages(&heap), 4 * 256);
  sy_heap_finalize(&heap);
}

TEST(SyHeapThreads, LazyHeapBindsAndReleasesWhileThreadsAllocate) {
  C_PAGE_HEAP heap{};
  char msg[SY_MSG_SIZE];
  ASSERT_EQ(sy_heap_init(msg, &heap, 6, 64 * 1024, 1024, 1), 0);
  run_threads(&heap, true);
  sy_heap_finalize(&heap);
}

// While the process has one thread the block lock is taken by a plain store;
// the thread started next must find the word held, and must get the block
// once it is given back; and from then on the lock must exclude. Run in a
// fresh process of its own, the only kind that starts with one thread.
TEST(SyHeapThreads, BlockHeldBeforeTheFirstThreadStartsIsHeldForIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto run = [] {
    if (!sy_process_single_threaded()) _exit(2);
    C_PAGE_HEAP heap{};
    char msg[SY_MSG_SIZE];
    if (sy_heap_init(msg, &heap, 1, 64 * 1024, 1024, 0) != 0) _exit(3);
    C_PAGE_BLOCK* block = &heap.blocks[0];
    void* mine = sy_heap_alloc_at(&heap, "main", 1, 100);
    sy_block_lock(block);
    std::atomic<int> seen{-1};
    void* theirs = nullptr;
    std::thread other([&] {
      seen.store(sy_block_lock_try(block) ? 1 : 0);
      // Waits for the block, the only one, until the main thread gives
      // it back.
      theirs = sy_heap_alloc_at(&heap, "other", 2, 100);
    });
    while (seen.load() < 0) std::this_thread::yield();
    sy_block_unlock(block);
    other.join();
    bool ok = seen.load() == 0 && mine != nullptr && theirs != nullptr && mine != theirs;
    sy_heap_free(&heap, theirs);
    sy_heap_free(&heap, mine);
    ok = ok && sy_heap_check_empty(&heap) == 0;
    sy_heap_finalize(&heap);
    // The heap that the one thread used goes on to serve many threads at
    // once through its one block lock: that lock must now exclude.
    if (sy_heap_init(msg, &heap, 1, 256 * 1024, 1024, 0) != 0) _exit(3);
    sy_heap_free(&heap, sy_heap_alloc_at(&heap, "main", 3, 100));
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) threads.emplace_back(churn, &heap, t, 3000, &bad);
    for (auto& t : threads) t.join();
    ok = ok && bad.load() == 0 && sy_heap_check_empty(&heap) == 0;
    sy_heap_finalize(&heap);
    _exit(ok ? 0 : 1);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
}
