// Steps of the page heap shared between its source files; not for callers.
#ifndef SYS_SY_HEAP_INTERNAL_H
#define SYS_SY_HEAP_INTERNAL_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/single_threaded.h>

#include "sys/sy-heap-layout.h"
#include "sys/sy-heap-map.h"
#include "sys/sy-heap.h"
#include "sys/sy-sync.h"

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

static inline uint8_t* sy_block_memory(const C_PAGE_BLOCK* block) {
  return __atomic_load_n(&block->memory, __ATOMIC_ACQUIRE);
}

// The block lock is the spin-lock word of sys/sy-sync.h (0 free, 1 held),
// taken here inline since every allocation and free takes one; a held word
// is waited for by sy_spin_lock_lock.
//
// While the C library reports that the process has never had a second
// thread (__libc_single_threaded, cleared by the creation of the second
// thread, when its own malloc also starts taking its arena locks), no
// other thread can hold or take the word, so a free word is taken by a
// plain store of the held value rather than by a locked exchange.
// This holds for every copy of this code in the process, module code
// included, since they all go through the same word; the blocks are private
// memory that no other process maps, and no signal handler of the engine
// allocates. The flag drops to false in the creating thread before any
// second thread starts, and thread creation orders what the creator wrote
// before what the new thread reads, so a thread started while the word is
// held sees it held; the holder, still the only thread during its few
// stores under the lock, releases it with the usual store. A word found
// held is left to sy_spin_lock_lock, as before.
static inline bool sy_process_single_threaded() { return __libc_single_threaded != 0; }

static inline bool sy_block_lock_try(C_PAGE_BLOCK* block) {
  if (__atomic_load_n(&block->lock, __ATOMIC_RELAXED) != 0) return false;
  if (sy_process_single_threaded()) {
    __atomic_store_n(&block->lock, 1u, __ATOMIC_RELAXED);
    return true;
  }
  return __atomic_exchange_n(&block->lock, 1u, __ATOMIC_ACQUIRE) == 0;
}
// With other threads about, the exchange comes first rather than after a
// load, so that a free takes the word's cache line once, for writing.
static inline void sy_block_lock(C_PAGE_BLOCK* block) {
  if (sy_process_single_threaded() && __atomic_load_n(&block->lock, __ATOMIC_RELAXED) == 0) {
    __atomic_store_n(&block->lock, 1u, __ATOMIC_RELAXED);
    return;
  }
  if (__atomic_exchange_n(&block->lock, 1u, __ATOMIC_ACQUIRE) != 0) sy_spin_lock_lock(&block->lock);
}
static inline void sy_block_unlock(C_PAGE_BLOCK* block) {
  __atomic_store_n(&block->lock, 0u, __ATOMIC_RELEASE);
}

// Page sizes are powers of two (the heap refuses others), so page counts
// are shifts rather than divisions.
static inline int sy_page_shift(int32_t page_size) { return __builtin_ctz((unsigned)page_size); }

// (n + 23) / page size + 1, without overflow for any n.
static inline size_t sy_pages_for(size_t n, int32_t page_size) {
  int sh = sy_page_shift(page_size);
  size_t mask = (size_t)page_size - 1;
  return (n >> sh) + (((n & mask) + SY_ALLOC_HEADER_SIZE - 1) >> sh) + 1;
}

// The 16 tag bytes of a file name (sy_alloc_tag_set writes them).
static inline void sy_tag_bytes(const char* file, char tag[SY_ALLOC_TAG_SIZE]) {
  size_t len = file != nullptr ? strlen(file) : 0;
  if (len >= SY_ALLOC_TAG_SIZE) {
    // The usual case, a source path of 16 characters or more: its last 16
    // bytes reversed as two byte-swapped words, the last eight first.
    uint64_t lo, hi;
    memcpy(&lo, file + len - 16, 8);
    memcpy(&hi, file + len - 8, 8);
    hi = __builtin_bswap64(hi);
    lo = __builtin_bswap64(lo);
    memcpy(tag, &hi, 8);
    memcpy(tag + 8, &lo, 8);
    return;
  }
  memset(tag, 0, SY_ALLOC_TAG_SIZE);
  for (size_t j = 0; j < len; j++) tag[j] = file[len - 1 - j];
}

// The header's first eight bytes (page count, block index, line) as the
// one word that writes them; the layout is little-endian x86-64's.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "header word order");
static inline uint64_t sy_header_word(int32_t n_page, int32_t block, int line) {
  return (uint64_t)(uint32_t)n_page | (uint64_t)(uint16_t)block << 32 |
         (uint64_t)(uint16_t)(int16_t)line << 48;
}

// A block allocation under the block lock, given the tag bytes of the
// caller's file. With usual_only it takes only the usual path, a run of at
// most 64 pages inside the map's whole words, and answers 1 with nothing
// changed where that does not apply, so that an inlined copy has no calls;
// otherwise it is sy_block_alloc without the lock: 0 with the allocation,
// or 1 when the block is unbound or has no room.
__attribute__((always_inline)) static inline int sy_block_alloc_tagged(
    C_PAGE_BLOCK* block, const char* tag, int line, size_t n, void** out, size_t* usable,
    bool usual_only) {
  uint8_t* memory = block->memory;
  if (memory == nullptr) return 1;
  int sh = sy_page_shift(block->page_size);
  size_t pages = sy_pages_for(n, block->page_size);
  // The clear count is never above the bit count, so this also refuses a
  // run longer than the map.
  if (pages > (size_t)sy_bitset_clear_count(&block->map)) return 1;
  int32_t p = (int32_t)pages;
  int32_t run;
  if (usual_only) {
    // Only whole map words are searched, so a run found ends in them too.
    int32_t tail;
    if (p > 64) return 1;
    run = sy_bits_find_short_run_in(block->map.bytes, block->map.n_bit >> 6, p, &tail);
    if (run < 0) return 1;
    sy_map_fill_words(block->map.bytes, run, p, true);
    sy_map_count(&block->map, -p);
  } else {
    run = sy_map_find_run(&block->map, p);
    if (run < 0) return 1;
    sy_map_take(&block->map, run, p);
  }
  T_ALLOC_HEADER* h = (T_ALLOC_HEADER*)(memory + ((size_t)run << sh));
  SY_HEAP_UNPOISON(h, pages << sh);
  uint64_t head = sy_header_word(p, block->index, line);
  memcpy(h, &head, sizeof head);
  memcpy(h->tag, tag, SY_ALLOC_TAG_SIZE);
  // Written only when it changes: the record shares its cache lines with
  // the neighbouring blocks, which other threads lock.
  if (block->idle_seconds != 0) block->idle_seconds = 0;
  *out = (uint8_t*)h + SY_ALLOC_HEADER_SIZE;
  if (usable != nullptr) *usable = (pages << sh) - SY_ALLOC_HEADER_SIZE;
  return 0;
}

// sy_block_alloc without taking the block lock; the caller holds it.
static inline int sy_block_alloc_locked(C_PAGE_BLOCK* block, const char* file, int line, size_t n,
                                        void** out, size_t* usable) {
  char tag[SY_ALLOC_TAG_SIZE];
  sy_tag_bytes(file, tag);
  return sy_block_alloc_tagged(block, tag, line, n, out, usable, false);
}

// Gives p's page run back to the block, under the block lock. A pointer
// whose header does not lie at a page of this bound block with its run
// inside the block is left alone, so that a stray pointer cannot clear
// another allocation's pages; a header already freed has no pages to give.
__attribute__((always_inline)) static inline void sy_block_give(C_PAGE_BLOCK* block, void* p) {
  T_ALLOC_HEADER* h = sy_alloc_header(p);
  sy_block_lock(block);
  uint8_t* memory = block->memory;
  int sh = sy_page_shift(block->page_size);
  size_t offset = (size_t)((uintptr_t)h - (uintptr_t)memory);
  size_t page = offset >> sh;
  size_t n_bit = (size_t)block->map.n_bit;
  int32_t n_page = 0;
  if (memory != nullptr && (offset & (((size_t)1 << sh) - 1)) == 0 && page < n_bit)
    n_page = h->n_page;
  if (n_page > 0 && (size_t)n_page <= n_bit - page) {
    sy_map_give(&block->map, (int32_t)page, n_page);
    SY_HEAP_POISON((uint8_t*)p, ((size_t)n_page << sh) - SY_ALLOC_HEADER_SIZE);
    // Page count and line to 0 in one store, the block index kept.
    uint64_t head = sy_header_word(0, h->block, 0);
    memcpy(h, &head, sizeof head);
    h->tag[0] = 0;
  }
  sy_block_unlock(block);
}

#endif
