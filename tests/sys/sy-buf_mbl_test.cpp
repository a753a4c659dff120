/*
 * Checks the buffer list, which hands out memory from a fixed number of buffers made on demand,
 * and the growing containers that stand on it, for bytes, pointer-sized words and bits. A request
 * goes to a buffer with room and becomes its latest allocation; the tests follow this through the
 * sizes and pointers in m_mcb. Reset makes the space available again without giving up the
 * buffers. A container needs an initialised list before it can reserve, and a list on a heap must
 * be finalized before that heap.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "sys/sy-buf.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

namespace {

struct List {
  C_MBL m{};
  List(int32_t n, int32_t size, C_PAGE_HEAP* heap = nullptr) {
    EXPECT_EQ(sy_mbl_init(&m, n, size, heap), 0);
  }
  ~List() { sy_mbl_finalize(&m); }
};

std::string dump(const C_MBL* m) {
  char* text = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&text, &len);
  sy_mbl_dump(m, f);
  // Closing the stream flushes it and settles text and len, so it must come before they are read;
  // the memory then belongs to the caller, who frees it.
  fclose(f);
  std::string s(text, len);
  free(text);
  return s;
}

}  // namespace

TEST(SyMbl, InitRoundsTheBufferSizeAndCreatesBuffersOnFirstUse) {
  List l(3, 100);
  EXPECT_EQ(l.m.buffer_size, 112);
  EXPECT_EQ(l.m.max_n_mcb, 3);
  for (int i = 0; i < 3; i++) EXPECT_EQ(l.m.m_mcb[i].head, nullptr);
  uint8_t* a = (uint8_t*)sy_mbl_alloc(&l.m, 5);
  uint8_t* b = (uint8_t*)sy_mbl_alloc(&l.m, 5);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(b - a, 8);
  EXPECT_EQ(a, l.m.m_mcb[0].head);
  // Each request of 5 bytes is rounded up to 8, so two take 16 of the 112 bytes.
  EXPECT_EQ(l.m.m_mcb[0].free_size, 112 - 16);
  EXPECT_EQ(l.m.m_mcb[1].head, nullptr);
}

TEST(SyMbl, SmallRequestsRefillEarlierBuffersFirst) {
  List l(2, 112);
  uint8_t* a = (uint8_t*)sy_mbl_alloc(&l.m, 100);
  uint8_t* b = (uint8_t*)sy_mbl_alloc(&l.m, 100);
  // 10 is rounded up to 12, exactly what the first buffer has left after 100 of its 112 bytes, so
  // the list goes back to it and last_used returns to 0.
  uint8_t* c = (uint8_t*)sy_mbl_alloc(&l.m, 10);
  EXPECT_EQ(a, l.m.m_mcb[0].head);
  EXPECT_EQ(b, l.m.m_mcb[1].head);
  EXPECT_EQ(c, a + 100);
  EXPECT_EQ(l.m.last_used, 0);
  EXPECT_EQ(sy_mbl_alloc(&l.m, 13), nullptr);  // 16 bytes: no buffer has them
}

TEST(SyMbl, RefusesWhatNoBufferCanHold) {
  List l(2, 64);
  EXPECT_EQ(sy_mbl_alloc_raw(&l.m, 65), nullptr);
  EXPECT_EQ(sy_mbl_alloc(&l.m, -1), nullptr);
  EXPECT_NE(sy_mbl_alloc_raw(&l.m, 64), nullptr);
  EXPECT_NE(sy_mbl_alloc_raw(&l.m, 64), nullptr);
  EXPECT_EQ(sy_mbl_alloc_raw(&l.m, 1), nullptr);
}

TEST(SyMbl, ResetKeepsBuffersAndHandsOutTheSameAddresses) {
  List l(2, 64);
  // 60 of 64 bytes leave too little for another 60, so each request gets a buffer of its own.
  void* a = sy_mbl_alloc(&l.m, 60);
  void* b = sy_mbl_alloc(&l.m, 60);
  uint8_t* head1 = l.m.m_mcb[1].head;
  sy_mbl_reset(&l.m);
  EXPECT_EQ(l.m.m_mcb[0].prev, nullptr);
  EXPECT_EQ(l.m.m_mcb[1].head, head1);
  EXPECT_EQ(sy_mbl_alloc(&l.m, 60), a);
  EXPECT_EQ(sy_mbl_alloc(&l.m, 60), b);
}

TEST(SyMbl, PrepareCreatesTheFirstBuffersAndFinalizeIsRepeatable) {
  C_MBL m{};
  EXPECT_EQ(sy_mbl_finalize(&m), 0);  // never initialised
  ASSERT_EQ(sy_mbl_init(&m, 4, 32, nullptr), 0);
  EXPECT_EQ(sy_mbl_prepare(&m, 2), 0);
  EXPECT_NE(m.m_mcb[0].head, nullptr);
  EXPECT_NE(m.m_mcb[1].head, nullptr);
  EXPECT_EQ(m.m_mcb[2].head, nullptr);
  EXPECT_EQ(m.m_mcb[1].free_size, 32);
  EXPECT_EQ(sy_mbl_finalize(&m), 0);
  EXPECT_EQ(m.max_n_mcb, 0);
  EXPECT_EQ(sy_mbl_finalize(&m), 0);
}

TEST(SyMbl, GrowingTheLatestAllocationInItsBufferKeepsThePointer) {
  List l(2, 64);
  sy_mbl_alloc(&l.m, 8);
  char* p = (char*)sy_mbl_alloc(&l.m, 8);
  strcpy(p, "abcdefg");
  EXPECT_EQ(sy_mbl_realloc(&l.m, p, 8, 40), p);
  // The allocation starts at offset 8 and now takes 40 bytes, so 48 of the 64 are used.
  EXPECT_EQ(l.m.m_mcb[0].free_size, 64 - 48);
  EXPECT_EQ(sy_mbl_realloc(&l.m, p, 40, 40), p);  // no growth, nothing changes
  EXPECT_EQ(l.m.m_mcb[0].free_size, 64 - 48);
}

TEST(SyMbl, GrowingTheOnlyAllocationOfABufferPastItEnlargesTheBuffer) {
  List l(2, 64);
  char* p = (char*)sy_mbl_alloc(&l.m, 16);
  strcpy(p, "keep me");
  // The growth of 134 bytes exceeds the 48 that are free. 64 + 134 = 198 is rounded up to 256, and
  // the text must survive the enlargement.
  char* q = (char*)sy_mbl_realloc(&l.m, p, 16, 150);
  ASSERT_NE(q, nullptr);
  EXPECT_STREQ(q, "keep me");
  EXPECT_EQ(q, (char*)l.m.m_mcb[0].head);
  // Enlarged to a multiple of 64 above the old size plus the growth.
  EXPECT_EQ(l.m.m_mcb[0].buf_size, 256);
  EXPECT_EQ(l.m.m_mcb[0].free_size, 256 - 150);
  EXPECT_EQ(l.m.m_mcb[0].curr, l.m.m_mcb[0].head + 150);
  EXPECT_EQ(l.m.m_mcb[1].head, nullptr);
}

TEST(SyMbl, GrowingAnOlderAllocationCopiesIt) {
  List l(2, 64);
  char* p = (char*)sy_mbl_alloc(&l.m, 16);
  strcpy(p, "older");
  char* later = (char*)sy_mbl_alloc(&l.m, 16);
  // The later allocation lies directly behind p, so p cannot grow in place; the copy goes to
  // offset 32, where 24 bytes still fit.
  char* q = (char*)sy_mbl_realloc(&l.m, p, 16, 24);
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, p);
  EXPECT_EQ(q, later + 16);
  EXPECT_STREQ(q, "older");
  EXPECT_STREQ(p, "older");  // the old space stays until the next reset
}

TEST(SyMbl, BuffersFromAHeapAreTaggedWithTheListsSource) {
  char msg[SY_MSG_SIZE];
  C_PAGE_HEAP heap{};
  ASSERT_EQ(sy_heap_init(msg, &heap, 1, 64 * 1024, 1024, 0), 0);
  {
    // The inner scope finalizes the list before the pages are counted and the heap goes, because
    // the list's buffers lie in that heap.
    List l(2, 1000, &heap);
    void* p = sy_mbl_alloc(&l.m, 100);
    ASSERT_NE(p, nullptr);
    char tag[SY_ALLOC_TAG_SIZE + 1];
    T_ALLOC_HEADER* table = sy_alloc_header(l.m.m_mcb);
    sy_alloc_tag_get(table, tag);
    EXPECT_STREQ(tag, "sys/sy-mem");
    // Tag and line are compared exactly, 231 for the buffer table and 243 for the enlarged buffer,
    // so these numbers must follow if the list's allocations come to record others.
    EXPECT_EQ(table->line, 231);
    // Enlarging the buffer moves it (the page behind is taken): the new
    // memory carries the resize line.
    sy_heap_alloc_at(&heap, "blocker", 1, 10);
    void* q = sy_mbl_realloc(&l.m, p, 100, 3000);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(sy_alloc_header(l.m.m_mcb[0].head)->line, 243);
  }
  EXPECT_EQ(sy_heap_free_pages(&heap), 63);  // only the blocker is left
  sy_heap_finalize(&heap);
}

TEST(SyMbl, DumpShowsTheStateOfUsedBuffersAndReadsNothingOutsideThem) {
  List l(4, 64);  // buffers from the C run time: no heap header in front
  char* p = (char*)sy_mbl_alloc(&l.m, 20);
  sy_mbl_alloc(&l.m, 8);
  char head[32];
  // Addresses differ between runs, so the expected text is built from the live pointers; the
  // format pads to eight digits and prints more where an address needs them.
  snprintf(head, sizeof head, "%08lX", (unsigned long)(uintptr_t)p);
  std::string text = dump(&l.m);
  char expect[512];
  // Allocations of 20 and 8 bytes leave 64 - 28 = 36 free, with curr at offset 28 and prev at 20,
  // the start of the latest one. Buffers 1 and 3 have rows of zeros, while buffer 2 has none.
  snprintf(expect, sizeof expect,
           "----- m_mcb = [00000000, 00000000]  0x%08lX max_n_mcb=4 -----\n"
           "MBL(4) [head | buf_size | free_size | curr(offset) | prev(offset) ]\n"
           "0 [0,0] %s 64 36 %08lX(28) %08lX(20)\n"
           "1 [0,0] 00000000 0 0 00000000(0) 00000000(0)\n"
           "3 [0,0] 00000000 0 0 00000000(0) 00000000(0)\n",
           (unsigned long)(uintptr_t)l.m.m_mcb, head, (unsigned long)(uintptr_t)(p + 28),
           (unsigned long)(uintptr_t)(p + 20));
  EXPECT_EQ(text, expect);
}

TEST(SyGrowBuffer, ReserveRoundsToSixteenAndKeepsItsContents) {
  List l(1, 256);
  C_GROW_BUFFER gb;
  // The nonzero pattern makes the checks below show that attach sets these fields itself.
  memset(&gb, 0x5A, sizeof gb);
  sy_growbuf_attach(&gb, &l.m);
  EXPECT_EQ(gb.data, nullptr);
  EXPECT_EQ(gb.capacity, 0);
  EXPECT_EQ(gb.user0 | gb.user1 | gb.user2 | gb.user3, 0);
  EXPECT_EQ(gb.step, 16);
  EXPECT_EQ(gb.mbl, &l.m);

  // Capacity goes up to a multiple of step: 17 gives 32, which already covers 20, and 100 gives
  // 112.
  EXPECT_EQ(sy_growbuf_reserve(&gb, 17), 0);
  EXPECT_EQ(gb.capacity, 32);
  void* data = gb.data;
  memcpy(gb.data, "0123456789abcdefXYZ", 20);
  EXPECT_EQ(sy_growbuf_reserve(&gb, 20), 0);
  EXPECT_EQ(gb.data, data);
  EXPECT_EQ(sy_growbuf_reserve(&gb, 100), 0);
  EXPECT_EQ(gb.capacity, 112);
  EXPECT_EQ(memcmp(gb.data, "0123456789abcdefXYZ", 20), 0);
}

TEST(SyGrowBuffer, FailedReserveLeavesTheBufferAsItWas) {
  List l(1, 64);
  C_GROW_BUFFER gb;
  sy_growbuf_attach(&gb, &l.m);
  ASSERT_EQ(sy_growbuf_reserve(&gb, 16), 0);
  sy_mbl_alloc(&l.m, 4);  // the buffer no longer starts its memory block
  void* data = gb.data;
  // The only buffer has 64 - 20 = 44 bytes left, and the 4-byte allocation behind the data keeps
  // it from growing in place, so the request fails.
  EXPECT_EQ(sy_growbuf_reserve(&gb, 64), -8);
  EXPECT_EQ(gb.data, data);
  EXPECT_EQ(gb.capacity, 16);

  C_GROW_BUFFER unbound;
  sy_ptrarray_init(&unbound);
  unbound.mbl = nullptr;
  EXPECT_EQ(sy_growbuf_reserve(&unbound, 1), -8);
}

TEST(SyGrowBuffer, WordArraysHoldPointerSizedWords) {
  List l(1, 1024);
  C_GROW_BUFFER gb;
  sy_growbuf_attach_b(&gb, &l.m);
  ASSERT_EQ(sy_growbuf_reserve_words(&gb, 3), 0);
  // Capacity counts words here, not bytes: 3 gives 16, and 17 gives 32.
  EXPECT_EQ(gb.capacity, 16);
  static int anchors[20];
  for (int i = 0; i < 16; i++) *sy_growbuf_item_at(&gb, i) = (sy_word_t)&anchors[i];
  ASSERT_EQ(sy_growbuf_reserve_words(&gb, 17), 0);
  EXPECT_EQ(gb.capacity, 32);
  for (int i = 0; i < 16; i++) EXPECT_EQ((int*)*sy_growbuf_item_at(&gb, i), &anchors[i]);
  EXPECT_EQ((uint8_t*)sy_growbuf_item_at(&gb, 1) - (uint8_t*)sy_growbuf_item_at(&gb, 0),
            (ptrdiff_t)sizeof(void*));
  // Only 32 words are taken from the buffer, so the second reserve grew the array in place; a copy
  // would have used 16 + 32.
  EXPECT_EQ(l.m.m_mcb[0].free_size, 1024 - 32 * (int)sizeof(void*));

  sy_growbuf_detach(&gb);
  EXPECT_EQ(gb.data, nullptr);
  EXPECT_EQ(gb.capacity, 0);
  EXPECT_EQ(gb.mbl, nullptr);
}

TEST(SyGrowBitmap, GrowsInWholeWordsAndReportsEachStep) {
  C_GROW_BITMAP gb;
  ASSERT_EQ(sy_growbitmap_init(&gb), 0);
  EXPECT_EQ(gb.max_n_bit, 0);
  EXPECT_EQ(sy_growbitmap_find_run(&gb, 1), -1);

  testing::internal::CaptureStdout();
  EXPECT_EQ(sy_growbitmap_grow(&gb, 33), 0);
  EXPECT_EQ(sy_growbitmap_grow(&gb, 20), 0);  // already large enough: silent
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "new_max_n_bit=33  new_n_byte=8 => rc=0\n");
  EXPECT_EQ(gb.n_byte, 8);
  // 33 bits need two 32-bit words, or 8 bytes; n_clear counts all 64 bits of them, while max_n_bit
  // stays at 33.
  EXPECT_EQ(gb.n_clear, 64);
  EXPECT_EQ(gb.max_n_bit, 33);

  // Runs are searched only below the maximum bit count.
  uint8_t* bytes = sy_growbitmap_bytes(&gb);
  bytes[0] = bytes[1] = bytes[2] = bytes[3] = 0xFF;
  EXPECT_TRUE(sy_growbitmap_test(&gb, 31));
  EXPECT_FALSE(sy_growbitmap_test(&gb, 32));
  EXPECT_EQ(sy_growbitmap_find_run(&gb, 1), 32);
  // Bit 33 is clear in memory but lies past the maximum, so bit 32 alone makes a run of 1 and no
  // more.
  EXPECT_EQ(sy_growbitmap_find_run(&gb, 2), -1);

  // Growth past the list's 8192-byte buffer keeps the bits already set.
  testing::internal::CaptureStdout();
  EXPECT_EQ(sy_growbitmap_grow(&gb, 100000), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "new_max_n_bit=100000  new_n_byte=12500 => rc=0\n");
  // Growth can move the bytes, so the pointer is fetched again.
  bytes = sy_growbitmap_bytes(&gb);
  EXPECT_EQ(bytes[3], 0xFF);
  EXPECT_EQ(bytes[4], 0x00);
  EXPECT_EQ(bytes[12499], 0x00);
  // The 32 bits were set through the byte pointer, which leaves n_clear alone, so it still counts
  // all 100000 bits.
  EXPECT_EQ(gb.n_clear, 12500 * 8);
  // Bits 32 to 99999 are 99968 bits, the longest run left.
  EXPECT_EQ(sy_growbitmap_find_run(&gb, 99968), 32);
  EXPECT_EQ(sy_growbitmap_finalize(&gb), 0);
}
