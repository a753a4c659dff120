/*
 * Hands out memory by moving an offset through a chain of malloc'ed blocks and gives it back only
 * as a whole. After sd_pool_init, sd_pool_alloc takes from the current block, walks on to later
 * blocks kept by a reset, and has make_block append a new one at the chain's end.
 */
#include "websupport/sd-pool.h"

#include <limits.h>
#include <stdlib.h>

#include "websupport/sd-msg.h"

namespace {

sd_pool_block* make_block(sd_pool* pool, int size, bool first) {
  sd_pool_block* b = static_cast<sd_pool_block*>(calloc(1, sizeof(sd_pool_block)));
  if (b == nullptr) {
    sd_msg(pool->errbuf, first ? "cannot allocate %d bytes (C43232)" : "cannot allocate %d bytes (C43233)",
           static_cast<int>(sizeof(sd_pool_block)));
    return nullptr;
  }
  // A request of 100 bytes gives a block of 16384, one of 20000 gives a block of exactly 20000.
  int capacity = size > SD_POOL_BLOCK ? size : SD_POOL_BLOCK;
  b->storage = static_cast<char*>(malloc(static_cast<size_t>(capacity)));
  if (b->storage == nullptr) {
    sd_msg(pool->errbuf, "cannot allocate %d bytes (C43231)", capacity);
    free(b);
    return nullptr;
  }
  b->errbuf = pool->errbuf;
  b->allocated = 1;
  b->capacity = capacity;
  pool->blocks_created++;
  if (pool->last != nullptr) pool->last->next = b;
  pool->last = b;
  if (pool->first == nullptr) pool->first = b;
  return b;
}

}  // namespace

void sd_pool_init(sd_pool* pool, char* errbuf) {
  pool->errbuf = errbuf;
  pool->blocks_used = 0;
  pool->blocks_created = 0;
  pool->first = pool->last = pool->current = nullptr;
  pool->bytes_since_reset = 0;
  pool->bytes_total = 0;
}

void sd_pool_release(sd_pool* pool) {
  for (sd_pool_block* b = pool->first; b != nullptr;) {
    sd_pool_block* next = b->next;
    free(b->storage);
    free(b);
    b = next;
  }
  sd_pool_init(pool, pool->errbuf);
}

void sd_pool_reset(sd_pool* pool) {
  for (sd_pool_block* b = pool->first; b != nullptr; b = b->next) b->used = 0;
  pool->current = pool->first;
  pool->blocks_used = 0;
  pool->bytes_since_reset = 0;
}

void* sd_pool_alloc(sd_pool* pool, int size) {
  // The upper bound keeps size + 3 from overflowing int.
  if (size <= 0 || size > INT_MAX - 3) return nullptr;
  // Clearing the two low bits after adding 3 rounds up: 5 becomes 8, 8 stays 8.
  size = (size + 3) & ~3;
  if (pool->current == nullptr) {
    pool->current = pool->first != nullptr ? pool->first : make_block(pool, size, true);
    if (pool->current == nullptr) return nullptr;
  }
  // A block with too little room is passed over, and its free tail stays unused until the next
  // reset, because current only moves forward.
  while (pool->current->capacity - pool->current->used < size) {
    sd_pool_block* next = pool->current->next;
    if (next == nullptr) {
      next = make_block(pool, size, false);
      if (next == nullptr) return nullptr;  // the current block stays current
    }
    pool->current = next;
    pool->blocks_used++;
  }
  void* p = pool->current->storage + pool->current->used;
  pool->current->used += size;
  pool->bytes_since_reset += size;
  pool->bytes_total += size;
  return p;
}
