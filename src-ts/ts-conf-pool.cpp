/*
 * Cuts pieces from the front of the last buffer and starts a fresh one when the next piece does
 * not fit, leaving the old remainder unused. Pieces come back zeroed because buffers are calloc'd
 * and no part of one is handed out twice. Nothing here takes a lock, so callers must not allocate
 * from one pool at the same time.
 */
#include "src-ts/ts-conf-pool.h"

#include <stdlib.h>
#include <string.h>

int conf_pool_init(T_CONF_POOL* pool, int max_buffers, int buffer_size) {
  memset(pool, 0, sizeof *pool);
  pool->buffers = (char**)calloc((size_t)max_buffers, sizeof(char*));
  if (!pool->buffers) return -8;
  pool->max_buffers = max_buffers;
  pool->buffer_size = (buffer_size + 15) & ~15;
  pool->used = pool->buffer_size;  // forces a buffer on the first piece
  return 0;
}

void* conf_pool_alloc(T_CONF_POOL* pool, size_t n) {
  if (!pool->buffers) return nullptr;
  // Keeps each piece aligned to 8 bytes: a request for 13 takes 16, and a request for 0 still gets
  // 8 bytes of its own.
  n = (n + 7) & ~(size_t)7;
  if (n == 0) n = 8;
  if (n > (size_t)pool->buffer_size) {
    if (pool->buffer_count >= pool->max_buffers) return nullptr;
    char* big = (char*)calloc(1, n);
    if (!big) return nullptr;
    // A large piece takes a slot of its own; the current buffer keeps
    // serving small pieces, so it moves to the end.
    if (pool->buffer_count > 0) {
      pool->buffers[pool->buffer_count] = pool->buffers[pool->buffer_count - 1];
      pool->buffers[pool->buffer_count - 1] = big;
    } else {
      pool->buffers[0] = big;
      // No buffer for small pieces exists yet; marking the last one full makes the next small
      // piece open its own instead of writing into big.
      pool->used = pool->buffer_size;
    }
    pool->buffer_count++;
    return big;
  }
  if ((size_t)pool->used + n > (size_t)pool->buffer_size) {
    if (pool->buffer_count >= pool->max_buffers) return nullptr;
    char* b = (char*)calloc(1, (size_t)pool->buffer_size);
    if (!b) return nullptr;
    pool->buffers[pool->buffer_count++] = b;
    pool->used = 0;
  }
  char* p = pool->buffers[pool->buffer_count - 1] + pool->used;
  pool->used += (int32_t)n;
  return p;
}

char* conf_pool_strndup(T_CONF_POOL* pool, const char* text, size_t n) {
  char* p = (char*)conf_pool_alloc(pool, n + 1);
  if (!p) return nullptr;
  memcpy(p, text, n);
  p[n] = '\0';
  return p;
}

// The old piece is not freed, so pointers to it stay good, but each growth uses up more of the
// pool.
void* conf_pool_realloc(T_CONF_POOL* pool, void* old, size_t old_size, size_t new_size) {
  if (new_size <= old_size && old) return old;
  void* p = conf_pool_alloc(pool, new_size);
  if (!p) return nullptr;
  if (old && old_size) memcpy(p, old, old_size);
  return p;
}

void conf_pool_finalize(T_CONF_POOL* pool) {
  if (pool->buffers) {
    for (int i = 0; i < pool->buffer_count; ++i) free(pool->buffers[i]);
    free(pool->buffers);
  }
  memset(pool, 0, sizeof *pool);
}
