/*
 * Checks what the heap says about itself: its status text, its list of live allocations and its
 * free-page records. Each test sets up a small heap through the fixture, changes it with a few
 * allocations and frees, and compares the output with an exact expected text or array. Text
 * reaches the test through a captured stream, a caller's buffer or a scratch file read back whole.
 * Many expected numbers follow from one rule: a request grows by a 24-byte header and is rounded
 * up to whole pages of 1024 bytes.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "sys/sy-heap.h"
#include "sys/sy-msg.h"
#include "tests/sys/sy-heap_fixture.h"
#include "tests/sys/sy-stream_capture.h"
#include "tests/tqv-test-scratch.h"

namespace {

constexpr int32_t kPage = 1024;  // the fixture heap's page size

std::string read_file(const std::string& path) {
  FILE* f = fopen(path.c_str(), "r");
  // A file that was never written thus reads differently from an empty one.
  if (f == nullptr) return "<missing>";
  std::string s;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

std::string hex(const void* p) {
  char b[32];
  snprintf(b, sizeof b, "%08lX", (unsigned long)(uintptr_t)p);
  return b;
}

}  // namespace

TEST(SyHeapStatus, PrintShowsEveryBlockAndTheSummary) {
  Heap heap(2, 8 * kPage);
  // 3000 + 24 bytes take 3 pages, which leaves 5 of 8 (62.50 %) and a mean of (8 + 5) / 2 = 6.50.
  // The expected text names block 1, so this test also depends on which block the heap picks for
  // the first request.
  sy_heap_alloc_at(&heap.h, "t", 1, 3000);  // block 1: 3 pages
  std::string text = capture([&](FILE* f) { sy_heap_print(&heap.h, f); });
  std::string want = "Block  0: " + hex(heap.h.blocks[0].memory) +
                     ", 8/8 free page (100.00 % Free)\n"
                     "Block  1: " + hex(heap.h.blocks[1].memory) +
                     ", 5/8 free page (62.50 % Free)\n"
                     "No of Blocks   = 2 Block\n"
                     "Block Size     = 8192 Byte.\n"
                     "Page Size      = 1024 Byte.\n"
                     "Max  Free Page = 8 Page\n"
                     "Min  Free Page = 5 Page\n"
                     "Mean Free Page = 6.50 Page/Block\n";
  EXPECT_EQ(text, want);
}

TEST(SyHeapStatus, UnboundLazyBlocksShowAsEmpty) {
  // The nonzero idle time leaves block 1 without memory until it is needed. Such a block counts as
  // 0 pages, which pulls the minimum down to 0.
  Heap heap(2, 8 * kPage, 30);
  std::string text = capture([&](FILE* f) { sy_heap_print(&heap.h, f); });
  EXPECT_NE(text.find("Block  1: 00000000, 0/0 free page (0.00 % Free)\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Min  Free Page = 0 Page\n"), std::string::npos);
}

TEST(SyHeapStatus, FormatStopsAtTheFirstLineThatDoesNotFit) {
  Heap heap(2, 8 * kPage);
  // The wording here is "page free", while sy_heap_print writes "free page".
  std::string first = "Block  0: " + hex(heap.h.blocks[0].memory) +
                      ", 8/8 page free (100.00 % Free)\n";
  char full[2048];
  sy_heap_format_status(&heap.h, full, sizeof full);
  EXPECT_EQ(std::string(full).rfind(first, 0), 0u) << full;
  EXPECT_NE(std::string(full).find("Mean Free Page = 8.00 Page/Block\n"), std::string::npos);

  struct Case {
    int32_t size;
    std::string want;
  } cases[] = {
      {1, ""},
      {(int32_t)first.size(), ""},  // no room for the NUL
      {(int32_t)first.size() + 1, first},
      {(int32_t)first.size() + 20, first},
  };
  for (const Case& c : cases) {
    // The 'x' filling shows that the terminating NUL is written by the call, even when no line
    // fits. With 20 bytes to spare the second line is left out whole, not cut.
    std::string buf(c.size, 'x');
    sy_heap_format_status(&heap.h, buf.data(), c.size);
    EXPECT_EQ(std::string(buf.c_str()), c.want) << c.size;
  }
}

TEST(SyHeapLeaks, ReportListsLiveAllocationsWithTagLineAndBytes) {
  TqvScratchDir dir("heap");
  std::string path = dir / "vrx.out";
  Heap heap(2, 8 * kPage);
  // 2000 + 24 bytes take 2 pages, and the report gives the size of those pages, 2048, not the size
  // asked for.
  void* live = sy_heap_alloc_at(&heap.h, "src-ts/ts-fpst1", 120, 2000);
  void* gone = sy_heap_alloc_at(&heap.h, "src-ts/ts-btr2", 9, 10);
  sy_heap_free(&heap.h, gone);
  ASSERT_NE(live, nullptr);
  sy_heap_dump_allocations(&heap.h, path.c_str());
  EXPECT_EQ(read_file(path), " src-ts/ts-fpst1  120 : 2048\n");
  sy_heap_dump_allocations(&heap.h, path.c_str());  // appends
  EXPECT_EQ(read_file(path), " src-ts/ts-fpst1  120 : 2048\n src-ts/ts-fpst1  120 : 2048\n");
  sy_heap_dump_allocations(&heap.h, (path + "/no/such/dir").c_str());  // quietly nothing
}

TEST(SyHeapLeaks, HeaderLookalikesInsideALiveAllocationAreNotListed) {
  TqvScratchDir dir("heap");
  std::string path = dir / "vrx.out";
  Heap heap(1, 8 * kPage);
  uint8_t* p = (uint8_t*)sy_heap_alloc_at(&heap.h, "owner", 5, 3 * kPage - 24);
  ASSERT_NE(p, nullptr);
  // The caller's bytes at the start of the allocation's second page look
  // exactly like a live header of this block.
  T_ALLOC_HEADER fake{};
  fake.n_page = 1;
  fake.block = 0;
  fake.line = 77;
  sy_alloc_tag_set(&fake, "phantom");
  // p - 24 is the header at the start of the run, so one page further is where a header would
  // stand if a run began there. A report that judged pages by their bytes alone would list
  // "phantom".
  memcpy(p - 24 + kPage, &fake, sizeof fake);
  // So do stale bytes that an allocation left on what is now a free page.
  uint8_t* gone = (uint8_t*)sy_heap_alloc_at(&heap.h, "gone", 6, 2 * kPage - 24);
  // The stale header must land on page 4, the second page of this run, so the run has to start
  // right behind the owner's three pages.
  ASSERT_EQ(gone, p + 3 * kPage);
  memcpy(gone - 24 + kPage, &fake, sizeof fake);
  sy_heap_free(&heap.h, gone);
  sy_heap_dump_allocations(&heap.h, path.c_str());
  EXPECT_EQ(read_file(path), "           owner    5 : 3072\n");
}

TEST(SyHeapLeaks, DefaultFileNameIsVrxOut) { EXPECT_STREQ(SY_HEAP_LEAK_FILE, "vrx.out"); }

TEST(SyHeapSnapshot, RecordsFreePagesPerBlockAndComparesBytewise) {
  Heap heap(2, 8 * kPage);
  int32_t a[SY_HEAP_SNAPSHOT_BYTES(2) / 4], b[SY_HEAP_SNAPSHOT_BYTES(2) / 4];
  int32_t len = 0;
  EXPECT_EQ(sy_heap_snapshot(&heap.h, a, sizeof a, &len), 36);
  EXPECT_EQ(len, 36);
  // The record opens with its own length in bytes: 9 words of 4 bytes are 36. Five words come
  // before the blocks, then two for each block, the free pages first.
  const int32_t want[] = {36, 2, 8192, 1024, 2, 8, 8, 8, 8};
  EXPECT_EQ(memcmp(a, want, sizeof want), 0);

  void* p = sy_heap_alloc_at(&heap.h, "t", 1, 1500);
  sy_heap_snapshot(&heap.h, b, sizeof b, &len);
  EXPECT_NE(sy_heap_snapshot_differs(a, b), 0);
  // Either block may serve the request, so the header tells which one to expect at 6 free pages:
  // 1500 + 24 bytes take 2 of 8.
  int used = sy_alloc_header(p)->block;  // the block that served it
  ASSERT_LT(used, 2);
  EXPECT_EQ(b[5 + 2 * used], 6);
  EXPECT_EQ(b[5 + 2 * (1 - used)], 8);
  const char* lines[2] = {"8/8 free page (100.00 % Free)\n", "6/8 free page (75.00 % Free)\n"};
  std::string text = capture([&](FILE* f) { sy_heap_print_snapshot(&heap.h, f, b); });
  EXPECT_EQ(text, std::string("No of Blocks   = 2 Block\n"
                              "Block Size     = 8192 Byte.\n"
                              "Page Size      = 1024 Byte.\n"
                              "Block  0: ") +
                      lines[used == 0] + "Block  1: " + lines[used == 1]);
  sy_heap_free(&heap.h, p);
  sy_heap_snapshot(&heap.h, b, sizeof b, &len);
  EXPECT_EQ(sy_heap_snapshot_differs(a, b), 0);

  // A record of 20 bytes with no blocks. The array ends there, so the comparison has to be settled
  // without reading the 36 bytes that a holds.
  int32_t shorter[5] = {20, 0, 8192, 1024, 0};
  EXPECT_EQ(sy_heap_snapshot_differs(a, shorter), 1);
}

TEST(SyHeapSnapshot, TooSmallARecordIsRefusedUntouched) {
  Heap heap(3, 8 * kPage);
  // Three blocks need 5 + 2 * 3 = 11 words, 44 bytes, against the 16 here. The needed length is
  // still reported, so a caller can learn it from the refusal.
  int32_t rec[4] = {-7, -7, -7, -7};
  int32_t len = 0;
  EXPECT_EQ(sy_heap_snapshot(&heap.h, rec, sizeof rec, &len), -1);
  EXPECT_EQ(len, SY_HEAP_SNAPSHOT_BYTES(3));
  EXPECT_EQ(rec[0], -7);
}
