/*
 * Sets, tests, searches and clears single bits in a plain byte array, bit 0 being the high bit of
 * byte 0; no length is checked, so callers must keep positions inside it.
 */
#include "src-ts/ts-bop.h"

void bop_set_bit(uint8_t* bytes, int n, int value) {
  uint8_t mask = (uint8_t)(0x80u >> (n & 7));
  if (value == 1)
    bytes[n >> 3] |= mask;
  else
    bytes[n >> 3] &= (uint8_t)~mask;
}

int bop_test_bit(const uint8_t* bytes, int n) { return (bytes[n >> 3] >> (7 - (n & 7))) & 1; }

int bop_find_bit_value(const uint8_t* bytes, int n, int count, int value) {
  for (int i = n; i < n + count; ++i)
    if (bop_test_bit(bytes, i) == (value ? 1 : 0)) return 1;
  return 0;
}

void bop_clear_bits(uint8_t* bytes, int n, int count) {
  for (int i = n; i < n + count; ++i) bop_set_bit(bytes, i, 0);
}
