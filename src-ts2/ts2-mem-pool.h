// C_SEARCH_MEMORY: the chunk pool of one search object (search context,
// ordering object, parser, posting reader). Blocks are taken by a pointer
// bump and never freed one by one; the owner resets the pool at the start of
// each operation and frees it with itself.
//
// Invariants: the chunks form a singly linked list first .. last in
// allocation order, chunk_count long, all owned by the pool; current is null
// exactly when the list is empty, otherwise a chunk of the list; every
// block handed out is 8-byte aligned within its chunk and lives until the
// next reset or free. After a reset the chunks are reused in list order;
// room a chunk left behind when it refused a large request is not revisited
// until the next reset. A failed allocation keeps every chunk in the list.
#ifndef SRC_TS2_TS2_MEM_POOL_H
#define SRC_TS2_TS2_MEM_POOL_H

#include <stdint.h>

// The smallest chunk; larger requests get a chunk of their own size.
#define SMEM_MIN_CHUNK 0x4000

struct T_MEMORY_CHUNK {
  char* msg;
  uint8_t opened;    // data allocated
  int32_t capacity;  // bytes of data
  uint8_t* data;     // owned, from the kernel heap
  int32_t used;      // offset of the next block
  T_MEMORY_CHUNK* next;
};

struct C_SEARCH_MEMORY {
  char* msg;  // caller's message buffer (SY_MSG_SIZE bytes), may be null
  T_MEMORY_CHUNK* first;
  T_MEMORY_CHUNK* last;
  T_MEMORY_CHUNK* current;
  int32_t chunk_count;
};

// Empty pool, no chunks.
void smem_init(C_SEARCH_MEMORY* pool, char* msg);
// Frees every chunk's data and record; the pool is empty again.
void smem_free(C_SEARCH_MEMORY* pool);
// Every chunk's used offset becomes 0 and the first chunk current.
void smem_reset(C_SEARCH_MEMORY* pool);
// A block of at least size bytes, or null: silently for a size of 0 or
// less; with "cannot allocate %d bytes (C851233)" (chunk data),
// "(C851234)" (the first chunk record) or "(C851235)" (a later chunk
// record) when the heap refuses.
void* smem_alloc(C_SEARCH_MEMORY* pool, int64_t size);

#endif
