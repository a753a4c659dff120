/*
 * Builds, fills and releases a table of equally sized, zeroed segments taken from a page heap.
 * Both init forms share one table setup; the eager one then runs sy_sarr_reach over the segments,
 * while the lazy one leaves the entries null until a caller reaches them. A null entry therefore
 * means "not taken yet" to both sy_sarr_reach and sy_sarr_free.
 */
#include "sys/sy-sarr.h"

#include <string.h>

#include "sys/sy-msg.h"

namespace {

// The table of an array whose segments are all still to be taken.
int init_table(char* msg, C_SEG_ARRAY* sa, int32_t elem_size, int32_t count, int32_t min_per_segment,
               C_PAGE_HEAP* heap, int32_t* out_capacity) {
  if (msg != nullptr) msg[0] = '\0';
  // Clearing first keeps the table pointer null on the early failures below, so sy_sarr_free then
  // finds nothing to do.
  memset(sa, 0, sizeof *sa);
  sa->capacity = count;
  sa->elem_size = elem_size;
  sa->heap = heap;
  if (out_capacity != nullptr) *out_capacity = 0;
  if (heap == nullptr || elem_size <= 0 || count < 0)
    return sy_msg(msg, "insufficient working memory.");

  // A minimum of 100 gives per 128, shift 7 and mask 127, so element 300 lies in segment 2 at
  // position 44. The limit of 30 keeps per within int32_t.
  int32_t per = 1, shift = 0;
  while (per < min_per_segment && shift < 30) {
    per <<= 1;
    shift++;
  }
  sa->per_segment = per;
  sa->shift = shift;
  sa->mask = per - 1;
  // Dividing count - 1 rounds up without overflow: 300 elements at 128 each give 299 / 128 + 1 = 3
  // segments, a capacity of 384. An empty array still gets one segment.
  int32_t n_segment = count > 0 ? (count - 1) / per + 1 : 1;
  int64_t segment_bytes = (int64_t)elem_size * per;
  // Both products are formed in 64 bits; the second bound lets the callers compute the capacity in
  // int32_t.
  if (segment_bytes > INT32_MAX || (int64_t)n_segment * per > INT32_MAX)
    return sy_msg(msg, "insufficient working memory.");

  size_t table_bytes = (size_t)n_segment * sizeof(uint8_t*);
  sa->segments = (uint8_t**)sy_heap_alloc_at(heap, SY_SARR_TAG, 38, table_bytes);
  if (sa->segments == nullptr) return sy_msg(msg, "insufficient working memory.");
  memset(sa->segments, 0, table_bytes);
  sa->n_segment = n_segment;
  return 0;
}

}  // namespace

int sy_sarr_reach(char* msg, C_SEG_ARRAY* sa, int32_t i) {
  uint8_t** at = &sa->segments[i >> sa->shift];
  if (*at != nullptr) return 0;
  const size_t bytes = (size_t)sa->elem_size * (size_t)sa->per_segment;
  *at = (uint8_t*)sy_heap_alloc_at(sa->heap, SY_SARR_TAG, 46, bytes);
  if (*at == nullptr) return sy_msg(msg, "insufficient working memory.");
  memset(*at, 0, bytes);
  return 0;
}

int sy_sarr_init_lazy(char* msg, C_SEG_ARRAY* sa, int32_t elem_size, int32_t count, int32_t min_per_segment,
                      C_PAGE_HEAP* heap, int32_t* out_capacity) {
  const int r = init_table(msg, sa, elem_size, count, min_per_segment, heap, out_capacity);
  if (r < 0) return r;
  sa->capacity = sa->n_segment * sa->per_segment;
  if (out_capacity != nullptr) *out_capacity = sa->capacity;
  return 0;
}

int sy_sarr_init(char* msg, C_SEG_ARRAY* sa, int32_t elem_size, int32_t count,
                 int32_t min_per_segment, C_PAGE_HEAP* heap, int32_t* out_capacity) {
  int r = init_table(msg, sa, elem_size, count, min_per_segment, heap, out_capacity);
  if (r < 0) return r;
  for (int32_t s = 0; s < sa->n_segment; s++) {
    // s << shift is the first element of segment s.
    if ((r = sy_sarr_reach(msg, sa, s << sa->shift)) < 0) return r;
  }
  sa->capacity = sa->n_segment * sa->per_segment;
  if (out_capacity != nullptr) *out_capacity = sa->capacity;
  return 0;
}

int sy_sarr_free(C_SEG_ARRAY* sa) {
  if (sa->segments == nullptr) return 0;
  for (int32_t s = 0; s < sa->n_segment; s++)
    if (sa->segments[s] != nullptr) sy_heap_free(sa->heap, sa->segments[s]);
  // The table goes last because the loop above reads the segment pointers from it.
  sy_heap_free(sa->heap, sa->segments);
  sa->segments = nullptr;
  sa->n_segment = 0;
  return 0;
}
