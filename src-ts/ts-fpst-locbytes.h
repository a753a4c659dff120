// C_LOCATION_BYTES: the location parts of many posts kept as a data area
// holds them (the deltas of ts-fpst-code.h, not decoded), so that a post
// read from a list can be written back by a copy. The parts lie back to back
// in one array, each behind its length:
//
//   handle + 0   1   n, the bytes of the deltas (at most 2 * 15)
//   handle + 1   n   the deltas
//
// A handle is the offset of a part's length byte; the array may move when it
// grows, offsets stay. LOCBYTES_PART_MAX bytes behind the last part are
// always readable, so a part may be copied by its longest length. Parts are never given back one by one: the store is
// freed as a whole, and every handle dies with it. Memory comes from the
// kernel heap (the C run time when there is none).
#ifndef SRC_TS_TS_FPST_LOCBYTES_H
#define SRC_TS_TS_FPST_LOCBYTES_H

#include <stdint.h>
#include <string.h>

struct C_PAGE_HEAP;

// The longest part: 15 deltas of two bytes.
#define LOCBYTES_PART_MAX 30u
// The most bytes the store may hold: handles are 32-bit offsets.
#define LOCBYTES_MAX_BYTES 0x7FFFFFF0u

struct C_LOCATION_BYTES {
  uint8_t* bytes;
  uint32_t used;
  uint32_t cap;
  uint32_t hint;       // bytes of the first array
  C_PAGE_HEAP* heap;   // where the array came from; set at the first part
};

// Empties the store (it owns no array yet); hint is what the first array
// is sized for, in bytes (the store grows past it when needed).
void fpst_locbytes_init(C_LOCATION_BYTES* b, uint32_t hint);
// Keeps a copy of n delta bytes (0..30); *handle names it. 0, or -1 with
// "location part of %d bytes." for a length out of range or "insufficient
// working memory %u (C6975)." when the store cannot grow; a failed keep
// keeps nothing.
int fpst_locbytes_keep(C_LOCATION_BYTES* b, char* msg, const uint8_t* deltas, int n, uint32_t* handle);
// The same, inline while the array has room (every post of a read passes
// here).
static inline int fpst_locbytes_put(C_LOCATION_BYTES* b, char* msg, const uint8_t* deltas, int n, uint32_t* handle) {
  if ((uint32_t)n > LOCBYTES_PART_MAX || b->cap - b->used < (uint32_t)n + 1)
    return fpst_locbytes_keep(b, msg, deltas, n, handle);
  uint8_t* at = b->bytes + b->used;
  at[0] = (uint8_t)n;
  for (int k = 0; k < n; k++) at[1 + k] = deltas[k];
  *handle = b->used;
  b->used += (uint32_t)n + 1;
  return 0;
}
// The same for deltas with LOCBYTES_PART_MAX bytes readable behind their
// start (a post inside its area's safe part): one copy of fixed length,
// of which the bytes past n are overwritten by the next part.
static inline int fpst_locbytes_put_wide(C_LOCATION_BYTES* b, char* msg, const uint8_t* deltas, int n,
                                         uint32_t* handle) {
  if ((uint32_t)n > LOCBYTES_PART_MAX || b->cap - b->used < LOCBYTES_PART_MAX + 1)
    return fpst_locbytes_keep(b, msg, deltas, n, handle);
  uint8_t* at = b->bytes + b->used;
  at[0] = (uint8_t)n;
  memcpy(at + 1, deltas, LOCBYTES_PART_MAX);
  *handle = b->used;
  b->used += (uint32_t)n + 1;
  return 0;
}
// The deltas a handle names; *n gets their bytes.
static inline const uint8_t* fpst_locbytes_item(const C_LOCATION_BYTES* b, uint32_t handle, int* n) {
  *n = b->bytes[handle];
  return b->bytes + handle + 1;
}
// Frees the array; the store may be used again.
void fpst_locbytes_free(C_LOCATION_BYTES* b);

#endif
