// Posting merge; see ts2-nrqs-merge.h.
#include "src-ts2/ts2-nrqs-merge.h"

#include <string.h>

#include "src-ts/ts-fpst-locbuf.h"
#include "src-ts2/ts2-mem-heap.h"
#include "src-ts2/ts2-nrqs-sort.h"
#include "sys/sy-msg.h"

#define MERGE_TAG "src-ts2/ts2-nrqs.cpp"

namespace {

// Writes one merged posting into slot `out`: the scratch's distinct
// locations go into a new array of the buffer.
int emit(char* msg, C_LOCATION_BUFFER* locations, uint16_t* scratch, int32_t collected, int32_t record_id,
         int32_t* record_ids, uint32_t* handles, uint8_t* counts, int32_t out) {
  int32_t distinct = 0;
  nrqs_unique_uint16(scratch, &distinct, collected);
  uint32_t handle = 0;
  if (fpst_locbuf_reserve(locations, msg, distinct, &handle) < 0) return -1;
  record_ids[out] = record_id;
  counts[out] = (uint8_t)distinct;
  handles[out] = handle;
  if (distinct > 0) memcpy(fpst_locbuf_item(locations, handle), scratch, (size_t)distinct * sizeof(uint16_t));
  return 0;
}

}  // namespace

int nrqs_merge_postings(char* msg, int32_t* record_ids, uint32_t* handles, uint8_t* counts,
                        C_LOCATION_BUFFER* locations, int32_t* out_count, int32_t count) {
  if (count < 2) {
    *out_count = count;
    return 0;
  }
  const int32_t scratch_bytes = (NRQS_MERGE_MAX_LOCATIONS + 1) * (int32_t)sizeof(uint16_t);
  uint16_t* scratch = srch_alloc_uint16(MERGE_TAG, __LINE__, NRQS_MERGE_MAX_LOCATIONS + 1);
  if (scratch == nullptr) return sy_msg(msg, "cannot allocate %d bytes", scratch_bytes);
  nrqs_sort_postings_by_record(record_ids, handles, counts, count);
  int32_t out = 0;
  int32_t collected = 0;
  int32_t run_id = record_ids[0];
  int rc = 0;
  for (int32_t i = 0; i < count && rc == 0; i++) {
    if (i > 0 && record_ids[i] != run_id) {
      // Slot `out` is at most i - 1: the run that is written has been read.
      rc = emit(msg, locations, scratch, collected, run_id, record_ids, handles, counts, out++);
      collected = 0;
      run_id = record_ids[i];
    }
    if (rc < 0) break;
    const int32_t n = counts[i];
    // The first posting of a run always fits (at most 255 locations).
    if (collected == 0 || collected + n <= NRQS_MERGE_MAX_LOCATIONS) {
      if (n > 0) memcpy(scratch + collected, fpst_locbuf_item(locations, handles[i]), (size_t)n * sizeof(uint16_t));
      collected += n;
    }
  }
  if (rc == 0) rc = emit(msg, locations, scratch, collected, run_id, record_ids, handles, counts, out++);
  srch_heap_free(scratch);
  if (rc < 0) return -1;
  *out_count = out;
  return 0;
}
