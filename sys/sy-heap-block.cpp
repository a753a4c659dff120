// The block steps of the page heap: one block is one region of equal pages
// with a page map; an allocation is a run of pages led by its header.
#include <stdlib.h>
#include <string.h>

#include "sys/sy-buf-bitset.h"
#include "sys/sy-heap-internal.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

namespace {

// Largest page count a leak-report header may claim (2^27 bytes of pages).
bool plausible_header(const T_ALLOC_HEADER* h, const C_PAGE_BLOCK* block, int32_t page,
                      int32_t n_bit) {
  // The bounds also steer sy_block_dump: a positive n_page makes it advance, and n_bit - page
  // keeps its step inside the map. With pages of 4096 bytes the first limit is 32768, so at most
  // 32767 pages pass.
  return h->n_page > 0 && h->n_page < (1 << 27) / block->page_size &&
         h->n_page <= n_bit - page && h->block == (uint16_t)block->index && h->line >= 1 &&
         h->line <= 5000 && h->tag[0] != 0;
}

}  // namespace

void sy_alloc_tag_set(T_ALLOC_HEADER* h, const char* file) { sy_tag_bytes(file, h->tag); }

// The tag is stored back to front, so it is read from its highest used byte down: bytes 'c', 'b',
// 'a' followed by zeros come out as "abc". out needs SY_ALLOC_TAG_SIZE + 1 bytes.
int sy_alloc_tag_get(const T_ALLOC_HEADER* h, char* out) {
  int top = SY_ALLOC_TAG_SIZE - 1;
  while (top >= 0 && h->tag[top] == 0) top--;
  int n = 0;
  for (int j = top; j >= 0; j--) out[n++] = h->tag[j];
  out[n] = '\0';
  return (int)strlen(out);
}

// Builds the region and its map, one bit per page, without touching a block record;
// sy_block_install binds them afterwards. On failure nothing stays allocated and *memory is null.
int sy_block_make(char* msg, int32_t block_size, int32_t page_size, uint8_t** memory,
                  C_BIT_SET* map) {
  *memory = (uint8_t*)calloc(1, (size_t)block_size);
  if (*memory == nullptr) return sy_msg(msg, "cannot allocate %d bytes.", block_size);
  if (sy_bitset_init(msg, map, block_size / page_size) != 0) {
    free(*memory);
    *memory = nullptr;
    return -1;
  }
  // No page is handed out yet, so the whole region starts poisoned; sy_block_grow lifts this for
  // just the pages it adds.
  SY_HEAP_POISON(*memory, (size_t)block_size);
  return 0;
}

void sy_block_unmake(uint8_t* memory, int32_t block_size, C_BIT_SET* map) {
  if (memory != nullptr) {
    SY_HEAP_UNPOISON(memory, (size_t)block_size);
    free(memory);
  }
  sy_bitset_free(map);
}

// Takes over memory and the map's bytes, so the caller must not free its own map afterwards.
void sy_block_install(C_PAGE_BLOCK* block, uint8_t* memory, const C_BIT_SET* map) {
  block->map.n_bit = map->n_bit;
  __atomic_store_n(&block->map.n_clear, map->n_clear, __ATOMIC_RELAXED);
  block->map.bytes = map->bytes;
  block->map.owns_bytes = map->owns_bytes;
  block->idle_seconds = 0;
  // Stored last and with release order, so that a thread which sees the pointer through an acquire
  // load also sees the map set above.
  __atomic_store_n(&block->memory, memory, __ATOMIC_RELEASE);
}

// Clears the whole record, lock included, so no other thread may be using it. If sy_block_make
// fails, the block is left with a ready lock and null memory.
int sy_block_init(char* msg, C_PAGE_BLOCK* block, int32_t index, int32_t block_size,
                  int32_t page_size) {
  memset(block, 0, sizeof *block);
  sy_spin_lock_init(&block->lock);
  block->index = index;
  block->page_size = page_size;
  uint8_t* memory;
  C_BIT_SET map;
  if (sy_block_make(msg, block_size, page_size, &memory, &map) != 0) return -1;
  sy_block_install(block, memory, &map);
  return 0;
}

// Takes no lock, so nothing else may use the block meanwhile. The region's size is worked out
// again as pages times page size; a block without memory is accepted.
int sy_block_release(C_PAGE_BLOCK* block) {
  uint8_t* memory = sy_block_memory(block);
  if (memory != nullptr)
    sy_block_unmake(memory, block->map.n_bit * block->page_size, &block->map);
  __atomic_store_n(&block->memory, (uint8_t*)nullptr, __ATOMIC_RELEASE);
  block->idle_seconds = 0;
  return 0;
}

int sy_block_alloc(C_PAGE_BLOCK* block, const char* file, int line, size_t n, void** out,
                   size_t* usable) {
  sy_block_lock(block);
  int rc = sy_block_alloc_locked(block, file, line, n, out, usable);
  sy_block_unlock(block);
  return rc;
}

void sy_block_free(C_PAGE_BLOCK* block, void* p) { sy_block_give(block, p); }

// Grows an allocation in place and never moves or shrinks it: 0 when n fits afterwards, 1 when the
// following pages are taken or the block ends, with the allocation unchanged. p must come from
// this block.
int sy_block_grow(C_PAGE_BLOCK* block, void* p, size_t n, size_t* usable) {
  T_ALLOC_HEADER* h = sy_alloc_header(p);
  size_t ps = (size_t)block->page_size;
  size_t need = sy_pages_for(n, block->page_size);
  int rc = 1;
  sy_block_lock(block);
  int32_t page = (int32_t)((size_t)((uint8_t*)h - block->memory) >> sy_page_shift(block->page_size));
  size_t cur = (size_t)h->n_page;
  if (need <= cur) {
    rc = 0;
  } else if (need <= (size_t)(block->map.n_bit - page)) {
    int32_t extra = (int32_t)(need - cur);
    int32_t first = page + (int32_t)cur;
    // An allocation of 3 pages at page 10 that needs 5 tests pages 13 and 14; if both are clear
    // they are marked used and n_page becomes 5.
    if (sy_bits_all_clear(block->map.bytes, first, extra)) {
      sy_bitset_set_range(&block->map, first, extra);
      SY_HEAP_UNPOISON(block->memory + (size_t)first * ps, (size_t)extra * ps);
      h->n_page += extra;
      rc = 0;
    }
  }
  if (rc == 0 && usable != nullptr) *usable = (size_t)h->n_page * ps - SY_ALLOC_HEADER_SIZE;
  sy_block_unlock(block);
  return rc;
}

void sy_block_idle(C_PAGE_BLOCK* block, int32_t seconds, int32_t idle_release) {
  uint8_t* memory = nullptr;
  C_BIT_SET map = {};
  sy_spin_lock_lock(&block->lock);
  if (block->memory != nullptr) {
    // Added in 64 bits and capped, so a long idle time cannot wrap to a negative number.
    int64_t idle = (int64_t)block->idle_seconds + seconds;
    block->idle_seconds = idle > INT32_MAX ? INT32_MAX : (int32_t)idle;
    // The limit must be exceeded: with idle_release 60 and calls of 30 seconds, a block counting
    // from 0 is let go at the third call, at 90, and only if all its pages are clear.
    if (block->idle_seconds > idle_release &&
        sy_bitset_clear_count(&block->map) == block->map.n_bit) {
      // Unbind under the lock, free after it: the lock only guards the
      // record, and giving a large region back to the system may be slow.
      memory = block->memory;
      // The copy now owns the map's bytes; clearing them in the record keeps them from being freed
      // twice.
      map = block->map;
      block->map.bytes = nullptr;
      block->map.owns_bytes = 0;
      block->idle_seconds = 0;
      __atomic_store_n(&block->memory, (uint8_t*)nullptr, __ATOMIC_RELEASE);
    }
  }
  sy_spin_lock_unlock(&block->lock);
  if (memory != nullptr) sy_block_unmake(memory, map.n_bit * block->page_size, &map);
}

// Walks the map from page 0. A plausible header of 3 pages at page 0 is printed and the walk goes
// on at page 3; a clear page, or one without such a header, moves it by one.
void sy_block_dump(const C_PAGE_BLOCK* block, FILE* out) {
  const uint8_t* memory = sy_block_memory(block);
  if (memory == nullptr || block->map.bytes == nullptr) return;
  int32_t n_bit = block->map.n_bit;
  int32_t page = 0;
  while (page < n_bit) {
    const T_ALLOC_HEADER* h = (const T_ALLOC_HEADER*)(memory + (size_t)page * block->page_size);
    // Only the first page of a run in use can hold a live header; the pages
    // inside a live allocation hold the caller's bytes and are skipped.
    if (sy_bitset_test(&block->map, page) && plausible_header(h, block, page, n_bit)) {
      char tag[SY_ALLOC_TAG_SIZE + 1];
      sy_alloc_tag_get(h, tag);
      fprintf(out, "%16s %4d : %d\n", tag, h->line, h->n_page * block->page_size);
      page += h->n_page;
    } else {
      page++;
    }
  }
}
