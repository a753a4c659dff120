// Status report, leak report and status snapshots of the page heap. They
// read page maps and headers without taking locks: the figures are a
// moment's view, good enough for a status page or a shutdown report.
#include <stdio.h>
#include <string.h>

#include "sys/sy-buf-bitset.h"
#include "sys/sy-heap-internal.h"
#include "sys/sy-heap.h"

namespace {

double percent(int32_t part, int32_t whole) {
  // A lazy block that was never bound has 0 of 0 pages; show it as 0 %.
  return whole > 0 ? (double)part * 100.0 / (double)whole : 0.0;
}

// Emits the report line by line into `emit`, which answers false to stop.
template <class Emit>
void report(const C_PAGE_HEAP* heap, const char* block_format, Emit emit) {
  char line[256];
  int32_t max_free = 0, min_free = 0;
  int64_t sum = 0;
  for (int32_t i = 0; i < heap->n_block; i++) {
    const C_PAGE_BLOCK* b = &heap->blocks[i];
    int32_t free_pages = sy_bitset_clear_count(&b->map);
    snprintf(line, sizeof line, block_format, i, (unsigned long)(uintptr_t)sy_block_memory(b),
             free_pages, b->map.n_bit, percent(free_pages, b->map.n_bit));
    if (!emit(line)) return;
    if (i == 0 || free_pages > max_free) max_free = free_pages;
    if (i == 0 || free_pages < min_free) min_free = free_pages;
    sum += free_pages;
  }
  double mean = heap->n_block > 0 ? (double)sum / heap->n_block : 0.0;
  snprintf(line, sizeof line, "No of Blocks   = %d Block\n", heap->n_block);
  if (!emit(line)) return;
  snprintf(line, sizeof line, "Block Size     = %d Byte.\n", heap->block_size);
  if (!emit(line)) return;
  snprintf(line, sizeof line, "Page Size      = %d Byte.\n", heap->page_size);
  if (!emit(line)) return;
  snprintf(line, sizeof line, "Max  Free Page = %d Page\n", max_free);
  if (!emit(line)) return;
  snprintf(line, sizeof line, "Min  Free Page = %d Page\n", min_free);
  if (!emit(line)) return;
  snprintf(line, sizeof line, "Mean Free Page = %.2f Page/Block\n", mean);
  emit(line);
}

}  // namespace

void sy_heap_print(const C_PAGE_HEAP* heap, FILE* out) {
  report(heap, "Block %2d: %08lX, %d/%d free page (%.2f %% Free)\n", [out](const char* line) {
    fputs(line, out);
    return true;
  });
  fflush(out);
}

void sy_heap_format_status(const C_PAGE_HEAP* heap, char* buf, int32_t size) {
  if (buf == nullptr || size <= 0) return;
  buf[0] = '\0';
  size_t used = 0;
  report(heap, "Block %2d: %08lX, %d/%d page free (%.2f %% Free)\n", [&](const char* line) {
    size_t len = strlen(line);
    if (used + len + 1 > (size_t)size) return false;
    memcpy(buf + used, line, len + 1);
    used += len;
    return true;
  });
}

void sy_heap_dump_allocations(const C_PAGE_HEAP* heap, const char* path) {
  FILE* f = fopen(path != nullptr ? path : SY_HEAP_LEAK_FILE, "ae");
  if (f == nullptr) return;
  for (int32_t i = 0; i < heap->n_block; i++) sy_block_dump(&heap->blocks[i], f);
  fclose(f);
}

// Snapshot record, 32-bit words in memory order:
//   0 length in bytes = (5 + 2 n) * 4   1 block count n   2 block size
//   3 page size   4 block count n   then per block: free pages, bit count
int32_t sy_heap_snapshot(const C_PAGE_HEAP* heap, int32_t* rec, int32_t cap_bytes,
                         int32_t* out_len) {
  int32_t n = heap->n_block;
  int32_t len = SY_HEAP_SNAPSHOT_BYTES(n);
  if (out_len != nullptr) *out_len = len;
  if (rec == nullptr || cap_bytes < len) return -1;
  rec[0] = len;
  rec[1] = n;
  rec[2] = heap->block_size;
  rec[3] = heap->page_size;
  rec[4] = n;
  for (int32_t i = 0; i < n; i++) {
    rec[5 + 2 * i] = sy_bitset_clear_count(&heap->blocks[i].map);
    rec[6 + 2 * i] = heap->blocks[i].map.n_bit;
  }
  return len;
}

int sy_heap_snapshot_differs(const int32_t* a, const int32_t* b) {
  if (a[0] != b[0]) return 1;
  return memcmp(a, b, (size_t)a[0]);
}

void sy_heap_print_snapshot(const C_PAGE_HEAP* heap, FILE* out, const int32_t* rec) {
  // The length word bounds the walk, whatever the block count word says.
  int32_t n = rec[1];
  int32_t room = rec[0] / 4 >= 5 ? (rec[0] / 4 - 5) / 2 : 0;
  if (n > room) n = room;
  if (n < 0) n = 0;
  fprintf(out, "No of Blocks   = %d Block\n", rec[1]);
  fprintf(out, "Block Size     = %d Byte.\n", heap->block_size);
  fprintf(out, "Page Size      = %d Byte.\n", heap->page_size);
  for (int32_t i = 0; i < n; i++) {
    int32_t free_pages = rec[5 + 2 * i], n_bit = rec[6 + 2 * i];
    fprintf(out, "Block %2d: %d/%d free page (%.2f %% Free)\n", i, free_pages, n_bit,
            percent(free_pages, n_bit));
  }
  fflush(out);
}
