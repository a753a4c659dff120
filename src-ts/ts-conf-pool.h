// The string pool of the configuration record: a list of fixed-size buffers
// from the process heap, handed out in pieces and released all at once.
// Nothing taken from it is freed before the pool is finalised, which is what
// lets a reconfiguration swap a text setting while readers hold the old one.
#ifndef SRC_TS_TS_CONF_POOL_H
#define SRC_TS_TS_CONF_POOL_H

#include <stddef.h>
#include <stdint.h>

struct T_CONF_POOL {
  char** buffers;    // table of max_buffers buffers, null when not made
  int32_t max_buffers;
  int32_t buffer_count;
  int32_t buffer_size;
  int32_t used;      // bytes used of the last buffer
};

// 0, or -8 when the buffer table cannot be allocated.
int conf_pool_init(T_CONF_POOL* pool, int max_buffers, int buffer_size);
// n bytes rounded up to 8, zeroed; null when the pool is exhausted. A piece
// larger than one buffer gets a buffer of its own size.
void* conf_pool_alloc(T_CONF_POOL* pool, size_t n);
// A copy of n bytes of text, NUL added; null when the pool is exhausted.
char* conf_pool_strndup(T_CONF_POOL* pool, const char* text, size_t n);
// Grows a piece: returns a piece of new_size bytes holding the old bytes.
void* conf_pool_realloc(T_CONF_POOL* pool, void* old, size_t old_size, size_t new_size);
// Frees every buffer and the table; harmless on a zero pool.
void conf_pool_finalize(T_CONF_POOL* pool);

#endif
