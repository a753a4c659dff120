// The memory split of the posting cache; see ts-fpst-pcache.h.
#include <math.h>

#include "src-ts/ts-fpst-pcache.h"

const int32_t cpost_level_sizes[CPOST_LEVELS] = {16, 64, 160, 440, 1000, 2000, 4000, 8000, 16336};

namespace {

// Buckets of all levels when each level gets a ninth of the bucket memory.
int64_t buckets_for(int64_t bucket_memory) {
  const int64_t per_level = bucket_memory / CPOST_LEVELS;
  int64_t total = 0;
  for (int i = 0; i < CPOST_LEVELS; i++) total += per_level / (CPOST_HEADER + cpost_level_sizes[i]);
  return total;
}

}  // namespace

void cpost_sizing(int64_t memory, int32_t* key_slots, int64_t* key_table_bytes, int64_t* bucket_memory,
                  int64_t level_memory[CPOST_LEVELS]) {
  if (memory < 0) memory = 0;
  // Four key slots per bucket: most keys of a bulk run hold a small bucket,
  // so slots (4 bytes each) must outnumber buckets several times over.
  double low = 0.0, high = 0.99;
  int64_t k = 0, b = memory;
  while (low <= high) {
    const double f = (low + high) / 2;
    k = (int64_t)((double)memory * f);
    b = memory - k;
    const int64_t t = buckets_for(b);
    const double ratio = t > 0 ? (double)(k / 4) / (double)t : INFINITY;
    const double whole = floor(ratio);
    if (whole == 4.0) break;
    if (whole < 4.0)
      low = f + 0.000000001;
    else
      high = f - 0.000000001;
  }
  int64_t arrays = k / 4096;
  arrays = (arrays + 15) / 16 * 16;
  int64_t slots = arrays * CPOST_SLOTS_PER_ARRAY;
  if (slots > INT32_MAX / 2) slots = INT32_MAX / 2 / CPOST_SLOTS_PER_ARRAY * CPOST_SLOTS_PER_ARRAY;
  if (key_slots) *key_slots = (int32_t)slots;
  if (key_table_bytes) *key_table_bytes = slots * 4;
  if (bucket_memory) *bucket_memory = b;
  if (level_memory)
    for (int i = 0; i < CPOST_LEVELS; i++) level_memory[i] = b / CPOST_LEVELS;
}

void cpost_key_capacity(int64_t memory, int32_t* key_slots) {
  cpost_sizing(memory, key_slots, nullptr, nullptr, nullptr);
}
