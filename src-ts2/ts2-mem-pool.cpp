// Chunk pool of the search; see ts2-mem-pool.h.
#include "src-ts2/ts2-mem-pool.h"

#include <string.h>

#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

#define MEM_TAG "src-ts2/ts2-mem.cpp"

namespace {

int64_t round8(int64_t n) { return (n + 7) & ~(int64_t)7; }

// Allocates the chunk's data for a request of size bytes; -1 with the
// message when the heap refuses or the size cannot be held.
int chunk_open(T_MEMORY_CHUNK* c, int64_t size) {
  int64_t bytes = round8(size);
  if (bytes < SMEM_MIN_CHUNK) bytes = SMEM_MIN_CHUNK;
  uint8_t* data = bytes <= INT32_MAX ? (uint8_t*)srch_heap_alloc(MEM_TAG, __LINE__, bytes) : nullptr;
  if (data == nullptr) return sy_msg(c->msg, "cannot allocate %lld bytes (C851233)", (long long)bytes);
  c->data = data;
  c->capacity = (int32_t)bytes;
  c->used = 0;
  c->opened = 1;
  return 0;
}

// A block from the chunk, or null when it has no room left for it.
void* chunk_take(T_MEMORY_CHUNK* c, int64_t size) {
  const int64_t bytes = round8(size);
  if (!c->opened || (int64_t)c->used + bytes > c->capacity) return nullptr;
  void* p = c->data + c->used;
  c->used += (int32_t)bytes;
  return p;
}

// A new opened chunk record for size bytes, or null with the message
// (code for a record the heap refuses).
T_MEMORY_CHUNK* chunk_new(C_SEARCH_MEMORY* pool, int64_t size, const char* record_code) {
  T_MEMORY_CHUNK* c = (T_MEMORY_CHUNK*)srch_heap_alloc(MEM_TAG, __LINE__, sizeof(T_MEMORY_CHUNK));
  if (c == nullptr) {
    sy_msg(pool->msg, "cannot allocate %d bytes (%s)", (int)sizeof(T_MEMORY_CHUNK), record_code);
    return nullptr;
  }
  memset(c, 0, sizeof *c);
  c->msg = pool->msg;
  if (chunk_open(c, size) < 0) {
    srch_heap_free(c);
    return nullptr;
  }
  return c;
}

}  // namespace

void smem_init(C_SEARCH_MEMORY* pool, char* msg) {
  pool->msg = msg;
  pool->first = pool->last = pool->current = nullptr;
  pool->chunk_count = 0;
}

void smem_free(C_SEARCH_MEMORY* pool) {
  T_MEMORY_CHUNK* c = pool->first;
  while (c != nullptr) {
    T_MEMORY_CHUNK* next = c->next;
    srch_heap_free(c->data);
    srch_heap_free(c);
    c = next;
  }
  pool->first = pool->last = pool->current = nullptr;
  pool->chunk_count = 0;
}

void smem_reset(C_SEARCH_MEMORY* pool) {
  for (T_MEMORY_CHUNK* c = pool->first; c != nullptr; c = c->next) c->used = 0;
  pool->current = pool->first;
}

void* smem_alloc(C_SEARCH_MEMORY* pool, int64_t size) {
  if (size <= 0) return nullptr;
  if (pool->current == nullptr) {
    T_MEMORY_CHUNK* c = chunk_new(pool, size, "C851234");
    if (c == nullptr) return nullptr;
    pool->first = pool->last = pool->current = c;
    pool->chunk_count++;
  }
  for (;;) {
    void* p = chunk_take(pool->current, size);
    if (p != nullptr) return p;
    if (pool->current->next == nullptr) break;
    pool->current = pool->current->next;
  }
  T_MEMORY_CHUNK* c = chunk_new(pool, size, "C851235");
  if (c == nullptr) {
    pool->current = pool->last;
    return nullptr;
  }
  pool->last->next = c;
  pool->last = c;
  pool->current = c;
  pool->chunk_count++;
  return chunk_take(c, size);
}
