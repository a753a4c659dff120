#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sys/sy-buf-bitset.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "tests/sys/sy-heap_fixture.h"

namespace {

constexpr int32_t kPage = 1024;  // the fixture heap's page size

std::string tag_of(void* p) {
  char tag[SY_ALLOC_TAG_SIZE + 1];
  sy_alloc_tag_get(sy_alloc_header(p), tag);
  return tag;
}

}  // namespace

TEST(SyHeapInit, BlockSizeIsRoundedUpToEightPages) {
  struct Case {
    int32_t asked, size, pages;
  } cases[] = {
      {1000000, 1007616, 984},
      {1024000, 1024000, 1000},
      {1, 8192, 8},
      {8192, 8192, 8},
      {8193, 16384, 16},
  };
  for (const Case& c : cases) {
    Heap heap(2, c.asked);
    ASSERT_EQ(heap.rc, 0) << heap.msg;
    EXPECT_STREQ(heap.msg, "");
    EXPECT_EQ(heap.h.block_size, c.size) << c.asked;
    EXPECT_EQ(heap.h.pages_per_block, c.pages) << c.asked;
    EXPECT_EQ(heap.h.max_alloc, c.size - 24) << c.asked;
    EXPECT_EQ(sy_heap_max_alloc(&heap.h), c.size - 24);
    EXPECT_EQ(heap.h.n_block, 2);
    EXPECT_EQ(heap.h.pass_through, 0);
    EXPECT_EQ(sy_heap_free_pages(&heap.h), 2 * c.pages);
    EXPECT_EQ(sy_heap_free_kb(&heap.h), 2 * c.size / 1024);
  }
}

TEST(SyHeapInit, BadGeometryIsRefusedWithAMessage) {
  struct Case {
    int32_t n_block, block_size, page_size;
    const char* text;
  } cases[] = {
      {-1, 8192, 1024, "invalid heap block count -1."},
      {70000, 8192, 1024, "invalid heap block count 70000."},
      {1, 8192, 1000, "invalid heap page size 1000."},
      {1, 8192, 16, "invalid heap page size 16."},
      {1, 0, 1024, "invalid heap block size 0."},
      {1, INT32_MAX, 1024, "invalid heap block size 2147483647."},
  };
  for (const Case& c : cases) {
    Heap heap(Heap::Unchecked{}, c.n_block, c.block_size, 0, c.page_size);
    EXPECT_EQ(heap.rc, -1);
    EXPECT_STREQ(heap.msg, c.text);
    EXPECT_EQ(sy_heap_alloc_at(&heap.h, "t", 1, 1), nullptr);
  }
}

TEST(SyHeapAlloc, UsableSizesFollowWholePages) {
  const int32_t block = 16 * kPage;
  struct Case {
    size_t n;
    int32_t pages;  // 0: refused
  } cases[] = {
      {0, 1},
      {1000, 1},
      {1001, 2},
      {(size_t)block - 24, 16},
      {(size_t)block - 23, 0},
      {(size_t)1 << 40, 0},
  };
  for (const Case& c : cases) {
    Heap heap(1, block);
    size_t usable = 77;
    void* p = heap.alloc(c.n, &usable);
    if (c.pages == 0) {
      EXPECT_EQ(p, nullptr) << c.n;
      EXPECT_EQ(usable, 0u) << c.n;
      continue;
    }
    ASSERT_NE(p, nullptr) << c.n;
    EXPECT_EQ(usable, (size_t)c.pages * kPage - 24) << c.n;
    EXPECT_EQ(sy_alloc_header(p)->n_page, c.pages) << c.n;
    EXPECT_EQ(sy_heap_free_pages(&heap.h), 16 - c.pages) << c.n;
    memset(p, 0xAB, usable);  // the whole usable size is ours
    sy_heap_free(&heap.h, p);
    EXPECT_EQ(sy_heap_check_empty(&heap.h), 0);
  }
}

TEST(SyHeapAlloc, HeaderRecordsPagesBlockLineAndReversedTag) {
  Heap heap(1, 8 * kPage);
  struct Case {
    const char* file;
    const char* tag;
  } cases[] = {
      {"src-ts/ts-fpst1", "src-ts/ts-fpst1"},
      {"./../mod/all-temp\\sy-sarr", "all-temp\\sy-sarr"},
      {"a", "a"},
      {nullptr, ""},
  };
  for (const Case& c : cases) {
    void* p = sy_heap_alloc_at(&heap.h, c.file, 120, 2000);
    ASSERT_NE(p, nullptr);
    T_ALLOC_HEADER* h = sy_alloc_header(p);
    EXPECT_EQ(h->n_page, 2);
    EXPECT_EQ(h->block, 0);
    EXPECT_EQ(h->line, 120);
    EXPECT_EQ(tag_of(p), c.tag);
    if (c.file != nullptr && strlen(c.file) >= 2) {
      EXPECT_EQ(h->tag[0], c.file[strlen(c.file) - 1]);  // last character first
      EXPECT_EQ(h->tag[1], c.file[strlen(c.file) - 2]);
    }
    sy_heap_free(&heap.h, p);
    EXPECT_EQ(h->n_page, 0);
    EXPECT_EQ(h->line, 0);
    EXPECT_EQ(h->tag[0], 0);
  }
}

TEST(SyHeapAlloc, FreedSpaceIsReusedFirstFit) {
  Heap heap(1, 8 * kPage);
  void* a = heap.alloc(3000);
  sy_heap_free(&heap.h, a);
  EXPECT_EQ(heap.alloc(3000), a);

  void* b = heap.alloc(100);  // page 3
  void* c = heap.alloc(100);  // page 4
  sy_heap_free(&heap.h, b);
  EXPECT_EQ(heap.alloc(100), b);  // the lowest free page
  EXPECT_NE(c, nullptr);
  EXPECT_EQ(sy_heap_check_empty(&heap.h), -1);
}

// Against a page-by-page model of one block: every allocation takes the
// lowest run that fits, whatever its length, in a block whose page count
// (984) is not a multiple of 64, so that runs end in the last, partial map
// word, cross map words and exceed 64 pages; and the tag follows the file
// of each call, from one call to the next, as the files change.
TEST(SyHeapAlloc, MixedSizesTakeTheLowestRunAndTheirOwnTag) {
  Heap heap(1, 1000000);
  const C_PAGE_BLOCK& block = heap.h.blocks[0];
  const int32_t n_page = block.map.n_bit;
  ASSERT_EQ(n_page, 984);
  std::vector<bool> used(n_page, false);
  auto lowest = [&](int32_t count) {
    for (int32_t first = 0, run = 0; first < n_page; first++) {
      run = used[first] ? 0 : run + 1;
      if (run == count) return first - count + 1;
    }
    return -1;
  };
  // The last two lie 128 bytes apart, so that they meet in the thread's
  // slot of remembered tags.
  static const char kApart[2][128] = {"tests/one", "tests/two"};
  const char* files[] = {"src-ts/ts-fpst1", "sys/sy-mem", "./../mod/all-temp\\sy-sarr",
                         kApart[0], kApart[1]};
  const char* tags[] = {"src-ts/ts-fpst1", "sys/sy-mem", "all-temp\\sy-sarr", "tests/one",
                        "tests/two"};
  std::mt19937 rng(17);
  std::vector<void*> live;
  for (int step = 0; step < 4000; step++) {
    if (live.empty() || rng() % 100 < 55) {
      // Mostly short runs, some past 64 pages.
      int32_t pages = rng() % 10 == 0 ? 1 + (int32_t)(rng() % 90) : 1 + (int32_t)(rng() % 6);
      size_t n = (size_t)pages * kPage - SY_ALLOC_HEADER_SIZE - rng() % 1000;
      int f = (int)(rng() % 5);
      int32_t want = lowest(pages);
      void* p = heap.alloc(n, nullptr, files[f], 7);
      if (want < 0) {
        ASSERT_EQ(p, nullptr) << "step " << step << ": " << pages << " pages";
        continue;
      }
      ASSERT_NE(p, nullptr) << "step " << step << ": " << pages << " pages";
      T_ALLOC_HEADER* h = sy_alloc_header(p);
      ASSERT_EQ(((uint8_t*)h - block.memory) / kPage, want) << "step " << step;
      ASSERT_EQ(h->n_page, pages);
      ASSERT_EQ(tag_of(p), tags[f]) << "step " << step;
      for (int32_t i = want; i < want + pages; i++) used[i] = true;
      live.push_back(p);
    } else {
      size_t k = rng() % live.size();
      T_ALLOC_HEADER* h = sy_alloc_header(live[k]);
      int32_t first = (int32_t)(((uint8_t*)h - block.memory) / kPage);
      for (int32_t i = first; i < first + h->n_page; i++) used[i] = false;
      sy_heap_free(&heap.h, live[k]);
      live[k] = live.back();
      live.pop_back();
    }
    int32_t clear = 0;
    for (int32_t i = 0; i < n_page; i++) {
      clear += used[i] ? 0 : 1;
      ASSERT_EQ(sy_bitset_test(&block.map, i) != 0, (bool)used[i]) << "step " << step;
    }
    ASSERT_EQ(sy_bitset_clear_count(&block.map), clear) << "step " << step;
  }
  for (void* p : live) sy_heap_free(&heap.h, p);
  EXPECT_EQ(sy_heap_check_empty(&heap.h), 0);
}

TEST(SyHeapAlloc, FixedHeapKeepsAThreadInOneBlockSpreadsThreadsAndFallsBackWhenABlockIsFull) {
  Heap heap(4, 8 * kPage);
  // One thread's allocations stay in one block while it has room.
  std::vector<void*> mine;
  for (int i = 0; i < 4; i++) mine.push_back(heap.alloc(10));
  for (void* p : mine) EXPECT_EQ(sy_alloc_header(p)->block, sy_alloc_header(mine[0])->block);
  for (void* p : mine) sy_heap_free(&heap.h, p);

  // Threads that come to the heap one after another each start in a block
  // of their own.
  std::set<int> homes;
  std::vector<void*> theirs;
  for (int t = 0; t < 4; t++) {
    std::thread([&] {
      void* p = heap.alloc(10);
      homes.insert(sy_alloc_header(p)->block);
      theirs.push_back(p);
    }).join();
  }
  EXPECT_EQ(homes.size(), 4u);
  for (void* p : theirs) sy_heap_free(&heap.h, p);

  // With every block but one full, each request still finds the free one.
  Heap full(3, 8 * kPage);
  void* whole0 = full.alloc(8 * kPage - 24);
  void* whole1 = full.alloc(8 * kPage - 24);
  ASSERT_NE(whole0, nullptr);
  ASSERT_NE(whole1, nullptr);
  for (int i = 0; i < 8; i++) ASSERT_NE(full.alloc(10), nullptr) << i;
  EXPECT_EQ(full.alloc(10), nullptr);
  EXPECT_EQ(sy_heap_free_pages(&full.h), 0);
}

TEST(SyHeapFree, AFreedOrStrayPointerGivesBackNothing) {
  Heap heap(2, 8 * kPage);
  char* a = (char*)heap.alloc(3000);  // pages 0 .. 2
  char* b = (char*)heap.alloc(100);   // page 3
  ASSERT_EQ(sy_alloc_header(b)->block, sy_alloc_header(a)->block);
  const C_PAGE_BLOCK& block = heap.h.blocks[sy_alloc_header(a)->block];
  sy_heap_free(&heap.h, b);
  ASSERT_EQ(sy_heap_free_pages(&heap.h), 2 * 8 - 3);
  // A second free of b: its header says freed, so no page moves.
  sy_heap_free(&heap.h, b);
  EXPECT_EQ(sy_heap_free_pages(&heap.h), 2 * 8 - 3);
  EXPECT_TRUE(sy_bitset_test(&block.map, 0));

  // Pointers whose header does not start a page of the block it names:
  // inside a live allocation, where its own bytes look like a header of
  // five pages, and at a page of a naming the other block.
  T_ALLOC_HEADER fake = *sy_alloc_header(a);
  fake.n_page = 5;
  memcpy(a + 500, &fake, sizeof fake);
  fake.n_page = 1;
  fake.block = (uint16_t)(1 - fake.block);
  memcpy(a + kPage - SY_ALLOC_HEADER_SIZE, &fake, sizeof fake);  // a's second page
  for (void* stray : {(void*)(a + 500 + SY_ALLOC_HEADER_SIZE), (void*)(a + kPage)}) {
    sy_heap_free(&heap.h, stray);
    EXPECT_EQ(sy_heap_free_pages(&heap.h), 2 * 8 - 3);
    for (int32_t page = 0; page < 3; page++) EXPECT_TRUE(sy_bitset_test(&block.map, page));
  }
  EXPECT_EQ(sy_alloc_header(a)->n_page, 3);
  sy_heap_free(&heap.h, a);
  EXPECT_EQ(sy_heap_check_empty(&heap.h), 0);
}

TEST(SyHeapRealloc, ShrinkingOrEqualKeepsPointerAndLargerUsableSize) {
  Heap heap(1, 8 * kPage);
  size_t usable;
  void* p = heap.alloc(1500, &usable);
  ASSERT_EQ(usable, 2024u);
  for (size_t n : {(size_t)0, (size_t)10, (size_t)2024}) {
    size_t u = 0;
    EXPECT_EQ(sy_heap_realloc(&heap.h, "t", 2, p, n, &u), p);
    EXPECT_EQ(u, 2024u);
  }
  EXPECT_EQ(sy_alloc_header(p)->n_page, 2);
}

TEST(SyHeapRealloc, GrowsInPlaceWhenThePagesBehindAreFree) {
  Heap heap(1, 8 * kPage);
  char* p = (char*)heap.alloc(100);
  strcpy(p, "in place");
  size_t u;
  EXPECT_EQ(sy_heap_realloc(&heap.h, "t", 2, p, 3000, &u), p);
  EXPECT_EQ(u, 3 * kPage - 24u);
  EXPECT_EQ(sy_alloc_header(p)->n_page, 3);
  EXPECT_EQ(sy_heap_free_pages(&heap.h), 5);
  EXPECT_STREQ(p, "in place");
  // The grown pages are held: the next allocation comes behind them.
  EXPECT_EQ((char*)heap.alloc(1), p + 3 * kPage);
}

TEST(SyHeapRealloc, MovesWhenTheNextPageIsInUseAndKeepsTheBytes) {
  Heap heap(1, 8 * kPage);
  size_t u;
  uint8_t* p = (uint8_t*)heap.alloc(1000, &u);
  for (size_t i = 0; i < u; i++) p[i] = (uint8_t)i;
  void* blocker = heap.alloc(10);
  uint8_t* q = (uint8_t*)sy_heap_realloc(&heap.h, "mover", 7, p, 2500, &u);
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  EXPECT_EQ(u, 3 * kPage - 24u);
  for (size_t i = 0; i < 1000; i++) ASSERT_EQ(q[i], (uint8_t)i) << i;
  EXPECT_EQ(tag_of(q), "mover");
  EXPECT_EQ(sy_alloc_header(q)->line, 7);
  EXPECT_EQ(sy_heap_free_pages(&heap.h), 8 - 1 - 3);  // the old page came back
  EXPECT_EQ(heap.alloc(1), p);
  EXPECT_NE(blocker, nullptr);
}

TEST(SyHeapRealloc, FailureKeepsTheOldAllocation) {
  Heap heap(1, 8 * kPage);
  char* p = (char*)heap.alloc(100);
  strcpy(p, "still here");
  heap.alloc(100);  // blocks growth in place
  size_t u = 5;
  EXPECT_EQ(sy_heap_realloc(&heap.h, "t", 1, p, 8 * kPage, &u), nullptr);  // above the largest
  EXPECT_EQ(u, 0u);
  u = 5;
  EXPECT_EQ(sy_heap_realloc(&heap.h, "t", 1, p, 7 * kPage, &u), nullptr);  // no room anywhere
  EXPECT_EQ(u, 0u);
  EXPECT_STREQ(p, "still here");
  EXPECT_EQ(sy_alloc_header(p)->n_page, 1);
  EXPECT_EQ(sy_heap_free_pages(&heap.h), 6);
}

TEST(SyHeapLimited, RequestsAboveTheLargestAreClamped) {
  Heap heap(2, 8 * kPage);
  size_t u;
  int clamped = -1;
  void* p = sy_heap_limited_alloc(&heap.h, "t", 1, 100000, &u, &clamped);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(clamped, 1);
  EXPECT_EQ(u, (size_t)heap.h.max_alloc);
  void* q = sy_heap_limited_alloc(&heap.h, "t", 1, 10, &u, &clamped);
  EXPECT_EQ(clamped, 0);
  EXPECT_EQ(u, 1000u);
  void* r = sy_heap_limited_realloc(&heap.h, "t", 1, q, 1u << 30, &u, &clamped);
  EXPECT_EQ(clamped, 1);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(u, (size_t)heap.h.max_alloc);
  EXPECT_NE(p, r);
}

TEST(SyHeapPassThrough, ForwardsToTheCRunTime) {
  Heap heap(0, 12345);
  ASSERT_EQ(heap.rc, 0);
  EXPECT_EQ(heap.h.pass_through, 1);
  EXPECT_EQ(heap.h.n_block, 0);
  size_t u;
  int clamped = -1;
  char* p = (char*)sy_heap_limited_alloc(&heap.h, "t", 1, 1 << 20, &u, &clamped);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(u, (size_t)1 << 20);
  EXPECT_EQ(clamped, 0);
  strcpy(p, "malloc");
  p = (char*)sy_heap_realloc(&heap.h, "t", 1, p, 3 << 20, &u);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(u, (size_t)3 << 20);
  EXPECT_STREQ(p, "malloc");
  sy_heap_free(&heap.h, p);
  sy_heap_free(&heap.h, nullptr);
  EXPECT_EQ(sy_heap_free_pages(&heap.h), 0);
  EXPECT_EQ(sy_heap_check_empty(&heap.h), 0);
}

TEST(SyHeapLazy, OnlyBlockZeroAtFirstAndMoreOnNeed) {
  Heap heap(4, 8 * kPage, 60);
  ASSERT_EQ(heap.rc, 0) << heap.msg;
  EXPECT_TRUE(heap.bound(0));
  for (int i = 1; i < 4; i++) EXPECT_FALSE(heap.bound(i));
  EXPECT_EQ(heap.h.n_block, 4);

  void* whole[4];
  for (int i = 0; i < 4; i++) {
    whole[i] = heap.alloc(8 * kPage - 24);
    ASSERT_NE(whole[i], nullptr) << i;
    EXPECT_EQ(sy_alloc_header(whole[i])->block, i);  // the lowest unbound block
    EXPECT_TRUE(heap.bound(i));
  }
  EXPECT_EQ(heap.alloc(1), nullptr);  // every block bound and full
  for (void* p : whole) sy_heap_free(&heap.h, p);
  EXPECT_EQ(sy_heap_check_empty(&heap.h), 0);
}

TEST(SyHeapLazy, IdleTicksReleaseBlocksOneToThreeButNeverBlockZero) {
  struct Tick {
    int32_t seconds;
    bool released;  // blocks 1..3 unbound after this tick
  };
  const std::vector<std::vector<Tick>> runs = {
      {{30, false}, {30, false}, {1, true}},  // 60 is not yet longer than 60
      {{61, true}},
      {{1000, true}},
      {{59, false}, {1, false}, {0, false}, {5, true}},
  };
  for (const auto& ticks : runs) {
    Heap heap(4, 8 * kPage, 60);
    void* whole[4];
    for (int i = 0; i < 4; i++) whole[i] = heap.alloc(8 * kPage - 24);
    for (void* p : whole) sy_heap_free(&heap.h, p);
    for (const Tick& t : ticks) {
      sy_heap_idle_tick(&heap.h, t.seconds);
      EXPECT_TRUE(heap.bound(0));
      for (int i = 1; i < 4; i++) EXPECT_EQ(heap.bound(i), !t.released) << i;
    }
    // A released block keeps its page count and is bound again on need.
    EXPECT_EQ(heap.h.blocks[2].map.n_bit, 8);
    EXPECT_EQ(sy_heap_free_pages(&heap.h), 32);
    void* again = heap.alloc(8 * kPage - 24);
    void* next = heap.alloc(8 * kPage - 24);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(sy_alloc_header(next)->block, 1);
    sy_heap_free(&heap.h, again);
    sy_heap_free(&heap.h, next);
  }
}

TEST(SyHeapLazy, BlocksInUseOrRecentlyUsedStayBound) {
  Heap heap(3, 8 * kPage, 60);
  void* a = heap.alloc(8 * kPage - 24);  // block 0
  void* b = heap.alloc(8 * kPage - 24);  // block 1
  void* c = heap.alloc(8 * kPage - 24);  // block 2
  sy_heap_free(&heap.h, c);
  sy_heap_idle_tick(&heap.h, 100);  // block 1 in use, block 2 free: released
  EXPECT_TRUE(heap.bound(1));
  EXPECT_FALSE(heap.bound(2));

  // Idle time counts from the last allocation, not from the free: a block
  // busy for a long time goes at the first tick after it empties.
  sy_heap_idle_tick(&heap.h, 100);
  sy_heap_free(&heap.h, b);
  sy_heap_idle_tick(&heap.h, 1);
  EXPECT_FALSE(heap.bound(1));
  EXPECT_TRUE(heap.bound(0));
  sy_heap_free(&heap.h, a);

  // Fixed heaps are never aged.
  Heap fixed(2, 8 * kPage, 0);
  sy_heap_idle_tick(&fixed.h, 1000000);
  EXPECT_TRUE(fixed.bound(1));
}

#if defined(__SANITIZE_ADDRESS__)
TEST(SyHeapSanitizer, BytesNoAllocationHoldsAreOffLimits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Heap heap(1, 8 * kPage);
  size_t usable;
  char* p = (char*)heap.alloc(100, &usable);
  p[usable - 1] = 1;  // the whole usable size is the caller's
  EXPECT_DEATH(p[usable] = 1, "use-after-poison");
  char* q = (char*)heap.alloc(100);
  sy_heap_free(&heap.h, q);
  EXPECT_DEATH(q[0] = 1, "use-after-poison");
  EXPECT_EQ(sy_alloc_header(q)->n_page, 0);  // the freed header stays readable
}
#endif

TEST(SyHeapLazy, ABusyBlockIsPassedOverNotWaitedFor) {
  Heap heap(3, 8 * kPage, 60);
  sy_spin_lock_lock(&heap.h.blocks[0].lock);  // another thread is inside block 0
  void* p = heap.alloc(10);
  sy_spin_lock_unlock(&heap.h.blocks[0].lock);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(sy_alloc_header(p)->block, 1);  // a new block was bound instead
  EXPECT_TRUE(heap.bound(1));
  EXPECT_FALSE(heap.bound(2));
  void* q = heap.alloc(10);
  EXPECT_NE(q, nullptr);
  sy_heap_free(&heap.h, p);
  sy_heap_free(&heap.h, q);
}
