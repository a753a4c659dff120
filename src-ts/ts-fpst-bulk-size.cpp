// The split of bulk indexing's working memory between the key cache and
// the posting cache; see ts-fpst-bulk.h.
#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-fpst-pcache.h"
#include "src-ts/ts-kcache.h"
#include "sys/sy-heap.h"

#include <unistd.h>

int32_t fpst_bulk_unbounded_kb(int64_t available_kb) {
  if (available_kb >= 0 && available_kb < FPST_BULK_DEFAULT_WORKING_KB) return (int32_t)available_kb;
  return FPST_BULK_DEFAULT_WORKING_KB;
}

int32_t fpst_bulk_free_kb(const C_PAGE_HEAP* heap) {
  if (heap == nullptr) return 0;
  if (heap->n_block > 0) return sy_heap_free_kb(heap);
  // A heap without blocks hands every request to the C run time and counts
  // nothing free; taken at its word, bulk mode would get no caches at all
  // in a kernel whose configuration leaves the working memory unsized.
  const long pages = sysconf(_SC_AVPHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  const int64_t available = pages > 0 && page_size > 0 ? (int64_t)pages * page_size / 1024 : -1;
  return fpst_bulk_unbounded_kb(available);
}

int64_t fpst_bulk_budget_kb(int32_t free_kb, int percent) {
  if (free_kb <= 0 || percent <= 0) return 0;
  return (int64_t)free_kb * percent / 100;
}

void fpst_bulk_split(int64_t budget_kb, int32_t mean_len, int unique, int64_t* key_kb, int64_t* post_kb) {
  if (budget_kb < 0) budget_kb = 0;
  if (unique) {
    *key_kb = budget_kb;
    *post_kb = 0;
    return;
  }
  // Neither cache should run out long before the other: the keys the key
  // cache holds should about equal the keys the posting cache serves.
  double low = 0.0, high = 0.99;
  int64_t k = 0, p = budget_kb;
  while (low <= high) {
    const double s = (low + high) / 2;
    k = (int64_t)((double)budget_kb * s);
    p = budget_kb - k;
    int32_t key_capacity = 0, arrays = 0, post_keys = 0;
    ckey_capacity_for(k * 1024, mean_len, &key_capacity, &arrays);
    cpost_key_capacity(p * 1024, &post_keys);
    if ((int64_t)key_capacity - post_keys > 10)
      high = s - 0.0000001;
    else if ((int64_t)post_keys - key_capacity > 10)
      low = s + 0.0000001;
    else
      break;
  }
  *key_kb = k;
  *post_kb = p;
}

// The TEXT and LIST bits of an indexed field's type flags.
#define FIELD_TEXT 0x1ULL
#define FIELD_LIST 0x40000ULL

int32_t fpst_bulk_mean_length(int post_type, uint64_t type_flags, int32_t given) {
  if (post_type == FPST_TYPE_UNIQUE) return given + 1;
  if (post_type == FPST_TYPE_TEXT) return 10;
  if (post_type == FPST_TYPE_ROWID && (type_flags & FIELD_TEXT) && (type_flags & FIELD_LIST))
    return 10;
  return given;
}
