// C_MBL, the memory block list: a bump allocator over a fixed number of equal
// buffers, each described by a C_MCB. Kernel code takes the many small pieces
// of one operation from it and gives them all back at once with
// sy_mbl_reset (buffers kept) or sy_mbl_finalize (buffers freed); single
// allocations are never freed.
//
// Buffers and the control-block table come from the list's page heap,
// tagged "sys/sy-mem" (line 231 new, line 243 resized) so that they show in
// the heap's leak report, or from the C run time when the list has no heap.
//
// Allocations are rounded to 4 bytes by sy_mbl_alloc, so they are only
// 4-byte aligned: a caller that stores 8-byte values asks for multiples of 8
// from a list that holds nothing else, or copies with memcpy.
//
// Not thread-safe: one owner at a time. A record that holds a C_MBL must not
// be copied while the list has buffers.
#ifndef SYS_SY_BUF_MBL_H
#define SYS_SY_BUF_MBL_H

#include <stdint.h>
#include <stdio.h>

struct C_PAGE_HEAP;

struct C_MCB {
  uint8_t* head;      // the buffer; null until it is created
  uint8_t* curr;      // next free byte
  uint8_t* prev;      // start of the latest allocation; null after a reset
  int32_t free_size;  // bytes left behind curr
  int32_t buf_size;   // the buffer's size (larger than the list's when enlarged)
};

struct C_MBL {
  C_MCB* m_mcb;
  int32_t max_n_mcb;
  int32_t last_used;
  int32_t buffer_size;  // rounded up to a multiple of 16
  C_PAGE_HEAP* heap;    // null: the C run time
};

static_assert(sizeof(C_MCB) == 32, "C_MCB layout");
static_assert(sizeof(C_MBL) == 32, "C_MBL layout");

// Stores heap and count, rounds the buffer size up to 16 and allocates the
// cleared control-block table; buffers are created on first use. -8 when
// the table cannot be had (the count is then 0), else 0.
int sy_mbl_init(C_MBL* mbl, int32_t n_mcb, int32_t buffer_size, C_PAGE_HEAP* heap);

// Frees every buffer and the table; the count becomes 0. Harmless on a list
// that was cleared and never initialised, or finalised already. 0.
int sy_mbl_finalize(C_MBL* mbl);

// n bytes rounded up to a multiple of 4; null when there is no room.
void* sy_mbl_alloc(C_MBL* mbl, int32_t n);

// n bytes from the first buffer with room (creating buffers on first use);
// null when n exceeds the buffer size or no buffer has room.
void* sy_mbl_alloc_raw(C_MBL* mbl, int32_t n);

// Grows an allocation of old_size bytes to new_size bytes: in place when it
// is the latest allocation of the last-used buffer, enlarging a buffer that
// it starts; otherwise a copy in a new allocation (the old space comes back
// only at the next reset). Null when there is no room; the old allocation
// then stays as it was. A shrink answers the same pointer.
void* sy_mbl_realloc(C_MBL* mbl, void* p, int32_t old_size, int32_t new_size);

// Every created buffer becomes empty again; buffers stay.
void sy_mbl_reset(C_MBL* mbl);

// Creates the buffers of the first n control blocks that have none. -8 when
// one cannot be created, else 0.
int sy_mbl_prepare(C_MBL* mbl, int32_t n);

// One buffer or table from the list's heap or the C run time.
void* sy_mbl_buffer_alloc(C_MBL* mbl, int32_t size);
void* sy_mbl_buffer_resize(C_MBL* mbl, void* p, int32_t size);
void sy_mbl_buffer_free(C_MBL* mbl, void* p);

// Writes the list's state for inspection.
void sy_mbl_dump(const C_MBL* mbl, FILE* out);

#endif
