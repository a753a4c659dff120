// A page heap for one test, finalized when the test is done with it, for
// the tests of the heap and of the containers that take their memory from
// a heap.
#ifndef TESTS_SYS_SY_HEAP_FIXTURE_H
#define TESTS_SYS_SY_HEAP_FIXTURE_H

#include <gtest/gtest.h>
#include <stddef.h>
#include <stdint.h>

#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

// n_block blocks of block_size bytes, in pages of `page` bytes; idle as
// sy_heap_init takes it.
struct Heap {
  // Taken by the constructor that expects nothing of sy_heap_init, for the
  // tests that give it a geometry it must refuse.
  struct Unchecked {};

  C_PAGE_HEAP h{};
  // Not empty before init, so that a test sees init write its message.
  char msg[SY_MSG_SIZE] = "stale";
  int rc = -1;  // what sy_heap_init returned

  Heap(Unchecked, int32_t n_block, int32_t block_size, int32_t idle = 0, int32_t page = 1024) {
    rc = sy_heap_init(msg, &h, n_block, block_size, page, idle);
  }
  Heap(int32_t n_block, int32_t block_size, int32_t idle = 0, int32_t page = 1024)
      : Heap(Unchecked{}, n_block, block_size, idle, page) {
    EXPECT_EQ(rc, 0) << msg;
  }
  ~Heap() { sy_heap_finalize(&h); }
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  void* alloc(size_t n, size_t* usable = nullptr, const char* file = "test", int line = 1) {
    return sy_heap_alloc(&h, file, line, n, usable);
  }
  // Whether block i has its memory.
  bool bound(int i) const { return h.blocks[i].memory != nullptr; }
};

#endif
