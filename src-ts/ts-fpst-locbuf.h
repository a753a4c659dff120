// C_LOCATION_BUFFER: the working store for the word locations of many posts.
// Each post's locations are contiguous 16-bit cells named by a 32-bit
// handle: below 65536 a cell of the first array; otherwise the high 16 bits
// are the overflow array's number plus 1 and the low 16 bits its cell.
//
// Array layout (in memory only), 16-bit cells:
//
//   cell 0   capacity: usable cells, at most 65534
//   cell 1   next free cell, from 2; 0 stands for 65536 (the array is full)
//   cell 2.. locations, handed out in reservation order
//
// The first array is sized from the number of documents (6 bytes each, at
// most 393216 bytes); overflow arrays are 131072 bytes (65534 usable
// cells). All memory comes from the kernel heap (the C run time when there
// is none). Cells are never returned one by one: the buffer is freed as a
// whole, and every handle dies with it.
#ifndef SRC_TS_TS_FPST_LOCBUF_H
#define SRC_TS_TS_FPST_LOCBUF_H

#include <stddef.h>
#include <stdint.h>

struct C_PAGE_HEAP;

#define LOCBUF_FIRST_MAX_BYTES 0x60000
#define LOCBUF_ARRAY_CELLS 65536
#define LOCBUF_ARRAY_CAP 65534
// Overflow arrays a handle can name: its high 16 bits hold number + 1.
#define LOCBUF_MAX_OVERFLOW 65535

struct C_LOCATION_BUFFER {
  uint16_t* first;
  uint16_t** overflow;     // table of overflow arrays
  int32_t overflow_count;  // arrays made so far
  int32_t overflow_slots;  // length of the table
  int32_t documents;
  int64_t total;           // cells reserved over all arrays
  C_PAGE_HEAP* heap;       // where the arrays came from; set at the first reservation
};

// Sets the document number and empties the buffer (it owns no arrays yet).
void fpst_locbuf_init(C_LOCATION_BUFFER* b, int32_t documents);
// Reserves `cells` contiguous cells; *handle names the first. 0, or -1
// with "location count %d too big to allocate." (more than 65534 cells),
// "insufficient working memory %d (C6971)." (first array), "... (C6974)."
// (an overflow array or its table) or "location buffer too big %d
// (C6973)." (no handle left for another overflow array). A failed
// reservation reserves nothing.
int fpst_locbuf_reserve(C_LOCATION_BUFFER* b, char* msg, int cells, uint32_t* handle);
// The first cell a handle names.
uint16_t* fpst_locbuf_item(C_LOCATION_BUFFER* b, uint32_t handle);
// Frees every array; the buffer may be set up again.
void fpst_locbuf_free(C_LOCATION_BUFFER* b);

// The memory of the location stores: from heap, tagged with this family's
// source and the line, or from the C run time when heap is null; *usable
// gets the bytes the block holds (the heap may round up).
void* fpst_locmem_take(C_PAGE_HEAP* heap, int line, size_t n, size_t* usable);
void fpst_locmem_give(C_PAGE_HEAP* heap, void* p);

#endif
