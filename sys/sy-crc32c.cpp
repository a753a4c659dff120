// CRC-32C by the SSE 4.2 instruction where the processor has it (a page in
// about a microsecond), else by a table a byte at a time.
#include "sys/sy-crc32c.h"

#include <string.h>

#if defined(__x86_64__)
#include <nmmintrin.h>
#endif

namespace {

struct Table {
  uint32_t v[256];
  Table() {
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0x82F63B78u : c >> 1;
      v[i] = c;
    }
  }
};

uint32_t by_table(uint32_t crc, const uint8_t* p, size_t n) {
  static const Table t;
  for (size_t i = 0; i < n; i++) crc = t.v[(crc ^ p[i]) & 255] ^ (crc >> 8);
  return crc;
}

#if defined(__x86_64__)
__attribute__((target("sse4.2"))) uint32_t by_instruction(uint32_t crc, const uint8_t* p, size_t n) {
  uint64_t c = crc;
  while (n >= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    c = _mm_crc32_u64(c, w);
    p += 8;
    n -= 8;
  }
  uint32_t c32 = (uint32_t)c;
  while (n > 0) {
    c32 = _mm_crc32_u8(c32, *p++);
    n--;
  }
  return c32;
}

bool has_instruction() {
  static const bool yes = __builtin_cpu_supports("sse4.2");
  return yes;
}
#endif

}  // namespace

uint32_t sy_crc32c(uint32_t crc, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  crc = ~crc;
#if defined(__x86_64__)
  if (has_instruction()) return ~by_instruction(crc, b, n);
#endif
  return ~by_table(crc, b, n);
}
