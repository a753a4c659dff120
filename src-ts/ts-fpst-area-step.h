// Stepping over the posts of one data area of a text index (post type 0)
// without the calls of fpst_next_area_post: the readers of postings and
// the rewrite that copies posts in runs walk every post of a key through
// these steps, so they stay inline in the walkers' loops.
//
// A post that starts at or before safe_end(length) cannot run past its
// area (the longest post is FPST_ENTRY_MAX bytes), so it takes the
// unchecked step; the last few posts of an area, and any post whose first
// byte looks like fill, take the checked one, which has the end rule of
// fpst_area_ended and the corruption message of fpst_next_area_post.
// Nothing here allocates, locks or keeps state between calls.
#ifndef SRC_TS_TS_FPST_AREA_STEP_H
#define SRC_TS_TS_FPST_AREA_STEP_H

#include <stdint.h>

#include "src-ts/ts-fpst-code.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fpst_step {

// The high bits of the 16 bytes at p, byte i in bit i.
inline unsigned high_bits16(const uint8_t* p) {
#if defined(__SSE2__)
  return (unsigned)_mm_movemask_epi8(_mm_loadu_si128((const __m128i*)p));
#else
  // The multiply gathers the eight high bits of a word into its top byte.
  const uint64_t gather = 0x0002040810204081ull, high = 0x8080808080808080ull;
  const unsigned lo = (unsigned)(((sy_get_le64(p) & high) * gather) >> 56);
  const unsigned hi = (unsigned)(((sy_get_le64(p + 8) & high) * gather) >> 56);
  return lo | hi << 8;
#endif
}

// The bytes that the first n (up to 4) location deltas take, by the high
// bits of the first 8 bytes: a delta is one byte, or two when its first
// byte has the high bit. A table, so that a post whose deltas mix both
// sizes costs no more than one whose deltas are all one byte.
struct DeltaBytes {
  uint8_t n[5][256];
};
constexpr DeltaBytes make_delta_bytes() {
  DeltaBytes t{};
  for (int count = 0; count <= 4; count++)
    for (int high = 0; high < 256; high++) {
      int a = 0;
      for (int i = 0; i < count; i++) a += 1 + ((high >> a) & 1);
      t.n[count][high] = (uint8_t)a;
    }
  return t;
}
constexpr DeltaBytes kDeltaBytes = make_delta_bytes();

// Whether the posts of an area end at `at`: fewer bytes than the shortest
// post, or nothing but fill; only a post whose first byte looks like fill
// needs the scan.
inline bool area_ends(const uint8_t* data, int at, int length) {
  const int remain = length - at;
  return remain < 3 || (data[at] == 0xFF && fpst_area_ended(data + at, remain, FPST_TYPE_TEXT));
}

// One post as the readers see it: where it starts, its first byte (form
// and deleted bits) and its count byte.
struct PostBytes {
  int offset;
  uint8_t b0, cb;
  // Where its location deltas start.
  const uint8_t* loc(const uint8_t* data) const { return data + offset + ((b0 & FPST_FULL_BIT) ? 5 : 3); }
};

// Where a walk over a data area stands: the offset past the posts it has
// stepped over, and the last one's rowid (FPST_RUN_START before the first).
struct AreaSpot {
  int at;
  int32_t rowid;
};

// Every post of every read passes through one of the two steps below. A
// post that starts at or before safe_end(length) cannot run past its area,
// so it takes the unchecked step; only the last few posts of an area take
// the checked one. The readers keep the spot in locals and loop over the
// unchecked step by themselves, so that what they compare stays in
// registers.
inline int safe_end(int length) { return length - FPST_ENTRY_MAX; }

// The checked step over the post at `from`: st 0 with the post and the
// spot past it, 1 at the area's end (fewer bytes than the shortest post,
// or nothing but fill), -1 with the corruption message when the post runs
// past the area. Handed and given back by value, so that the readers'
// spot and post stay in registers.
struct Checked {
  int st;
  AreaSpot s;
  PostBytes p;
};
[[gnu::noinline]] inline Checked step_checked(char* msg, const uint8_t* data, int length, AreaSpot from) {
  int a = from.at;
  if (a >= length || area_ends(data, a, length)) return {1, from, {0, 0, 0}};
  const int offset = a;
  auto corrupt = [&]() -> Checked {
    sy_msg(msg, "post data corrupt at offset %d.", offset);
    return {-1, from, {0, 0, 0}};
  };
  const uint8_t b0 = data[a];
  int32_t rowid = from.rowid;
  if (b0 & FPST_FULL_BIT) {
    if (length - a < 4) return corrupt();
    rowid = (int32_t)(sy_get_be32(data + a) & FPST_ROWID_MASK);
    a += 4;
  } else {
    rowid += (int32_t)(((b0 << 8) | data[a + 1]) & 0x3FFF);
    a += 2;
  }
  if (a >= length) return corrupt();
  const uint8_t cb = data[a++];
  const int count = cb & 15;
  for (int i = 0; i < count; i++) {
    if (a >= length) return corrupt();
    a += 1 + (data[a] >> 7);
  }
  if (a > length) return corrupt();
  return {0, {a, rowid}, {offset, b0, cb}};
}

// Whether the post at s.at takes the unchecked step: it starts at or
// before the safe end, and its first byte is not fill (a post that starts
// with 0xFF, or the fill, goes the checked way, which tells them apart).
[[gnu::always_inline]] inline bool unchecked_next(const uint8_t* data, int safe, const AreaSpot& s) {
  return s.at <= safe && data[s.at] != 0xFF;
}

// The unchecked step over the post at s->at.
[[gnu::always_inline]] inline void step_unchecked(const uint8_t* data, AreaSpot* s, PostBytes* p) {
  const int a = s->at;
  const uint8_t b0 = data[a];
  int b = a;
  if (b0 & FPST_FULL_BIT) {
    s->rowid = (int32_t)(sy_get_be32(data + b) & FPST_ROWID_MASK);
    b += 4;
  } else {
    s->rowid += (int32_t)(((b0 << 8) | data[b + 1]) & 0x3FFF);
    b += 2;
  }
  const uint8_t cb = data[b++];
  // Most posts' deltas are all one byte: one look at the high bits tells,
  // and then the next post starts count bytes on, so that finding it waits
  // on the count byte alone (each post's start depends on the one before,
  // and a table load on that path would cost every post its latency).
  // Otherwise up to four deltas take their size from the table, more a
  // step per delta.
  const int count = cb & 15;
  const unsigned high = high_bits16(data + b);
  if ((high & ((1u << count) - 1)) == 0) [[likely]] {
    b += count;
  } else if (count <= 4) {
    b += kDeltaBytes.n[count][high & 0xFF];
  } else {
    for (int i = 0; i < count; i++) b += 1 + (data[b] >> 7);
  }
  s->at = b;
  *p = {a, b0, cb};
}

}  // namespace fpst_step

#endif
