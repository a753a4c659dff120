// The posting cache's buckets, offers, evictions and write-backs; see
// ts-fpst-pcache.h.
#include "src-ts/ts-fpst-pcache.h"

#include <string.h>

#include "sys/sy-bytes.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

#define PCACHE_TAG "src-ts/ts-fpst-pcache"

namespace {

inline C_BUCKET_HEADER* bucket_at(const C_CCB* l, int32_t i) {
  return (C_BUCKET_HEADER*)sy_sarr_item(&l->buckets, i);
}
inline uint8_t* bucket_data(C_BUCKET_HEADER* b) { return (uint8_t*)b + CPOST_HEADER; }

// The slot of a key whose array is there.
C_BUCKET_HEADER** key_slot(const C_POST_KEY_TABLE* t, int32_t key) {
  return &t->arrays[key / CPOST_SLOTS_PER_ARRAY][key % CPOST_SLOTS_PER_ARRAY];
}

// The slot of a covered key, its array taken and cleared on first use;
// null without memory for it.
C_BUCKET_HEADER** reach_key_slot(C_POST_CACHE* c, int32_t key) {
  C_BUCKET_HEADER*** at = &c->keys.arrays[key / CPOST_SLOTS_PER_ARRAY];
  if (*at == nullptr) {
    const size_t n = CPOST_SLOTS_PER_ARRAY * sizeof(C_BUCKET_HEADER*);
    C_BUCKET_HEADER** a = (C_BUCKET_HEADER**)sy_heap_alloc_at(c->heap, PCACHE_TAG, __LINE__, n);
    if (a == nullptr) return nullptr;
    memset(a, 0, n);
    *at = a;
  }
  return key_slot(&c->keys, key);
}

// Makes every bucket of the level free again: none handed out, the free
// list empty. Buckets are set up when first handed out, so a run takes and
// clears only the memory it uses, however large the level may grow.
void level_rebuild(C_CCB* l) {
  l->first_free = -1;
  l->fresh = 0;
  l->posts_written = l->buckets_written = l->evictions = l->page_accesses = 0;
}

int level_init(char* msg, C_POST_CACHE* c, int level, int64_t memory) {
  C_CCB* l = &c->levels[level];
  memset(l, 0, sizeof *l);
  l->level = level;
  l->data_size = cpost_level_sizes[level];
  l->first_free = -1;
  l->heap = c->heap;
  l->clock = &c->clock;
  l->keys = &c->keys;
  const int32_t elem = CPOST_HEADER + l->data_size;
  if (l->data_size % 4 != 0)
    return sy_msg(msg, "badly configured post bucket size %d(%d+%d).", elem, CPOST_HEADER, l->data_size);
  int64_t count = memory / elem;
  if (count > INT32_MAX / 2) count = INT32_MAX / 2;
  if (count <= 0) return 1;
  // The segmented array allocates whole segments of a power of two of
  // buckets; whole segments only, so the level never takes more than its
  // share of the budget (the key cache lives in the rest).
  int64_t per = 1;
  while (per < 0xFFFFF / elem + 1) per <<= 1;
  if (count >= per) {
    count = count / per * per;
  } else {
    per = 1;
    while (per * 2 <= count) per <<= 1;
    count = per;
  }
  int32_t got = 0;
  if (sy_sarr_init_lazy(msg, &l->buckets, elem, (int32_t)count, (int32_t)per, c->heap, &got) < 0) {
    sy_sarr_free(&l->buckets);
    return sy_msg(msg, "insufficient working memory (C232).");
  }
  l->bucket_count = (int32_t)count;
  int32_t target = (int32_t)((double)count * (0.25 - level * 0.1 / 8));
  l->evict_target = target > 1 ? target : 1;
  const int32_t least = (int32_t)((double)count * 0.05);
  l->evict_min = least > 1 ? least : 1;
  const int64_t age = count * 20;
  l->age_threshold = age > UINT32_MAX ? UINT32_MAX : (uint32_t)age;
  level_rebuild(l);
  return 0;
}

// Pops the head of the level's free list, else hands out the next bucket
// never used; null when neither is there (or its memory cannot be had).
// Callers hold the cache's lock, so one taker at a time moves fresh.
C_BUCKET_HEADER* pop_free(C_CCB* l) {
  sy_spin_lock_lock(&l->lock);
  C_BUCKET_HEADER* b = nullptr;
  if (l->first_free >= 0) {
    b = bucket_at(l, l->first_free);
    l->first_free = (int32_t)sy_get_le32(bucket_data(b));
  }
  const int32_t next = l->fresh;
  sy_spin_lock_unlock(&l->lock);
  if (b != nullptr || next >= l->bucket_count) return b;
  // The heap is not called under the spin lock.
  if (sy_sarr_reach(nullptr, &l->buckets, next) < 0) return nullptr;
  b = bucket_at(l, next);
  b->stamp = 0;
  b->key = -1;
  b->number = next;
  b->used = 0;
  b->level = (int16_t)l->level;
  sy_spin_lock_lock(&l->lock);
  l->fresh = next + 1;
  sy_spin_lock_unlock(&l->lock);
  return b;
}

void release_bucket(C_CCB* l, C_BUCKET_HEADER* b) {
  b->key = -1;
  b->used = 0;
  sy_spin_lock_lock(&l->lock);
  sy_put_le32(bucket_data(b), (uint32_t)l->first_free);
  l->first_free = b->number;
  sy_spin_lock_unlock(&l->lock);
}

// Writes a bucket back and gives it up: the key's slot is cleared.
int bucket_evict(C_POST_CACHE* c, C_CCB* l, char* msg, const T_CPOST_SINK* sink, C_BUCKET_HEADER* b) {
  const int rc = cpost_bucket_flush(c, msg, sink, b);
  if (rc < 0) return rc;
  if (b->key >= 0 && b->key < c->keys.capacity) *key_slot(&c->keys, b->key) = nullptr;
  release_bucket(l, b);
  return 0;
}

// 0 with a bucket of the level, 1 when none can be had, negative when an
// eviction's write-back failed.
int take_free(C_POST_CACHE* c, char* msg, const T_CPOST_SINK* sink, int level, C_BUCKET_HEADER** out) {
  C_CCB* l = &c->levels[level];
  C_BUCKET_HEADER* b = pop_free(l);
  if (b == nullptr) {
    const int rc = cpost_level_evict(c, msg, sink, level);
    if (rc < 0) return rc;
    b = pop_free(l);
    if (b == nullptr) return 1;
  }
  b->level = (int16_t)level;
  b->used = 0;
  b->stamp = c->clock;
  *out = b;
  return 0;
}

// The smallest level whose buckets hold `bytes`, or -1.
int level_for(const C_POST_CACHE* c, int bytes) {
  for (int i = 0; i < c->n_levels; i++)
    if (cpost_level_sizes[i] >= bytes) return i;
  return -1;
}

void put_post(C_BUCKET_HEADER* b, int32_t key, uint32_t clock, const uint8_t* post, int length) {
  memcpy(bucket_data(b) + b->used, post, (size_t)length);
  b->used = (int16_t)(b->used + length);
  b->key = key;
  b->stamp = clock;
}

void free_key_table(C_POST_CACHE* c) {
  if (c->keys.arrays == nullptr) return;
  for (int32_t i = 0; i < c->keys.n_arrays; i++)
    if (c->keys.arrays[i] != nullptr) sy_heap_free(c->heap, c->keys.arrays[i]);
  sy_heap_free(c->heap, c->keys.arrays);
  c->keys.arrays = nullptr;
  c->keys.n_arrays = 0;
  c->keys.capacity = 0;
}

}  // namespace

int cpost_cache_init(char* msg, C_POST_CACHE* c, int64_t memory, C_PAGE_HEAP* heap, int min_post_size) {
  c->n_levels = 0;
  c->clock = c->clock2 = 0;
  c->heap = heap;
  memset(c->levels, 0, sizeof c->levels);
  memset(&c->keys, 0, sizeof c->keys);
  memset(c->scratch, 0, sizeof c->scratch);
  c->n_scratch = 0;
  c->min_post_size = min_post_size;
  c->sampled_io = 0;
  c->live = 1;
  sy_spin_lock_init(&c->keys.lock);

  int32_t slots = 0;
  int64_t bucket_memory = 0;
  int64_t level_memory[CPOST_LEVELS];
  cpost_sizing(memory, &slots, nullptr, &bucket_memory, level_memory);
  if (slots <= 0 || heap == nullptr) return 0;

  const int32_t arrays = slots / CPOST_SLOTS_PER_ARRAY;
  const size_t table_bytes = (size_t)arrays * sizeof(C_BUCKET_HEADER**);
  c->keys.arrays = (C_BUCKET_HEADER***)sy_heap_alloc_at(heap, PCACHE_TAG, __LINE__, table_bytes);
  if (c->keys.arrays == nullptr) {
    sy_msg(msg, "insufficient working memory %d (C230).", (int)table_bytes);
    cpost_cache_finalize(c);
    return -1;
  }
  memset(c->keys.arrays, 0, table_bytes);
  c->keys.n_arrays = arrays;
  c->keys.capacity = c->keys.n_arrays * CPOST_SLOTS_PER_ARRAY;

  for (int i = 0; i < CPOST_LEVELS; i++) {
    if (level_init(msg, c, i, level_memory[i]) != 0) break;
    c->n_levels = i + 1;
  }
  return 0;
}

int cpost_bucket_flush(C_POST_CACHE* c, char* msg, const T_CPOST_SINK* sink, C_BUCKET_HEADER* b) {
  if (b->key < 0 || b->used <= 0) return 0;
  const int rc = sink->write_back(sink->ctx, msg, b->key, bucket_data(b), b->used);
  if (rc < 0) return rc;
  C_CCB* l = &c->levels[b->level];
  l->posts_written += b->used;
  l->buckets_written += 1;
  b->used = 0;
  return 0;
}

C_BUCKET_HEADER* cpost_key_bucket(const C_POST_CACHE* c, int32_t key) {
  if (key < 0 || key >= c->keys.capacity || c->keys.arrays[key / CPOST_SLOTS_PER_ARRAY] == nullptr) return nullptr;
  return *key_slot(&c->keys, key);
}

int cpost_level_evict(C_POST_CACHE* c, char* msg, const T_CPOST_SINK* sink, int level) {
  C_CCB* l = &c->levels[level];
  uint32_t threshold = l->age_threshold;
  int32_t freed = 0;
  l->evictions += 1;
  for (;;) {
    for (int32_t i = 0; i < l->fresh && freed < l->evict_min; i++) {
      C_BUCKET_HEADER* b = bucket_at(l, i);
      if (b->key < 0 || b->used <= 0 || (uint32_t)(c->clock - b->stamp) < threshold) continue;
      const int rc = bucket_evict(c, l, msg, sink, b);
      if (rc < 0) return rc;
      freed++;
    }
    if (freed >= l->evict_min || threshold == 0) return 0;
    threshold /= 2;
  }
}

int cpost_cache_add(C_POST_CACHE* c, char* msg, const T_CPOST_SINK* sink, int32_t key, const uint8_t* post,
                    int length) {
  std::lock_guard<std::mutex> hold(c->lock);
  c->clock++;
  if (!cpost_covers(c, key) || length <= 0) return 1;
  C_BUCKET_HEADER** slot = reach_key_slot(c, key);
  if (slot == nullptr) return 1;
  sy_spin_lock_lock(&c->keys.lock);
  if (key >= c->keys.used) c->keys.used = key + 1;
  sy_spin_lock_unlock(&c->keys.lock);
  C_BUCKET_HEADER* b = *slot;
  if (b != nullptr) {
    C_CCB* from = &c->levels[b->level];
    if (b->used + length <= from->data_size) {
      put_post(b, key, c->clock, post, length);
      return 0;
    }
    const int up = level_for(c, b->used + length);
    if (up >= 0) {
      C_BUCKET_HEADER* nb = nullptr;
      const int rc = take_free(c, msg, sink, up, &nb);
      if (rc != 0) return rc;
      memcpy(bucket_data(nb), bucket_data(b), (size_t)b->used);
      nb->used = b->used;
      put_post(nb, key, c->clock, post, length);
      release_bucket(from, b);
      *slot = nb;
      return 0;
    }
    // The posts outgrow the largest bucket: they go to the list and the
    // key starts again small.
    const int rc = bucket_evict(c, from, msg, sink, b);
    if (rc < 0) return rc;
  }
  const int level = level_for(c, length);
  if (level < 0) return 1;
  C_BUCKET_HEADER* nb = nullptr;
  const int rc = take_free(c, msg, sink, level, &nb);
  if (rc != 0) return rc;
  put_post(nb, key, c->clock, post, length);
  *slot = nb;
  return 0;
}

int cpost_cache_flush(C_POST_CACHE* c, char* msg, const T_CPOST_SINK* sink) {
  for (int level = c->n_levels - 1; level >= 0; level--) {
    C_CCB* l = &c->levels[level];
    for (int32_t i = 0; i < l->fresh; i++) {
      C_BUCKET_HEADER* b = bucket_at(l, i);
      if (b->key < 0 || b->key >= c->keys.used || b->used <= 0) continue;
      const int rc = bucket_evict(c, l, msg, sink, b);
      if (rc < 0) return rc;
    }
  }
  return 0;
}

void cpost_cache_reset(C_POST_CACHE* c) {
  c->clock = c->clock2 = 0;
  if (c->keys.used <= 0) return;
  for (int32_t i = 0; i < c->keys.n_arrays; i++)
    if (c->keys.arrays[i] != nullptr) memset(c->keys.arrays[i], 0, CPOST_SLOTS_PER_ARRAY * sizeof(C_BUCKET_HEADER*));
  c->keys.used = 0;
  for (int level = 0; level < c->n_levels; level++) level_rebuild(&c->levels[level]);
}

void cpost_cache_finalize(C_POST_CACHE* c) {
  for (int i = 0; i < CPOST_LEVELS; i++) sy_sarr_free(&c->levels[i].buckets);
  free_key_table(c);
  c->n_levels = 0;
  c->keys.used = 0;
  c->live = 0;
}

int32_t cpost_scratch_capacity(const C_POST_CACHE* c, int slot) {
  if (slot < 0 || slot >= c->n_scratch) return 0;
  return c->scratch[slot].capacity;
}

int cpost_scratch_arrays(C_POST_CACHE* c, int slot, int32_t** rowids, int32_t** locations, int32_t** lengths) {
  if (slot < 0 || slot >= c->n_scratch) return 1;
  *rowids = c->scratch[slot].rowids;
  *locations = c->scratch[slot].locations;
  *lengths = c->scratch[slot].lengths;
  return 0;
}
