// A small kernel heap installed as the workspace's working memory for the
// life of a scope, so that a test can make the search's allocations fail
// (any request above one block, or any request once the heap is filled) and
// can check that everything was given back.
#ifndef TESTS_SRC_TS2_TS2_SMALL_HEAP_H
#define TESTS_SRC_TS2_TS2_SMALL_HEAP_H

#include <gtest/gtest.h>

#include <vector>

#include "src-ts/ts-wsp.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

class SmallHeapScope {
 public:
  // One block of block_size bytes in pages of 1024.
  explicit SmallHeapScope(int32_t block_size = 65536) {
    C_WORKSPACE* w = wsp_current();
    char msg[SY_MSG_SIZE] = "";
    EXPECT_EQ(w->heap_built, 0);
    EXPECT_EQ(sy_heap_init(msg, &w->heap, 1, block_size, 1024, 0), 0) << msg;
    w->heap_built = 1;
  }
  ~SmallHeapScope() {
    release_fill();
    C_WORKSPACE* w = wsp_current();
    w->heap_built = 0;
    sy_heap_finalize(&w->heap);
  }
  SmallHeapScope(const SmallHeapScope&) = delete;
  SmallHeapScope& operator=(const SmallHeapScope&) = delete;

  C_PAGE_HEAP* heap() { return &wsp_current()->heap; }
  // Takes pages until the heap refuses even one.
  void fill() {
    for (;;) {
      void* p = sy_heap_alloc(heap(), "test-fill", __LINE__, 1, nullptr);
      if (p == nullptr) return;
      fill_.push_back(p);
    }
  }
  void release_fill() {
    for (void* p : fill_) sy_heap_free(heap(), p);
    fill_.clear();
  }
  // 0 when nothing but the fill is still allocated.
  bool empty() {
    release_fill();
    return sy_heap_check_empty(heap()) == 0;
  }

 private:
  std::vector<void*> fill_;
};

#endif
