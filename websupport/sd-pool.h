// sd_pool: a chunk pool for many small allocations that are freed together.
//
// Blocks are at least SD_POOL_BLOCK bytes (or the first request's size when
// larger); every request is rounded up to a multiple of 4. A reset marks
// every block empty and starts again at the first, keeping the storage; a
// release frees it all. A failed allocation leaves the pool usable: blocks
// already made stay in the chain. Belongs to one thread at a time.
#ifndef WEBSUPPORT_SD_POOL_H
#define WEBSUPPORT_SD_POOL_H

#define SD_POOL_BLOCK 16384

struct sd_pool_block {
  char* errbuf;
  int allocated;
  int capacity;
  char* storage;
  int used;
  sd_pool_block* next;
};

struct sd_pool {
  char* errbuf;
  int blocks_used;       // moves to a further block since the last reset
  int blocks_created;
  sd_pool_block* first;
  sd_pool_block* last;
  sd_pool_block* current;
  int bytes_since_reset;
  int bytes_total;
};

void sd_pool_init(sd_pool* pool, char* errbuf);
void sd_pool_release(sd_pool* pool);
void sd_pool_reset(sd_pool* pool);
// None for size <= 0 (no message); none with "cannot allocate %d bytes
// (C43231|C43232|C43233)" when memory runs out.
void* sd_pool_alloc(sd_pool* pool, int size);

#endif
