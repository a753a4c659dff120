/*
 * Searches, fills and counts bits in byte arrays numbered from each byte's high bit, both raw and
 * as a set that carries its own clear count. Runs of up to 64 bits go to the inline word search;
 * longer ones alternate between finding the next clear bit and the next set bit. A set must be
 * initialised before use, since reset writes through the byte pointer that init obtains, and a
 * range change pairs a raw fill with an adjustment of the count.
 */
#include "sys/sy-buf-bitset.h"

#include <stdlib.h>
#include <string.h>

#include "sys/sy-assert.h"
#include "sys/sy-buf-mbl.h"
#include "sys/sy-msg.h"

namespace {

// The sum is formed in 64 bits so that n near INT32_MAX does not overflow; 9 bits give 2 bytes.
int32_t bytes_for(int32_t n) { return n <= 0 ? 0 : (int32_t)(((int64_t)n + 7) / 8); }

void add_clear(C_BIT_SET* set, int32_t d) {
  // Writers hold the owner's lock; the atomic store only keeps lock-free
  // readers of the count well defined.
  __atomic_store_n(&set->n_clear, __atomic_load_n(&set->n_clear, __ATOMIC_RELAXED) + d,
                   __ATOMIC_RELAXED);
}

// 64 bits starting at byte `at`, first bit in the high position; bytes past
// the end read as `pad`.
uint64_t window(const uint8_t* bytes, int32_t at, int32_t n_byte, uint8_t pad) {
  uint8_t tmp[8];
  int32_t avail = n_byte - at;
  if (avail >= 8) {
    memcpy(tmp, bytes + at, 8);
  } else {
    memcpy(tmp, bytes + at, (size_t)avail);
    memset(tmp + avail, pad, (size_t)(8 - avail));
  }
  uint64_t w;
  memcpy(&w, tmp, 8);
  return __builtin_bswap64(w);
}

// First bit at or after `from` and below `limit` whose value is `want`;
// `limit` when there is none. Whole words are skipped at once.
int32_t next_bit(const uint8_t* bytes, int32_t n_byte, int32_t from, int32_t limit, int want) {
  while (from < limit) {
    int32_t at = from >> 3;
    int off = from & 7;
    // The pad is the opposite of the wanted bit, so bytes past the end never count as hits.
    uint64_t w = window(bytes, at, n_byte, want ? 0x00 : 0xFF);
    // Shifting out the bits before from puts from in the high position, so the count of leading
    // zeros is the distance to the hit; the zeros shifted in cannot match.
    uint64_t hits = (want ? w : ~w) << off;
    if (hits != 0) {
      int64_t pos = (int64_t)from + __builtin_clzll(hits);
      // Bits of the last byte at or past limit are still scanned and may match, hence the clamp.
      return pos < limit ? (int32_t)pos : limit;
    }
    from = (at + 8) * 8;
  }
  return limit;
}

}  // namespace

uint64_t sy_bits_last_word(const uint8_t* bytes, int32_t n_bit) {
  int32_t k = n_bit >> 6, rest = n_bit & 63;
  uint8_t tmp[8];
  memset(tmp, 0xFF, sizeof tmp);
  // For n_bit 70, k is 1 and rest is 6: one byte is copied, and the mask below sets all but the
  // word's top six bits.
  memcpy(tmp, bytes + (size_t)k * 8, (size_t)(rest + 7) >> 3);
  return sy_bits_word(tmp, 0) | (~(uint64_t)0 >> rest);
}

int32_t sy_bits_find_run(const uint8_t* bytes, int32_t n_bit, int32_t count) {
  if (count < 1 || count > n_bit) return -1;
  if (count <= 64) return sy_bits_find_short_run(bytes, n_bit, count);
  int32_t n_byte = bytes_for(n_bit);
  int32_t p = 0;
  while (p < n_bit) {
    int32_t start = next_bit(bytes, n_byte, p, n_bit, 0);
    if ((int64_t)start + count > n_bit) return -1;
    int32_t end = start + count;
    int32_t set = next_bit(bytes, n_byte, start, end, 1);
    if (set == end) return start;
    // Every start from start up to the set bit would include that bit, so the search resumes just
    // behind it.
    p = set + 1;
  }
  return -1;
}

void sy_bits_fill(uint8_t* bytes, int32_t first, int32_t count, int on) {
  if (count <= 0) return;
  int32_t last = first + count - 1;
  int32_t b0 = first >> 3, b1 = last >> 3;
  uint8_t m0 = (uint8_t)(0xFF >> (first & 7));
  // For first 5 and count 14, last is 18: m0 is 0x07 for byte 0, byte 1 is whole, and m1 is 0xE0
  // for byte 2.
  uint8_t m1 = (uint8_t)(0xFF << (7 - (last & 7)));
  auto apply = [&](int32_t b, uint8_t m) {
    bytes[b] = on ? (uint8_t)(bytes[b] | m) : (uint8_t)(bytes[b] & ~m);
  };
  if (b0 == b1) {
    apply(b0, (uint8_t)(m0 & m1));
    return;
  }
  apply(b0, m0);
  int32_t whole = b1 - b0 - 1;
  if (whole > 16) {
    memset(bytes + b0 + 1, on ? 0xFF : 0x00, (size_t)whole);
  } else {
    for (int32_t b = b0 + 1; b < b1; b++) bytes[b] = on ? 0xFF : 0x00;
  }
  apply(b1, m1);
}

int sy_bits_all_clear(const uint8_t* bytes, int32_t first, int32_t count) {
  if (count <= 0) return 1;
  int32_t limit = first + count;
  return next_bit(bytes, bytes_for(limit), first, limit, 1) == limit;
}

int sy_bitset_init(char* msg, C_BIT_SET* set, int32_t n) {
  if (msg != nullptr) msg[0] = '\0';
  memset(set, 0, sizeof *set);
  int32_t size = bytes_for(n);
  // At least one byte is asked for, so null means failure even for an empty set.
  set->bytes = (uint8_t*)malloc(size > 0 ? (size_t)size : 1);
  if (set->bytes == nullptr) return sy_msg(msg, "cannot allocate %d bytes.", size);
  set->owns_bytes = 1;
  sy_bitset_reset(set, n < 0 ? 0 : n);
  return TS_OK;
}

int sy_bitset_init_mbl(char* msg, C_BIT_SET* set, int32_t n, C_MBL* mbl) {
  if (msg != nullptr) msg[0] = '\0';
  memset(set, 0, sizeof *set);
  int32_t size = bytes_for(n);
  set->bytes = (uint8_t*)sy_mbl_alloc(mbl, size);
  if (set->bytes == nullptr) return sy_msg(msg, "cannot allocate %d bytes.", size);
  set->owns_bytes = 0;
  sy_bitset_reset(set, n < 0 ? 0 : n);
  return TS_OK;
}

void sy_bitset_reset(C_BIT_SET* set, int32_t n) {
  memset(set->bytes, 0, (size_t)bytes_for(n));
  set->n_bit = n;
  __atomic_store_n(&set->n_clear, n, __ATOMIC_RELAXED);
}

int sy_bitset_free(C_BIT_SET* set) {
  if (set->owns_bytes) free(set->bytes);
  set->bytes = nullptr;
  set->owns_bytes = 0;
  return TS_OK;
}

// The clear-bit count stays exact only while callers set clear bits and
// clear set bits (the header's rule); the checks look at a range's ends.
void sy_bitset_set(C_BIT_SET* set, int32_t i) {
  SY_ASSERT(i >= 0 && i < set->n_bit && !sy_bitset_test(set, i));
  set->bytes[i >> 3] = (uint8_t)(set->bytes[i >> 3] | (0x80 >> (i & 7)));
  add_clear(set, -1);
}

void sy_bitset_set_range(C_BIT_SET* set, int32_t first, int32_t count) {
  SY_ASSERT(first >= 0 && count >= 0 && first + count <= set->n_bit);
  // An empty range may start at n_bit, where there is no bit to test.
  SY_ASSERT(count == 0 || (!sy_bitset_test(set, first) && !sy_bitset_test(set, first + count - 1)));
  sy_bits_fill(set->bytes, first, count, 1);
  add_clear(set, -count);
}

void sy_bitset_clear_range(C_BIT_SET* set, int32_t first, int32_t count) {
  SY_ASSERT(first >= 0 && count >= 0 && first + count <= set->n_bit);
  SY_ASSERT(count == 0 || (sy_bitset_test(set, first) && sy_bitset_test(set, first + count - 1)));
  sy_bits_fill(set->bytes, first, count, 0);
  add_clear(set, count);
}

int sy_bitset_test(const C_BIT_SET* set, int32_t i) {
  SY_ASSERT(i >= 0 && i < set->n_bit);
  return (set->bytes[i >> 3] & (0x80 >> (i & 7))) != 0;
}

int32_t sy_bitset_find_run(const C_BIT_SET* set, int32_t count) {
  return sy_bits_find_run(set->bytes, set->n_bit, count);
}
