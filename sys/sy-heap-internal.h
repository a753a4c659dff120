// Steps of the page heap shared between its source files; not for callers.
#ifndef SYS_SY_HEAP_INTERNAL_H
#define SYS_SY_HEAP_INTERNAL_H

#include <stdint.h>

#include "sys/sy-heap-layout.h"

// Allocates and clears the memory and page map of a block of block_size
// bytes, without touching any block record. -1 with a message on failure.
int sy_block_make(char* msg, int32_t block_size, int32_t page_size, uint8_t** memory,
                  C_BIT_SET* map);

// Installs made memory and page map into an unbound block; the caller holds
// the block lock.
void sy_block_install(C_PAGE_BLOCK* block, uint8_t* memory, const C_BIT_SET* map);

// sy_block_alloc without taking the block lock; the caller holds it.
int sy_block_alloc_locked(C_PAGE_BLOCK* block, const char* file, int line, size_t n, void** out,
                          size_t* usable);

static inline uint8_t* sy_block_memory(const C_PAGE_BLOCK* block) {
  return __atomic_load_n(&block->memory, __ATOMIC_ACQUIRE);
}

#endif
