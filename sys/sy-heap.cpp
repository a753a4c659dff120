// The page heap: modes, allocation across blocks, resize, free and idle
// release. Block steps are in sy-heap-block.cpp, reports in
// sy-heap-report.cpp.
#include "sys/sy-heap.h"

#include <stdlib.h>
#include <string.h>

#include "sys/sy-buf-bitset.h"
#include "sys/sy-heap-internal.h"
#include "sys/sy-msg.h"

namespace {

bool lazy(const C_PAGE_HEAP* heap) { return heap->idle_release > 0; }

// The first block to try: the thread's home block, the one its last
// allocation on this heap came from. A thread's allocations and frees then
// stay in one block as long as it has room, and threads, each in its own
// block, seldom meet at a block lock or on the cache lines of a page map;
// blocks taken in turn by every allocation would make every thread's
// allocations and frees meet every other's in every block. A thread's first
// home comes from the heap's shared rotation counter, stepped once per
// thread, so that threads spread over the blocks. One heap at a time is
// remembered per thread; a thread that switches heaps starts anew from the
// counter.
//
// The thread also keeps the tag bytes of the files its allocations named
// lately, keyed by the file pointer, in a few slots picked by the pointer's
// bits: the callers pass source-path constants, so the same pointer names
// the same text, and an allocation from a call site it has seen copies 16
// bytes instead of measuring the name. A hit reads nothing from the
// pointer.
struct Tag {
  const char* file;
  char bytes[SY_ALLOC_TAG_SIZE];
};
constexpr int kTags = 8;
struct Home {
  const C_PAGE_HEAP* heap;
  int32_t block;
  Tag tags[kTags];
};
// The file of an empty slot: no caller's pointer, null included.
constexpr char kNoFile[1] = {0};
constexpr Home empty_home() {
  Home h{};
  for (Tag& t : h.tags) t.file = kNoFile;
  return h;
}
constinit thread_local Home t_home = empty_home();

inline Tag& tag_slot(const char* file) {
  return t_home.tags[((uintptr_t)file >> 4) & (kTags - 1)];
}

// The first home from the rotation counter.
__attribute__((noinline)) int32_t first_home(C_PAGE_HEAP* heap) {
  // The shared counter keeps its range, 0 .. 2^31 - 2, for the other
  // copies of this code that step it on every allocation.
  int32_t old = __atomic_load_n(&heap->rotation, __ATOMIC_RELAXED), next;
  do {
    next = old >= 0 && old < INT32_MAX - 1 ? old + 1 : 0;
  } while (!__atomic_compare_exchange_n(&heap->rotation, &old, next, true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED));
  t_home.heap = heap;
  t_home.block = next % heap->n_block;
  return t_home.block;
}

inline int32_t first_block(C_PAGE_HEAP* heap) {
  Home& h = t_home;
  if (__builtin_expect(h.heap != heap, 0)) return first_home(heap);
  return h.block < heap->n_block ? h.block : 0;
}

// The block that served the thread's allocation becomes its home.
void* served(int32_t block, void* out) {
  t_home.block = block;
  return out;
}

void* fail(size_t* usable) {
  if (usable != nullptr) *usable = 0;
  return nullptr;
}

// A fixed heap's allocation once the home block could not serve it by the
// usual path, being busy, full, or asked for a run the usual path does not
// take. The blocks are tried from the home block on (it again in full); a
// block whose lock another thread holds is passed over at first, since a
// free one serves as well; only when every free block is full are the busy
// ones waited for, each in turn, so a fixed heap still fails only when no
// block has room.
__attribute__((noinline)) void* alloc_beyond_home(C_PAGE_HEAP* heap, int32_t first,
                                                  const char* file, int line, size_t n,
                                                  size_t* usable) {
  bool busy = false;
  for (int32_t k = 0; k < heap->n_block; k++) {
    int32_t i = first + k < heap->n_block ? first + k : first + k - heap->n_block;
    C_PAGE_BLOCK* block = &heap->blocks[i];
    if (!sy_block_lock_try(block)) {
      busy = true;
      continue;
    }
    void* out;
    int rc = sy_block_alloc_locked(block, file, line, n, &out, usable);
    sy_block_unlock(block);
    if (rc == 0) return served(i, out);
  }
  for (int32_t k = 0; busy && k < heap->n_block; k++) {
    int32_t i = first + k < heap->n_block ? first + k : first + k - heap->n_block;
    void* out;
    if (sy_block_alloc(&heap->blocks[i], file, line, n, &out, usable) == 0) return served(i, out);
  }
  return fail(usable);
}

bool has_unbound(const C_PAGE_HEAP* heap) {
  for (int32_t i = 0; i < heap->n_block; i++) {
    if (sy_block_memory(&heap->blocks[i]) == nullptr) return true;
  }
  return false;
}

// Binds the lowest unbound block and allocates from it. The block's memory
// is made before any lock is taken, so the heap lock guards only the
// search and the installation.
void* bind_and_alloc(C_PAGE_HEAP* heap, const char* file, int line, size_t n, size_t* usable) {
  if (!has_unbound(heap)) return fail(usable);
  uint8_t* memory;
  C_BIT_SET map;
  if (sy_block_make(nullptr, heap->block_size, heap->page_size, &memory, &map) != 0)
    return fail(usable);
  void* out = nullptr;
  sy_spin_lock_lock(&heap->lock);
  for (int32_t i = 0; i < heap->n_block && out == nullptr; i++) {
    C_PAGE_BLOCK* block = &heap->blocks[i];
    if (sy_block_memory(block) != nullptr) continue;
    sy_spin_lock_lock(&block->lock);
    // The index and page size were written at init and never change:
    // other threads read them without this lock.
    if (block->memory == nullptr) {
      sy_block_install(block, memory, &map);
      memory = nullptr;
      if (sy_block_alloc_locked(block, file, line, n, &out, usable) != 0) out = nullptr;
    }
    sy_spin_lock_unlock(&block->lock);
    if (memory == nullptr) break;
  }
  sy_spin_lock_unlock(&heap->lock);
  if (memory != nullptr) sy_block_unmake(memory, heap->block_size, &map);
  return out != nullptr ? out : fail(usable);
}

}  // namespace

int sy_heap_init(char* msg, C_PAGE_HEAP* heap, int32_t n_block, int32_t block_size,
                 int32_t page_size, int32_t idle_release) {
  memset(heap, 0, sizeof *heap);
  if (msg != nullptr) msg[0] = '\0';
  if (n_block == 0) {
    heap->pass_through = 1;
    return 0;
  }
  // The header holds the block index in 16 bits, and a page must hold the
  // header and a power of two keeps the rounding of the block size exact.
  if (n_block < 0 || n_block > 65535) return sy_msg(msg, "invalid heap block count %d.", n_block);
  if (page_size <= SY_ALLOC_HEADER_SIZE || page_size > (1 << 24) ||
      (page_size & (page_size - 1)) != 0)
    return sy_msg(msg, "invalid heap page size %d.", page_size);
  int64_t unit = 8 * (int64_t)page_size;
  int64_t size = (((int64_t)block_size - 1) & ~(unit - 1)) + unit;
  if (block_size <= 0 || size > INT32_MAX)
    return sy_msg(msg, "invalid heap block size %d.", block_size);

  sy_spin_lock_init(&heap->lock);
  heap->idle_release = idle_release;
  heap->n_block = n_block;
  heap->block_size = (int32_t)size;
  heap->page_size = page_size;
  heap->pages_per_block = heap->block_size / page_size;
  heap->max_alloc = heap->block_size - SY_ALLOC_HEADER_SIZE;

  size_t bytes = (size_t)n_block * sizeof(C_PAGE_BLOCK);
  heap->blocks = (C_PAGE_BLOCK*)calloc(1, bytes);
  if (heap->blocks == nullptr) {
    sy_msg(msg, "cannot allocate %d bytes (C2791).", (int)bytes);
    sy_heap_finalize(heap);
    return -1;
  }
  for (int32_t i = 0; i < n_block; i++) {
    heap->blocks[i].index = i;
    heap->blocks[i].page_size = page_size;
  }

  if (lazy(heap)) {
    if (sy_block_init(msg, &heap->blocks[0], 0, heap->block_size, page_size) != 0) {
      sy_heap_finalize(heap);
      return -1;
    }
    return 0;
  }
  int32_t made = 0;
  while (made < n_block &&
         sy_block_init(msg, &heap->blocks[made], made, heap->block_size, page_size) == 0)
    made++;
  if (made == 0) {
    sy_msg(msg, "no block allocated.");
    sy_heap_finalize(heap);
    return -1;
  }
  if (msg != nullptr) msg[0] = '\0';
  heap->n_block = made;
  return 0;
}

int sy_heap_finalize(C_PAGE_HEAP* heap) {
  if (heap->blocks != nullptr) {
    for (int32_t i = 0; i < heap->n_block; i++) sy_block_release(&heap->blocks[i]);
    free(heap->blocks);
  }
  heap->blocks = nullptr;
  heap->n_block = 0;
  return 0;
}

namespace {

// Every allocation but the usual one: pass-through and lazy heaps, and a
// fixed heap that is finalised or asked for more than it can hold. Kept out
// of line, so that the usual path needs few registers.
__attribute__((noinline)) void* alloc_other(C_PAGE_HEAP* heap, const char* file, int line,
                                            size_t n, size_t* usable) {
  if (heap->pass_through) {
    void* p = malloc(n > 0 ? n : 1);
    if (usable != nullptr) *usable = p != nullptr ? n : 0;
    return p;
  }
  if (lazy(heap)) return sy_heap_alloc_lazy(heap, file, line, n, usable);
  return fail(usable);
}

// A thread's first allocation naming this file: its tag bytes are kept,
// and the allocation starts again.
__attribute__((noinline)) void* alloc_new_file(C_PAGE_HEAP* heap, const char* file, int line,
                                               size_t n, size_t* usable) {
  Tag& slot = tag_slot(file);
  sy_tag_bytes(file, slot.bytes);
  slot.file = file;
  return sy_heap_alloc(heap, file, line, n, usable);
}

// The allocation. The usual one, in a fixed heap from the thread's home
// block with the thread's last file, makes no call: every other case
// leaves it by a tail call, so that it holds few values in registers.
__attribute__((always_inline)) inline void* alloc(C_PAGE_HEAP* heap, const char* file, int line,
                                                  size_t n, size_t* usable) {
  if (__builtin_expect(heap->pass_through != 0 || lazy(heap) || heap->n_block <= 0 ||
                           n > (size_t)heap->max_alloc,
                       0))
    return alloc_other(heap, file, line, n, usable);
  Tag& tag = tag_slot(file);
  if (__builtin_expect(tag.file != file, 0)) return alloc_new_file(heap, file, line, n, usable);
  int32_t first = first_block(heap);
  C_PAGE_BLOCK* home = &heap->blocks[first];
  if (sy_block_lock_try(home)) {
    void* out;
    int rc = sy_block_alloc_tagged(home, tag.bytes, line, n, &out, usable, true);
    sy_block_unlock(home);
    if (rc == 0) return out;
  }
  return alloc_beyond_home(heap, first, file, line, n, usable);
}

}  // namespace

void* sy_heap_alloc(C_PAGE_HEAP* heap, const char* file, int line, size_t n, size_t* usable) {
  return alloc(heap, file, line, n, usable);
}

void* sy_heap_alloc_at(C_PAGE_HEAP* heap, const char* file, int line, size_t n) {
  return alloc(heap, file, line, n, nullptr);
}

void* sy_heap_alloc_lazy(C_PAGE_HEAP* heap, const char* file, int line, size_t n, size_t* usable) {
  if (heap->n_block <= 0 || n > (size_t)heap->max_alloc) return fail(usable);
  int32_t first = first_block(heap);
  for (int32_t k = 0; k < heap->n_block; k++) {
    int32_t i = first + k < heap->n_block ? first + k : first + k - heap->n_block;
    C_PAGE_BLOCK* block = &heap->blocks[i];
    // A busy block is passed over rather than waited for: a free or
    // unbound one serves as well.
    if (sy_block_memory(block) == nullptr || !sy_block_lock_try(block)) continue;
    void* out;
    int rc = sy_block_alloc_locked(block, file, line, n, &out, usable);
    sy_block_unlock(block);
    if (rc == 0) return served(i, out);
  }
  return bind_and_alloc(heap, file, line, n, usable);
}

void* sy_heap_realloc(C_PAGE_HEAP* heap, const char* file, int line, void* p, size_t n,
                      size_t* usable) {
  if (heap->pass_through) {
    void* q = realloc(p, n > 0 ? n : 1);
    if (usable != nullptr) *usable = q != nullptr ? n : 0;
    return q;
  }
  if (p == nullptr) return sy_heap_alloc(heap, file, line, n, usable);
  if (n > (size_t)heap->max_alloc) return fail(usable);
  T_ALLOC_HEADER* h = sy_alloc_header(p);
  size_t current = (size_t)h->n_page * (size_t)heap->page_size - SY_ALLOC_HEADER_SIZE;
  if (current >= n) {
    if (usable != nullptr) *usable = current;
    return p;
  }
  if (h->block < heap->n_block && sy_block_grow(&heap->blocks[h->block], p, n, usable) == 0)
    return p;
  void* q = sy_heap_alloc(heap, file, line, n, usable);
  if (q == nullptr) return nullptr;
  memcpy(q, p, current);
  sy_heap_free(heap, p);
  return q;
}

void* sy_heap_realloc_at(C_PAGE_HEAP* heap, const char* file, int line, void* p, size_t n) {
  return sy_heap_realloc(heap, file, line, p, n, nullptr);
}

void* sy_heap_limited_alloc(C_PAGE_HEAP* heap, const char* file, int line, size_t n,
                            size_t* usable, int* clamped) {
  int c = !heap->pass_through && n > (size_t)heap->max_alloc;
  if (c) n = (size_t)heap->max_alloc;
  if (clamped != nullptr) *clamped = c;
  return sy_heap_alloc(heap, file, line, n, usable);
}

void* sy_heap_limited_realloc(C_PAGE_HEAP* heap, const char* file, int line, void* p, size_t n,
                              size_t* usable, int* clamped) {
  int c = !heap->pass_through && n > (size_t)heap->max_alloc;
  if (c) n = (size_t)heap->max_alloc;
  if (clamped != nullptr) *clamped = c;
  return sy_heap_realloc(heap, file, line, p, n, usable);
}

int sy_heap_free(C_PAGE_HEAP* heap, void* p) {
  if (p == nullptr) return 0;
  if (heap->pass_through) {
    free(p);
    return 0;
  }
  uint16_t block = sy_alloc_header(p)->block;
  if (block < heap->n_block) sy_block_give(&heap->blocks[block], p);
  return 0;
}

int32_t sy_heap_free_kb(const C_PAGE_HEAP* heap) {
  int64_t kb = 0;
  for (int32_t i = 0; i < heap->n_block; i++)
    kb += (int64_t)sy_bitset_clear_count(&heap->blocks[i].map) * heap->page_size / 1024;
  return kb > INT32_MAX ? INT32_MAX : (int32_t)kb;
}

int32_t sy_heap_free_pages(const C_PAGE_HEAP* heap) {
  int64_t pages = 0;
  for (int32_t i = 0; i < heap->n_block; i++)
    pages += sy_bitset_clear_count(&heap->blocks[i].map);
  return pages > INT32_MAX ? INT32_MAX : (int32_t)pages;
}

int sy_heap_check_empty(const C_PAGE_HEAP* heap) {
  for (int32_t i = 0; i < heap->n_block; i++) {
    if (sy_bitset_clear_count(&heap->blocks[i].map) != heap->blocks[i].map.n_bit) return -1;
  }
  return 0;
}

void sy_heap_idle_tick(C_PAGE_HEAP* heap, int32_t seconds) {
  if (!lazy(heap)) return;
  // Block 0 stays bound for the heap's whole life.
  for (int32_t i = 1; i < heap->n_block; i++) {
    C_PAGE_BLOCK* block = &heap->blocks[i];
    if (sy_block_memory(block) != nullptr) sy_block_idle(block, seconds, heap->idle_release);
  }
}
