// Store of encoded location parts; see ts-fpst-locbytes.h.
#include "src-ts/ts-fpst-locbytes.h"

#include <string.h>

#include "src-ts/ts-fpst-locbuf.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

// The smallest first array: a read of a few posts needs no growth.
#define LOCBYTES_MIN_BYTES 256u

namespace {

// Room for `need` bytes more: the first array by the hint, then each new
// one twice the last, the parts copied over.
int grow(C_LOCATION_BYTES* b, char* msg, uint32_t need) {
  if (b->bytes == nullptr) b->heap = wsp_heap();
  uint64_t want = b->cap == 0 ? (b->hint > LOCBYTES_MIN_BYTES ? b->hint : LOCBYTES_MIN_BYTES) : (uint64_t)b->cap * 2;
  if (want < (uint64_t)b->used + need) want = (uint64_t)b->used + need;
  if (want > LOCBYTES_MAX_BYTES) want = LOCBYTES_MAX_BYTES;
  if (want < (uint64_t)b->used + need) return sy_msg(msg, "insufficient working memory %u (C6975).", (unsigned)want);
  size_t usable = 0;
  // The readable room behind the last part is not handed out.
  uint8_t* a = (uint8_t*)fpst_locmem_take(b->heap, __LINE__, (size_t)want + LOCBYTES_PART_MAX, &usable);
  if (a == nullptr) return sy_msg(msg, "insufficient working memory %u (C6975).", (unsigned)want);
  usable -= LOCBYTES_PART_MAX;
  if (usable > LOCBYTES_MAX_BYTES) usable = LOCBYTES_MAX_BYTES;
  if (b->used > 0) memcpy(a, b->bytes, b->used);
  fpst_locmem_give(b->heap, b->bytes);
  b->bytes = a;
  b->cap = (uint32_t)usable;
  return 0;
}

}  // namespace

void fpst_locbytes_init(C_LOCATION_BYTES* b, uint32_t hint) {
  memset(b, 0, sizeof *b);
  b->hint = hint;
}

int fpst_locbytes_keep(C_LOCATION_BYTES* b, char* msg, const uint8_t* deltas, int n, uint32_t* handle) {
  if (n < 0 || n > (int)LOCBYTES_PART_MAX) return sy_msg(msg, "location part of %d bytes.", n);
  const uint32_t need = (uint32_t)n + 1;
  if (b->cap - b->used < need && grow(b, msg, need) < 0) return -1;
  uint8_t* at = b->bytes + b->used;
  at[0] = (uint8_t)n;
  if (n > 0) memcpy(at + 1, deltas, (size_t)n);
  *handle = b->used;
  b->used += need;
  return 0;
}

void fpst_locbytes_free(C_LOCATION_BYTES* b) {
  fpst_locmem_give(b->heap, b->bytes);
  const uint32_t hint = b->hint;
  memset(b, 0, sizeof *b);
  b->hint = hint;
}
