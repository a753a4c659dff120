// C_SEG_ARRAY: a large array of fixed-size elements split into equal
// segments, so that no single allocation exceeds the page heap's largest
// allocation. All segments are allocated and cleared at initialisation, or,
// for an array made by sy_sarr_init_lazy, each when sy_sarr_reach first
// asks for one of its elements; the capacity never changes. Element i lies in segment i >> shift at byte offset
// (i & mask) * element size.
//
// Not thread-safe: the owner serialises access.
#ifndef SYS_SY_SARR_H
#define SYS_SY_SARR_H

#include <stdint.h>

#include "sys/sy-heap.h"

#define SY_SARR_TAG "./../mod/all-temp\\sy-sarr"

struct C_SEG_ARRAY {
  uint8_t** segments;   // table of segment pointers
  int32_t n_segment;
  int32_t per_segment;  // a power of two, at least the asked minimum
  int32_t elem_size;
  int32_t shift;        // log2 of per_segment
  int32_t mask;         // per_segment - 1
  int32_t capacity;     // n_segment * per_segment once initialised
  C_PAGE_HEAP* heap;
};

// Empties msg and builds the array of `count` elements of `elem_size` bytes
// with at least `min_per_segment` elements per segment; *out_capacity gets
// segment count * elements per segment. 0, or -1 with "insufficient working
// memory." (what was allocated stays recorded; sy_sarr_free gives it back).
int sy_sarr_init(char* msg, C_SEG_ARRAY* sa, int32_t elem_size, int32_t count,
                 int32_t min_per_segment, C_PAGE_HEAP* heap, int32_t* out_capacity);

// The same array with the table alone: no segment is taken before
// sy_sarr_reach asks for it, so an array sized for the most it may hold
// costs only what is used.
int sy_sarr_init_lazy(char* msg, C_SEG_ARRAY* sa, int32_t elem_size, int32_t count, int32_t min_per_segment,
                      C_PAGE_HEAP* heap, int32_t* out_capacity);
// Makes element i (below the capacity) usable: its segment is allocated and
// cleared if it was not yet. 0, or -1 with "insufficient working memory."
// (msg may be null).
int sy_sarr_reach(char* msg, C_SEG_ARRAY* sa, int32_t i);

// Gives every segment and the table back to the heap; 0. Nothing happens
// when there is no table.
int sy_sarr_free(C_SEG_ARRAY* sa);

// Address of element i; i below the capacity is the caller's duty.
static inline void* sy_sarr_item(const C_SEG_ARRAY* sa, int32_t i) {
  return sa->segments[i >> sa->shift] + (int64_t)(i & sa->mask) * sa->elem_size;
}

#endif
