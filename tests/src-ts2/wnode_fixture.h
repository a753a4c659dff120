// A workspace heap of its own for tests of word-tree record lists: lists
// take their arrays from the kernel's working memory, and a test that ends
// with pages still in use there left a list unreleased.
#ifndef TESTS_SRC_TS2_WNODE_FIXTURE_H
#define TESTS_SRC_TS2_WNODE_FIXTURE_H

#include <gtest/gtest.h>

#include "src-ts/ts-wsp.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

class WordHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    C_WORKSPACE* w = wsp_current();
    ASSERT_EQ(w->heap_built, 0);
    ASSERT_EQ(sy_heap_init(msg_, &w->heap, 4, 1 << 20, 1024, 0), 0) << msg_;
    w->heap_built = 1;
  }
  void TearDown() override {
    C_WORKSPACE* w = wsp_current();
    EXPECT_EQ(sy_heap_check_empty(&w->heap), 0) << "a list was not given back";
    sy_heap_finalize(&w->heap);
    w->heap_built = 0;
  }
  char msg_[SY_MSG_SIZE] = {};
};

#endif
