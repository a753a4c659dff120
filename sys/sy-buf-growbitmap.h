// C_GROW_BITMAP: a bitmap that grows in whole 32-bit words, its bytes held in
// a growable buffer over a memory block list of its own (one buffer of 8192
// bytes from the C run time, enlarged as the bitmap grows). Bits are numbered
// as in C_BIT_SET. The owner changes bits through the bytes itself.
//
// The record points into itself (the byte buffer uses the record's own
// list): it must not be copied or moved after sy_growbitmap_init.
#ifndef SYS_SY_BUF_GROWBITMAP_H
#define SYS_SY_BUF_GROWBITMAP_H

#include <stdint.h>

#include "sys/sy-buf-grow.h"
#include "sys/sy-buf-mbl.h"

struct C_GROW_BITMAP {
  int32_t max_n_bit;
  int32_t n_byte;   // always a multiple of 4
  int32_t n_clear;  // counts every clear bit of the bytes, past max_n_bit too
  C_GROW_BUFFER bytes;
  C_MBL mbl;
};

// All counts 0, own list created and the byte buffer attached to it; -8 when
// the list cannot be created.
int sy_growbitmap_init(C_GROW_BITMAP* gb);

// Finalises the own list; 0.
int sy_growbitmap_finalize(C_GROW_BITMAP* gb);

// Grows to n bits (whole words, new bits clear) and reports the step on
// standard output; 0, or the negative result of the reserve.
int sy_growbitmap_grow(C_GROW_BITMAP* gb, int32_t n);

// Index of the lowest run of count clear bits below max_n_bit, or -1.
int32_t sy_growbitmap_find_run(const C_GROW_BITMAP* gb, int32_t count);

// Non-zero when bit i is set.
int sy_growbitmap_test(const C_GROW_BITMAP* gb, int32_t i);

static inline uint8_t* sy_growbitmap_bytes(const C_GROW_BITMAP* gb) {
  return (uint8_t*)gb->bytes.data;
}

#endif
