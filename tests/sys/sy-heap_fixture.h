// A page heap for one test, finalized when the test is done with it, for
// the tests of the containers that take their memory from a heap.
#ifndef TESTS_SYS_SY_HEAP_FIXTURE_H
#define TESTS_SYS_SY_HEAP_FIXTURE_H

#include <gtest/gtest.h>
#include <stdint.h>

#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

// n_block blocks of block_size bytes, in pages of `page` bytes; idle as
// sy_heap_init takes it.
struct Heap {
  C_PAGE_HEAP h{};
  char msg[SY_MSG_SIZE];
  Heap(int32_t n_block, int32_t block_size, int32_t idle = 0, int32_t page = 1024) {
    EXPECT_EQ(sy_heap_init(msg, &h, n_block, block_size, page, idle), 0);
  }
  ~Heap() { sy_heap_finalize(&h); }
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;
};

#endif
