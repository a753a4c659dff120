/*
 * Extends a bitmap by whole zeroed words in a byte buffer backed by the record's own block list,
 * and searches or tests its bits; a smaller size is ignored, and finalize leaves it empty with a
 * list that can no longer allocate.
 */
#include "sys/sy-buf-growbitmap.h"

#include <stdio.h>
#include <string.h>

#include "sys/sy-buf-bitset.h"

int sy_growbitmap_init(C_GROW_BITMAP* gb) {
  memset(gb, 0, sizeof *gb);
  if (sy_mbl_init(&gb->mbl, 1, 8192, nullptr) != 0) return -8;
  sy_growbuf_attach(&gb->bytes, &gb->mbl);
  return 0;
}

int sy_growbitmap_finalize(C_GROW_BITMAP* gb) {
  sy_mbl_finalize(&gb->mbl);
  sy_growbuf_attach(&gb->bytes, &gb->mbl);
  gb->max_n_bit = 0;
  gb->n_byte = 0;
  gb->n_clear = 0;
  return 0;
}

int sy_growbitmap_grow(C_GROW_BITMAP* gb, int32_t n) {
  if (gb->max_n_bit >= n) return 0;
  // 32 bits take 4 bytes and 33 take 8; growing from 33 to 40 bits keeps 8, so nothing is cleared
  // or added to n_clear.
  int32_t n_byte = (int32_t)(((int64_t)n - 1) / 32 * 4 + 4);
  int rc = sy_growbuf_reserve(&gb->bytes, n_byte);
  printf("new_max_n_bit=%d  new_n_byte=%d => rc=%d\n", n, n_byte, rc);
  if (rc < 0) return rc;
  memset(sy_growbitmap_bytes(gb) + gb->n_byte, 0, (size_t)(n_byte - gb->n_byte));
  gb->n_clear += 8 * (n_byte - gb->n_byte);
  gb->max_n_bit = n;
  gb->n_byte = n_byte;
  return 0;
}

int32_t sy_growbitmap_find_run(const C_GROW_BITMAP* gb, int32_t count) {
  if (gb->max_n_bit <= 0) return -1;
  return sy_bits_find_run(sy_growbitmap_bytes(gb), gb->max_n_bit, count);
}

int sy_growbitmap_test(const C_GROW_BITMAP* gb, int32_t i) {
  return (sy_growbitmap_bytes(gb)[i >> 3] & (0x80 >> (i & 7))) != 0;
}
