// Steps of the page heap shared between its source files; not for callers.
#ifndef SYS_SY_HEAP_INTERNAL_H
#define SYS_SY_HEAP_INTERNAL_H

#include <stdint.h>

#include "sys/sy-heap-layout.h"

// In sanitizer builds the pages that no allocation holds are poisoned, so
// that a read or write past an allocation's usable size, or after its free,
// is reported as it would be for malloc'd memory. The header of a freed run
// stays readable: it records the free.
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SY_HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define SY_HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define SY_HEAP_POISON(p, n) ((void)(p), (void)(n))
#define SY_HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

// Allocates and clears the memory and page map of a block of block_size
// bytes, without touching any block record. -1 with a message on failure.
int sy_block_make(char* msg, int32_t block_size, int32_t page_size, uint8_t** memory,
                  C_BIT_SET* map);

// Gives back memory and page map made by sy_block_make.
void sy_block_unmake(uint8_t* memory, int32_t block_size, C_BIT_SET* map);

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
