// CRC-32C by the SSE 4.2 instruction where the processor has it, else by a
// table a byte at a time.
//
// The instruction takes three cycles before its result can feed the next
// one, but starts one every cycle: a single chain over a page waits most of
// the time (a page in about 0.7 microseconds here). Runs of at least three
// lanes of kLane bytes are therefore taken as three chains side by side,
// the second and third starting from 0, and joined by the CRC's linearity:
// the register after A then B is the register after A moved on over |B|
// zero bytes, XOR the register of B alone. Moving a register over kLane
// zero bytes is linear in its 32 bits, so four tables of 256 words built
// once from the images of the 32 single bits do it in four look-ups. The
// values are the single chain's, bit for bit.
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
// A lane's length: a 4096-byte page is one run of three lanes and 16 bytes.
const size_t kLane = 1360;
static_assert(kLane % 8 == 0, "lanes are taken eight bytes a step");

__attribute__((target("sse4.2"))) uint32_t by_chain(uint32_t crc, const uint8_t* p, size_t n) {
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

// A register moved on over kLane zero bytes, as four tables by byte.
struct LaneShift {
  uint32_t v[4][256];
  __attribute__((target("sse4.2"))) LaneShift() {
    uint32_t bit[32];
    static const uint8_t zeros[kLane] = {};
    for (int b = 0; b < 32; b++) bit[b] = by_chain(1u << b, zeros, kLane);
    for (int k = 0; k < 4; k++)
      for (uint32_t x = 0; x < 256; x++) {
        uint32_t r = 0;
        for (int b = 0; b < 8; b++)
          if (x >> b & 1) r ^= bit[8 * k + b];
        v[k][x] = r;
      }
  }
  uint32_t apply(uint32_t c) const {
    return v[0][c & 255] ^ v[1][c >> 8 & 255] ^ v[2][c >> 16 & 255] ^ v[3][c >> 24];
  }
};

__attribute__((target("sse4.2"))) uint32_t by_instruction(uint32_t crc, const uint8_t* p, size_t n) {
  if (n >= 3 * kLane) {
    static const LaneShift shift;
    uint64_t c0 = crc;
    do {
      uint64_t c1 = 0, c2 = 0;
      const uint8_t* q = p;
      for (size_t i = 0; i < kLane; i += 8, q += 8) {
        uint64_t w0, w1, w2;
        memcpy(&w0, q, 8);
        memcpy(&w1, q + kLane, 8);
        memcpy(&w2, q + 2 * kLane, 8);
        c0 = _mm_crc32_u64(c0, w0);
        c1 = _mm_crc32_u64(c1, w1);
        c2 = _mm_crc32_u64(c2, w2);
      }
      c0 = shift.apply((uint32_t)c0) ^ (uint32_t)c1;
      c0 = shift.apply((uint32_t)c0) ^ (uint32_t)c2;
      p += 3 * kLane;
      n -= 3 * kLane;
    } while (n >= 3 * kLane);
    crc = (uint32_t)c0;
  }
  return by_chain(crc, p, n);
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
