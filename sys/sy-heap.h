// C_PAGE_HEAP: the engine kernel's working memory. A fixed set of equal
// blocks, each one contiguous region cut into equal pages with a bitmap of
// the pages in use. An allocation is a run of whole pages inside one block,
// led by a 24-byte header with its page count, its block and the source file
// and line of the call that made it, so that the allocations still alive at
// shutdown can be listed. The record layouts live in sys/sy-heap-layout.h.
//
// Modes, chosen at initialisation:
//   pass-through (block count 0): every call forwards to malloc/realloc/free;
//   fixed (idle release time <= 0): all blocks created at init and kept;
//   lazy (idle release time > 0): block 0 at init, the others on first need,
//     released again once wholly free for longer than the idle release time.
//
// Sizes: n bytes take (n + 23) / page size + 1 pages; the usable size of p
// pages is p * page size - 24. Allocations never shrink and never move unless
// resized.
//
// Locking: the heap lock guards the binding of blocks; each block lock
// guards that block's page map, headers and idle seconds. No call holds two
// block locks, and no call takes the heap lock while it holds a block lock.
// Status and leak reports read without locks.
#ifndef SYS_SY_HEAP_H
#define SYS_SY_HEAP_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "sys/sy-heap-layout.h"

// The file the kernel appends its leak report to.
#define SY_HEAP_LEAK_FILE "vrx.out"

// Creates the heap. 0, or -1 with a message ("cannot allocate %d bytes
// (C2791).", "no block allocated.", "cannot allocate %d bytes." or an
// invalid-geometry text); a fixed heap whose later blocks cannot be created
// keeps the ones it has.
int sy_heap_init(char* msg, C_PAGE_HEAP* heap, int32_t n_block, int32_t block_size,
                 int32_t page_size, int32_t idle_release);

// Frees every bound block and the block array; block count becomes 0. 0.
int sy_heap_finalize(C_PAGE_HEAP* heap);

// n or more usable bytes tagged with file and line, or null with usable 0.
// usable may be null. file is a constant text, such as a source path: a
// thread keeps the tags of the file pointers it was given lately and
// reuses one while its pointer comes again.
void* sy_heap_alloc(C_PAGE_HEAP* heap, const char* file, int line, size_t n, size_t* usable);
void* sy_heap_alloc_at(C_PAGE_HEAP* heap, const char* file, int line, size_t n);
// The lazy heap's allocation (sy_heap_alloc calls it for a lazy heap).
void* sy_heap_alloc_lazy(C_PAGE_HEAP* heap, const char* file, int line, size_t n, size_t* usable);

// The same or a new pointer holding n bytes and the old contents, or null
// with usable 0 while the old allocation stays valid. A null pointer
// allocates.
void* sy_heap_realloc(C_PAGE_HEAP* heap, const char* file, int line, void* p, size_t n,
                      size_t* usable);
void* sy_heap_realloc_at(C_PAGE_HEAP* heap, const char* file, int line, void* p, size_t n);

// As above with n lowered to the largest allocation when it is larger;
// *clamped is 1 when that happened, else 0. A pass-through heap has no
// largest allocation and never clamps.
void* sy_heap_limited_alloc(C_PAGE_HEAP* heap, const char* file, int line, size_t n,
                            size_t* usable, int* clamped);
void* sy_heap_limited_realloc(C_PAGE_HEAP* heap, const char* file, int line, void* p, size_t n,
                              size_t* usable, int* clamped);

// Gives an allocation back; a null pointer is ignored. 0.
int sy_heap_free(C_PAGE_HEAP* heap, void* p);

// Sum over the blocks of free pages * page size / 1024.
int32_t sy_heap_free_kb(const C_PAGE_HEAP* heap);
// Sum of the free pages of all blocks.
int32_t sy_heap_free_pages(const C_PAGE_HEAP* heap);
// The largest request that can succeed (block size - 24).
static inline int32_t sy_heap_max_alloc(const C_PAGE_HEAP* heap) { return heap->max_alloc; }
// 0 when no block has a page in use, else -1.
int sy_heap_check_empty(const C_PAGE_HEAP* heap);

// Ages the blocks 1 .. last of a lazy heap by `seconds` and releases those
// that are wholly free and idle for longer than the idle release time.
void sy_heap_idle_tick(C_PAGE_HEAP* heap, int32_t seconds);

// Status report: one line per block, then six summary lines.
void sy_heap_print(const C_PAGE_HEAP* heap, FILE* out);
// The same into buf (size bytes), ending at the first line that no longer
// fits with its NUL.
void sy_heap_format_status(const C_PAGE_HEAP* heap, char* buf, int32_t size);

// Appends "%16s %4d : %d\n" (tag, line, bytes) for every live allocation to
// the file at path (SY_HEAP_LEAK_FILE when path is null); nothing when the
// file cannot be opened.
void sy_heap_dump_allocations(const C_PAGE_HEAP* heap, const char* path);

// Bytes of a status snapshot of a heap of n blocks.
#define SY_HEAP_SNAPSHOT_BYTES(n) ((5 + 2 * (n)) * 4)
// Fills rec (cap_bytes long) with the snapshot: its length in bytes, block
// count, block size, page size, block count, then free pages and bit count of
// every block. Returns the length (also in *out_len); -1, with the length
// needed in *out_len and nothing written, when cap_bytes is too small.
int32_t sy_heap_snapshot(const C_PAGE_HEAP* heap, int32_t* rec, int32_t cap_bytes,
                         int32_t* out_len);
// 0 when both snapshots are equal, non-zero otherwise.
int sy_heap_snapshot_differs(const int32_t* a, const int32_t* b);
void sy_heap_print_snapshot(const C_PAGE_HEAP* heap, FILE* out, const int32_t* rec);

// Block steps, shared by the heap and the modules' copies of it.
int sy_block_init(char* msg, C_PAGE_BLOCK* block, int32_t index, int32_t block_size,
                  int32_t page_size);
int sy_block_release(C_PAGE_BLOCK* block);
// 0 with the allocation in *out, or 1 when the block has no room.
int sy_block_alloc(C_PAGE_BLOCK* block, const char* file, int line, size_t n, void** out,
                   size_t* usable);
void sy_block_free(C_PAGE_BLOCK* block, void* p);
// 0 when the allocation now holds n bytes in place, 1 when it cannot grow.
int sy_block_grow(C_PAGE_BLOCK* block, void* p, size_t n, size_t* usable);
void sy_block_idle(C_PAGE_BLOCK* block, int32_t seconds, int32_t idle_release);
// Writes the block's live allocations as the leak report does.
void sy_block_dump(const C_PAGE_BLOCK* block, FILE* out);

// Writes the reversed tag of a file name into a header.
void sy_alloc_tag_set(T_ALLOC_HEADER* h, const char* file);
// Restores a header's tag in reading order into out (17 bytes); returns its
// length.
int sy_alloc_tag_get(const T_ALLOC_HEADER* h, char* out);

// The header of an allocation.
static inline T_ALLOC_HEADER* sy_alloc_header(void* p) {
  return (T_ALLOC_HEADER*)((uint8_t*)p - SY_ALLOC_HEADER_SIZE);
}

#endif
