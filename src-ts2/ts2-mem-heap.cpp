// Kernel-heap blocks of the search layer; see ts2-mem-heap.h.
#include "src-ts2/ts2-mem-heap.h"

#include "src-ts/ts-sfile.h"
#include "src-ts/ts-wsp-env.h"

void* srch_heap_alloc(const char* tag, int line, int64_t n) {
  // The upper limit keeps the cast to size_t exact even where that type has 32 bits.
  if (n <= 0 || n > INT32_MAX) return nullptr;
  return sfile_mem_alloc(wsp_heap(), tag, line, (size_t)n);
}

void srch_heap_free(void* p) { sfile_mem_free(wsp_heap(), p); }

int32_t* srch_alloc_int32(const char* tag, int line, int64_t count) {
  // The count is checked before it is multiplied: the largest one accepted, 536870911, asks for
  // 2147483644 bytes.
  return count > 0 && count <= INT32_MAX / 4 ? (int32_t*)srch_heap_alloc(tag, line, count * 4) : nullptr;
}

uint32_t* srch_alloc_uint32(const char* tag, int line, int64_t count) {
  return (uint32_t*)srch_alloc_int32(tag, line, count);
}

uint16_t* srch_alloc_uint16(const char* tag, int line, int64_t count) {
  return count > 0 && count <= INT32_MAX / 2 ? (uint16_t*)srch_heap_alloc(tag, line, count * 2) : nullptr;
}

uint8_t* srch_alloc_uint8(const char* tag, int line, int64_t count) {
  // One byte per element, so the range check in srch_heap_alloc covers the count too.
  return (uint8_t*)srch_heap_alloc(tag, line, count);
}
