#include "sys/sy-sarr.h"

#include <string.h>

#include "sys/sy-msg.h"

int sy_sarr_init(char* msg, C_SEG_ARRAY* sa, int32_t elem_size, int32_t count,
                 int32_t min_per_segment, C_PAGE_HEAP* heap, int32_t* out_capacity) {
  if (msg != nullptr) msg[0] = '\0';
  memset(sa, 0, sizeof *sa);
  sa->capacity = count;
  sa->elem_size = elem_size;
  sa->heap = heap;
  if (out_capacity != nullptr) *out_capacity = 0;
  if (heap == nullptr || elem_size <= 0 || count < 0)
    return sy_msg(msg, "insufficient working memory.");

  int32_t per = 1, shift = 0;
  while (per < min_per_segment && shift < 30) {
    per <<= 1;
    shift++;
  }
  sa->per_segment = per;
  sa->shift = shift;
  sa->mask = per - 1;
  int32_t n_segment = count > 0 ? (count - 1) / per + 1 : 1;
  int64_t segment_bytes = (int64_t)elem_size * per;
  if (segment_bytes > INT32_MAX || (int64_t)n_segment * per > INT32_MAX)
    return sy_msg(msg, "insufficient working memory.");

  size_t table_bytes = (size_t)n_segment * sizeof(uint8_t*);
  sa->segments = (uint8_t**)sy_heap_alloc_at(heap, SY_SARR_TAG, 38, table_bytes);
  if (sa->segments == nullptr) return sy_msg(msg, "insufficient working memory.");
  memset(sa->segments, 0, table_bytes);
  sa->n_segment = n_segment;
  for (int32_t s = 0; s < n_segment; s++) {
    sa->segments[s] = (uint8_t*)sy_heap_alloc_at(heap, SY_SARR_TAG, 46, (size_t)segment_bytes);
    if (sa->segments[s] == nullptr) return sy_msg(msg, "insufficient working memory.");
    memset(sa->segments[s], 0, (size_t)segment_bytes);
  }
  sa->capacity = n_segment * per;
  if (out_capacity != nullptr) *out_capacity = sa->capacity;
  return 0;
}

int sy_sarr_free(C_SEG_ARRAY* sa) {
  if (sa->segments == nullptr) return 0;
  for (int32_t s = 0; s < sa->n_segment; s++) sy_heap_free(sa->heap, sa->segments[s]);
  sy_heap_free(sa->heap, sa->segments);
  sa->segments = nullptr;
  sa->n_segment = 0;
  return 0;
}
