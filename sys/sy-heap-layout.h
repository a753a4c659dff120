// The binary layout of the page heap, shared by the kernel and every plug-in
// module that allocates on the kernel's heap with its own copy of the heap
// code. Any change here breaks modules built against the old layout, so every
// offset is pinned below.
//
// The design laid these records out as 32-bit words on a 32-bit platform. On
// x86-64 the integer fields keep their 32-bit width and order; the pointer
// fields are 8 bytes wide and naturally aligned, which adds the padding shown.
//
// C_PAGE_HEAP (48 bytes)
//   0  int32   block count (0 in pass-through mode)
//   4  int32   block size, a multiple of eight pages
//   8  int32   page size
//  12  int32   pages per block
//  16  int32   largest allocation = block size - 24
//  20  int32   idle release time in seconds (> 0: lazy heap)
//  24  ptr     block array (C run time)
//  32  uint32  heap lock: guards the binding of blocks
//  36  int32   pass-through flag
//  40  int32   rotation counter (updated without a lock)
//  44  -       padding
//
// C_PAGE_BLOCK (48 bytes)
//   0  uint32  block lock: guards page map, headers and idle seconds
//   4  int32   block index
//   8  C_BIT_SET page map (24 bytes, below)
//  32  ptr     block memory; null while the block is unbound
//  40  int32   page size
//  44  int32   idle seconds since the last allocation
//
// C_BIT_SET (24 bytes)
//   0  int32   bit count
//   4  int32   clear-bit count
//   8  ptr     bytes; bit i is (0x80 >> i % 8) of byte i / 8
//  16  int32   owns-bytes flag (1: freed with the set)
//  20  -       padding
//
// T_ALLOC_HEADER (24 bytes, at the first page of every allocation; the
// caller's memory starts right behind it, so allocations are 8-byte aligned)
//   0  int32   page count; 0 once freed
//   4  uint16  block index
//   6  int16   source line; 0 once freed
//   8  16 B    source-file tag: the last <= 16 characters of the file name
//              in reverse order, the rest 0; byte 8 is 0 once freed
#ifndef SYS_SY_HEAP_LAYOUT_H
#define SYS_SY_HEAP_LAYOUT_H

#include <stddef.h>
#include <stdint.h>

#include "sys/sy-sync.h"

struct C_BIT_SET {
  int32_t n_bit;
  int32_t n_clear;
  uint8_t* bytes;
  int32_t owns_bytes;
  int32_t pad_;
};

struct C_PAGE_BLOCK {
  T_SPIN_LOCK lock;
  int32_t index;
  C_BIT_SET map;
  uint8_t* memory;
  int32_t page_size;
  int32_t idle_seconds;
};

#define SY_ALLOC_TAG_SIZE 16
#define SY_ALLOC_HEADER_SIZE 24

struct T_ALLOC_HEADER {
  int32_t n_page;
  uint16_t block;
  int16_t line;
  char tag[SY_ALLOC_TAG_SIZE];
};

struct C_PAGE_HEAP {
  int32_t n_block;
  int32_t block_size;
  int32_t page_size;
  int32_t pages_per_block;
  int32_t max_alloc;
  int32_t idle_release;
  C_PAGE_BLOCK* blocks;
  T_SPIN_LOCK lock;
  int32_t pass_through;
  int32_t rotation;
  int32_t pad_;
};

static_assert(sizeof(C_BIT_SET) == 24, "C_BIT_SET layout");
static_assert(offsetof(C_BIT_SET, n_clear) == 4, "C_BIT_SET layout");
static_assert(offsetof(C_BIT_SET, bytes) == 8, "C_BIT_SET layout");
static_assert(offsetof(C_BIT_SET, owns_bytes) == 16, "C_BIT_SET layout");

static_assert(sizeof(C_PAGE_BLOCK) == 48, "C_PAGE_BLOCK layout");
static_assert(offsetof(C_PAGE_BLOCK, index) == 4, "C_PAGE_BLOCK layout");
static_assert(offsetof(C_PAGE_BLOCK, map) == 8, "C_PAGE_BLOCK layout");
static_assert(offsetof(C_PAGE_BLOCK, memory) == 32, "C_PAGE_BLOCK layout");
static_assert(offsetof(C_PAGE_BLOCK, page_size) == 40, "C_PAGE_BLOCK layout");
static_assert(offsetof(C_PAGE_BLOCK, idle_seconds) == 44, "C_PAGE_BLOCK layout");

static_assert(sizeof(T_ALLOC_HEADER) == SY_ALLOC_HEADER_SIZE, "T_ALLOC_HEADER layout");
static_assert(offsetof(T_ALLOC_HEADER, block) == 4, "T_ALLOC_HEADER layout");
static_assert(offsetof(T_ALLOC_HEADER, line) == 6, "T_ALLOC_HEADER layout");
static_assert(offsetof(T_ALLOC_HEADER, tag) == 8, "T_ALLOC_HEADER layout");

static_assert(sizeof(C_PAGE_HEAP) == 48, "C_PAGE_HEAP layout");
static_assert(offsetof(C_PAGE_HEAP, block_size) == 4, "C_PAGE_HEAP layout");
static_assert(offsetof(C_PAGE_HEAP, page_size) == 8, "C_PAGE_HEAP layout");
static_assert(offsetof(C_PAGE_HEAP, pages_per_block) == 12, "C_PAGE_HEAP layout");
static_assert(offsetof(C_PAGE_HEAP, max_alloc) == 16, "C_PAGE_HEAP layout");
static_assert(offsetof(C_PAGE_HEAP, idle_release) == 20, "C_PAGE_HEAP layout");
static_assert(offsetof(C_PAGE_HEAP, blocks) == 24, "C_PAGE_HEAP layout");
static_assert(offsetof(C_PAGE_HEAP, lock) == 32, "C_PAGE_HEAP layout");
static_assert(offsetof(C_PAGE_HEAP, pass_through) == 36, "C_PAGE_HEAP layout");
static_assert(offsetof(C_PAGE_HEAP, rotation) == 40, "C_PAGE_HEAP layout");

#endif
