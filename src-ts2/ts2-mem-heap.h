// Kernel-heap blocks of the search layer. Every array that crosses between
// the search's objects (record sets, rank arrays, pools, work buffers) comes
// from here and goes back here, so that any of them may free what another
// allocated. The working memory of the current workspace is used when there
// is one, the C run time otherwise (unit tests without a kernel); a block
// must be freed while the same workspace is current.
//
// A request of 0 bytes, or one beyond what a 32-bit size can name, is
// refused (null), so that a caller's size arithmetic never wraps silently.
#ifndef SRC_TS2_TS2_MEM_HEAP_H
#define SRC_TS2_TS2_MEM_HEAP_H

#include <stddef.h>
#include <stdint.h>

// At least n bytes tagged with the source file and line, or null.
void* srch_heap_alloc(const char* tag, int line, int64_t n);
// Gives a block back; null is ignored.
void srch_heap_free(void* p);

// Typed helpers for the parallel arrays of the search: count elements, or
// null when the count is not positive or the heap refuses.
int32_t* srch_alloc_int32(const char* tag, int line, int64_t count);
uint32_t* srch_alloc_uint32(const char* tag, int line, int64_t count);
uint16_t* srch_alloc_uint16(const char* tag, int line, int64_t count);
uint8_t* srch_alloc_uint8(const char* tag, int line, int64_t count);

#endif
