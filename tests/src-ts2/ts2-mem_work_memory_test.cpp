// The search's work buffer and chunk pool: growth sizes, the NUL after the
// content, block placement and reuse, and failures that leave each object
// whole and usable.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "src-ts2/ts2-mem-pool.h"
#include "src-ts2/ts2-wm-buffer.h"
#include "sys/sy-msg.h"
#include "tests/src-ts2/ts2-small_heap.h"

namespace {

class WorkBuffer : public ::testing::Test {
 protected:
  void SetUp() override { wmbuf_init(&b, msg); }
  void TearDown() override { wmbuf_free(&b); }
  std::string content() const { return std::string(b.data, (size_t)b.length); }
  char msg[SY_MSG_SIZE] = "";
  C_WORK_BUFFER b;
};

TEST_F(WorkBuffer, ReserveGrowsByTheRequestPlus32K) {
  EXPECT_EQ(b.capacity, 0);
  EXPECT_EQ(b.data, nullptr);
  ASSERT_EQ(wmbuf_reserve(&b, 10), 0);
  EXPECT_EQ(b.capacity, 32778);
  char* before = b.data;
  ASSERT_EQ(wmbuf_reserve(&b, 20000), 0);
  EXPECT_EQ(b.capacity, 32778);
  EXPECT_EQ(b.data, before);
  ASSERT_EQ(wmbuf_reserve(&b, 40000), 0);
  EXPECT_EQ(b.capacity, 40000 + 32768);
}

TEST_F(WorkBuffer, SetAndAppendKeepANulAfterTheContent) {
  ASSERT_EQ(wmbuf_set(&b, "ab", 2), 0);
  ASSERT_EQ(wmbuf_append(&b, "cde", 3), 0);
  EXPECT_EQ(b.length, 5);
  EXPECT_EQ(content(), "abcde");
  EXPECT_EQ(b.data[5], 0);
  ASSERT_EQ(wmbuf_set_text(&b, "xy"), 0);
  EXPECT_STREQ(b.data, "xy");
  // Null texts change nothing; an empty set still leaves a NUL.
  EXPECT_EQ(wmbuf_set_text(&b, nullptr), 0);
  EXPECT_EQ(wmbuf_append_text(&b, nullptr), 0);
  EXPECT_STREQ(b.data, "xy");
  ASSERT_EQ(wmbuf_append_text(&b, "z"), 0);
  EXPECT_STREQ(b.data, "xyz");
  ASSERT_EQ(wmbuf_set(&b, "", 0), 0);
  EXPECT_EQ(b.length, 0);
  EXPECT_EQ(b.data[0], 0);
  // Clear zeroes the whole capacity and keeps the data.
  ASSERT_EQ(wmbuf_set_text(&b, "hello"), 0);
  char* data = b.data;
  ASSERT_EQ(wmbuf_clear(&b), 0);
  EXPECT_EQ(b.data, data);
  EXPECT_EQ(b.length, 0);
  for (int32_t i = 0; i < b.capacity; i++) ASSERT_EQ(b.data[i], 0) << i;
}

// Appending the buffer's own content across a growth: the source moves with
// the data, so the copy must be taken from the new block.
TEST_F(WorkBuffer, AppendOfItsOwnContentAcrossAGrowth) {
  std::string s(40000, 'q');
  s[0] = 'a';
  s[39999] = 'z';
  ASSERT_EQ(wmbuf_set(&b, s.data(), (int32_t)s.size()), 0);
  const int32_t cap = b.capacity;
  ASSERT_EQ(wmbuf_append(&b, b.data, b.length), 0);
  EXPECT_GT(b.capacity, cap);
  EXPECT_EQ(content(), s + s);
  ASSERT_EQ(wmbuf_set(&b, b.data + 1, 3), 0);  // overlapping, no growth
  EXPECT_EQ(content(), "qqq");
}

TEST_F(WorkBuffer, RefusedGrowthLeavesTheBufferAsItWas) {
  SmallHeapScope heap;
  ASSERT_EQ(wmbuf_set_text(&b, "kept"), 0);
  char* data = b.data;
  const int32_t cap = b.capacity;
  std::string big(70000, 'x');
  EXPECT_EQ(wmbuf_append(&b, big.data(), (int32_t)big.size()), -1);
  EXPECT_EQ(std::string(msg), "cannot allocate " + std::to_string(4 + 70000 + 1 + 32768) + " bytes (C74651)");
  EXPECT_EQ(b.data, data);
  EXPECT_EQ(b.capacity, cap);
  EXPECT_STREQ(b.data, "kept");
  // Sizes that cannot be grown by are refused before any allocation.
  msg[0] = 0;
  EXPECT_EQ(wmbuf_reserve(&b, (int64_t)INT32_MAX), -1);
  EXPECT_NE(std::string(msg).find("(C74652)"), std::string::npos) << msg;
  EXPECT_EQ(wmbuf_set(&b, "x", -1), -1);
  EXPECT_STREQ(b.data, "kept");
  ASSERT_EQ(wmbuf_append_text(&b, "!"), 0);  // still usable
  EXPECT_STREQ(b.data, "kept!");
  wmbuf_free(&b);
  EXPECT_TRUE(heap.empty());
}

class ChunkPool : public ::testing::Test {
 protected:
  void SetUp() override { smem_init(&pool, msg); }
  void TearDown() override { smem_free(&pool); }
  char msg[SY_MSG_SIZE] = "";
  C_SEARCH_MEMORY pool;
};

TEST_F(ChunkPool, BlocksAreBumpedWithinA16KChunk) {
  uint8_t* a = (uint8_t*)smem_alloc(&pool, 1);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(pool.chunk_count, 1);
  EXPECT_EQ(a, pool.first->data);
  EXPECT_EQ(pool.first->capacity, 16384);
  uint8_t* b = (uint8_t*)smem_alloc(&pool, 8);
  EXPECT_EQ(b, a + 8);
  uint8_t* c = (uint8_t*)smem_alloc(&pool, 13);
  EXPECT_EQ(c, a + 16);
  EXPECT_EQ((uint8_t*)smem_alloc(&pool, 1), a + 32);
  EXPECT_EQ(pool.first->used, 40);
}

TEST_F(ChunkPool, LargeRequestsOpenChunksOfTheirOwnSize) {
  const struct {
    int64_t request, capacity;
  } cases[] = {{20000, 20000}, {20001, 20008}, {16384, 16384}, {16385, 16392}};
  for (const auto& c : cases) {
    C_SEARCH_MEMORY p;
    smem_init(&p, msg);
    ASSERT_NE(smem_alloc(&p, c.request), nullptr);
    EXPECT_EQ(p.first->capacity, c.capacity) << c.request;
    smem_free(&p);
  }
}

TEST_F(ChunkPool, ResetReusesTheChunksInListOrder) {
  uint8_t* first = (uint8_t*)smem_alloc(&pool, 100);
  ASSERT_NE(smem_alloc(&pool, 16300), nullptr);  // does not fit: second chunk
  EXPECT_EQ(pool.chunk_count, 2);
  EXPECT_EQ(pool.current, pool.last);
  // The room left in the first chunk is not revisited before a reset.
  uint8_t* small = (uint8_t*)smem_alloc(&pool, 8);
  EXPECT_TRUE(small >= pool.last->data && small < pool.last->data + pool.last->capacity);
  smem_reset(&pool);
  EXPECT_EQ(smem_alloc(&pool, 8), first);
  EXPECT_EQ(pool.current, pool.first);
  ASSERT_NE(smem_alloc(&pool, 16380), nullptr);  // moves on to the kept second chunk
  EXPECT_EQ(pool.current, pool.last);
  EXPECT_EQ(pool.chunk_count, 2);
  EXPECT_EQ(smem_alloc(&pool, 0), nullptr);
  EXPECT_EQ(smem_alloc(&pool, -5), nullptr);
  EXPECT_STREQ(msg, "");
  smem_free(&pool);
  EXPECT_EQ(pool.chunk_count, 0);
  EXPECT_EQ(pool.current, nullptr);
  EXPECT_NE(smem_alloc(&pool, 8), nullptr);  // usable after a free
}

// Each refusal writes its own text, keeps every chunk in the list and
// leaves the pool usable; nothing leaks.
TEST_F(ChunkPool, RefusalsKeepThePoolWhole) {
  SmallHeapScope heap;
  // Chunk data beyond the heap's block, on an empty pool.
  EXPECT_EQ(smem_alloc(&pool, 70001), nullptr);
  EXPECT_STREQ(msg, "cannot allocate 70008 bytes (C851233)");
  EXPECT_EQ(pool.chunk_count, 0);
  EXPECT_EQ(pool.current, nullptr);
  // The same after a chunk exists: the last chunk is current again.
  ASSERT_NE(smem_alloc(&pool, 16000), nullptr);
  EXPECT_EQ(smem_alloc(&pool, 70001), nullptr);
  EXPECT_EQ(pool.chunk_count, 1);
  EXPECT_EQ(pool.current, pool.last);
  EXPECT_NE(smem_alloc(&pool, 300), nullptr);
  // A chunk record the full heap cannot give.
  heap.fill();
  EXPECT_EQ(smem_alloc(&pool, 1000), nullptr);
  EXPECT_EQ(std::string(msg), "cannot allocate " + std::to_string(sizeof(T_MEMORY_CHUNK)) + " bytes (C851235)");
  EXPECT_EQ(pool.chunk_count, 1);
  EXPECT_EQ(pool.current, pool.last);
  C_SEARCH_MEMORY fresh;
  smem_init(&fresh, msg);
  EXPECT_EQ(smem_alloc(&fresh, 8), nullptr);
  EXPECT_EQ(std::string(msg), "cannot allocate " + std::to_string(sizeof(T_MEMORY_CHUNK)) + " bytes (C851234)");
  heap.release_fill();
  EXPECT_NE(smem_alloc(&pool, 1000), nullptr);
  EXPECT_EQ(pool.chunk_count, 2);
  smem_free(&pool);
  EXPECT_TRUE(heap.empty());
}

}  // namespace
