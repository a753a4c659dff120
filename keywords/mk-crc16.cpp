// CRC-16/UMTS; see mk-crc16.h.
#include "keywords/mk-crc16.h"

#include <array>

// Computes the check value a byte at a time from a 256-entry table built at compile time.
static constexpr std::array<uint16_t, 256> build_table() {
  std::array<uint16_t, 256> t{};
  for (int i = 0; i < 256; i++) {
    uint16_t c = (uint16_t)(i << 8);
    for (int k = 0; k < 8; k++) c = (uint16_t)((c & 0x8000) ? (c << 1) ^ 0x8005 : c << 1);
    t[i] = c;
  }
  return t;
}

static constexpr std::array<uint16_t, 256> table = build_table();

// Passing an earlier result as crc continues it over split input; n of 0 returns crc unchanged.
uint16_t mardok_crc16(uint16_t crc, const uint8_t* bytes, size_t n) {
  for (size_t i = 0; i < n; i++) crc = (uint16_t)((crc << 8) ^ table[((crc >> 8) ^ bytes[i]) & 0xFF]);
  return crc;
}
