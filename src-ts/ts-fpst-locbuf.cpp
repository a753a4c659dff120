// Location buffer; see ts-fpst-locbuf.h.
#include "src-ts/ts-fpst-locbuf.h"

#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-wsp-env.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

// Hands out runs of 16-bit cells from one first array and, once that lacks room, from overflow
// arrays reached through a growing pointer table. A buffer must be initialised before its first
// reservation, which picks the heap and makes the first array. Each array keeps its own capacity
// and next free cell in its first two cells, so reserving only advances a counter. Reservation
// packs array number and cell into a handle, the item look-up unpacks it, and freeing gives
// everything back to the recorded heap.
#define LOCBUF_TAG "src-ts/ts-fpst7"

// A block must be given back with the same heap argument, since a null heap selects malloc here
// and free there.
void* fpst_locmem_take(C_PAGE_HEAP* heap, int line, size_t n, size_t* usable) {
  if (heap != nullptr) return sy_heap_alloc(heap, LOCBUF_TAG, line, n, usable);
  *usable = n;
  return malloc(n);
}

void fpst_locmem_give(C_PAGE_HEAP* heap, void* p) {
  if (p == nullptr) return;
  if (heap != nullptr)
    sy_heap_free(heap, p);
  else
    free(p);
}

namespace {

// A full array's next free cell (65536) does not fit its 16-bit cell and is
// kept as 0: read back as 0 it would hand out cell 0 and overwrite the
// capacity.
inline int32_t next_of(const uint16_t* a) { return a[1] == 0 ? LOCBUF_ARRAY_CELLS : a[1]; }
// Cells are numbered from 2, so the end is capacity + 2: with capacity 65534 and next cell 65530,
// 6 cells remain.
inline int32_t room_of(const uint16_t* a) { return (int32_t)a[0] + 2 - next_of(a); }

uint32_t hand_out(uint16_t* a, int cells) {
  const int32_t at = next_of(a);
  a[1] = (uint16_t)(at + cells);
  return (uint32_t)at;
}

// Adds an overflow array; its number is overflow_count - 1 afterwards.
int add_overflow(C_LOCATION_BUFFER* b, char* msg) {
  if (b->overflow_count == b->overflow_slots) {
    // The array number + 1 must fit the handle's upper 16 bits, so 65535 arrays is the limit.
    if (b->overflow_count >= LOCBUF_MAX_OVERFLOW)
      return sy_msg(msg, "location buffer too big %d (C6973).", b->overflow_count);
    // First sized for about 256 locations a document; a buffer whose
    // documents carry more grows the table rather than refuse the read.
    int64_t want = b->overflow_slots == 0
                       ? ((int64_t)(b->documents > 0 ? b->documents : 1) * 256 - 1) / LOCBUF_ARRAY_CAP + 1
                       : (int64_t)b->overflow_slots * 2;
    if (want > LOCBUF_MAX_OVERFLOW) want = LOCBUF_MAX_OVERFLOW;
    size_t usable = 0;
    uint16_t** t = (uint16_t**)fpst_locmem_take(b->heap, __LINE__, (size_t)want * sizeof(uint16_t*), &usable);
    if (t == nullptr) return sy_msg(msg, "insufficient working memory %d (C6974).", (int)(want * sizeof(uint16_t*)));
    int64_t slots = (int64_t)(usable / sizeof(uint16_t*));
    if (slots > LOCBUF_MAX_OVERFLOW) slots = LOCBUF_MAX_OVERFLOW;
    memset(t, 0, (size_t)slots * sizeof(uint16_t*));
    // Only the pointers move. The arrays stay put, so cell addresses already obtained remain
    // valid.
    if (b->overflow_count > 0) memcpy(t, b->overflow, (size_t)b->overflow_count * sizeof(uint16_t*));
    fpst_locmem_give(b->heap, b->overflow);
    b->overflow = t;
    b->overflow_slots = (int32_t)slots;
  }
  size_t usable = 0;
  const size_t bytes = (size_t)LOCBUF_ARRAY_CELLS * 2;
  uint16_t* a = (uint16_t*)fpst_locmem_take(b->heap, __LINE__, bytes, &usable);
  if (a == nullptr) return sy_msg(msg, "insufficient working memory %d (C6974).", (int)bytes);
  a[0] = LOCBUF_ARRAY_CAP;
  a[1] = 2;
  // Counted only once the array exists, so a failed allocation leaves the count unchanged, though
  // a grown table is kept.
  b->overflow[b->overflow_count++] = a;
  return 0;
}

}  // namespace

void fpst_locbuf_init(C_LOCATION_BUFFER* b, int32_t documents) {
  memset(b, 0, sizeof *b);
  b->documents = documents;
}

int fpst_locbuf_reserve(C_LOCATION_BUFFER* b, char* msg, int cells, uint32_t* handle) {
  if (cells < 0 || cells > LOCBUF_ARRAY_CAP) return sy_msg(msg, "location count %d too big to allocate.", cells);
  if (b->first == nullptr) {
    b->heap = wsp_heap();
    int64_t bytes = (int64_t)(b->documents > 0 ? b->documents : 1) * 6;
    if (bytes > LOCBUF_FIRST_MAX_BYTES) bytes = LOCBUF_FIRST_MAX_BYTES;
    size_t usable = 0;
    uint16_t* a = (uint16_t*)fpst_locmem_take(b->heap, __LINE__, (size_t)bytes, &usable);
    if (a == nullptr) return sy_msg(msg, "insufficient working memory %d (C6971).", (int)bytes);
    // The heap's rounding may give more than asked; a handle below 65536
    // still names every usable cell.
    int64_t cap = (int64_t)(usable / 2) - 2;
    if (cap > LOCBUF_ARRAY_CAP) cap = LOCBUF_ARRAY_CAP;
    if (cap < 0) cap = 0;
    a[0] = (uint16_t)cap;
    if (usable >= 4) a[1] = 2;
    b->first = a;
  }
  uint16_t* a = nullptr;
  uint32_t high = 0;
  // First fit: earlier arrays are tried again on every call, so a small request can fill a gap
  // left by a larger one, and handles need not ascend.
  if (room_of(b->first) >= cells) {
    a = b->first;
  } else {
    for (int32_t i = 0; i < b->overflow_count && a == nullptr; i++)
      if (room_of(b->overflow[i]) >= cells) {
        a = b->overflow[i];
        high = (uint32_t)(i + 1) << 16;
      }
    if (a == nullptr) {
      if (add_overflow(b, msg) < 0) return -1;
      // No room check is needed, because the limit on cells above guarantees that a fresh array
      // holds the request.
      a = b->overflow[b->overflow_count - 1];
      high = (uint32_t)b->overflow_count << 16;
    }
  }
  *handle = high | hand_out(a, cells);
  b->total += cells;
  return 0;
}

uint16_t* fpst_locbuf_item(C_LOCATION_BUFFER* b, uint32_t handle) {
  if (handle < 65536) return b->first + handle;
  // Handle 65538 (0x10002) gives 1 - 1 = 0, the first overflow array, and cell 2.
  return b->overflow[(handle >> 16) - 1] + (handle & 0xFFFF);
}

void fpst_locbuf_free(C_LOCATION_BUFFER* b) {
  fpst_locmem_give(b->heap, b->first);
  for (int32_t i = 0; i < b->overflow_count; i++) fpst_locmem_give(b->heap, b->overflow[i]);
  fpst_locmem_give(b->heap, b->overflow);
  // A null first array makes the next reservation start over; the document count is kept for
  // sizing it.
  b->first = nullptr;
  b->overflow = nullptr;
  b->overflow_count = b->overflow_slots = 0;
  b->total = 0;
}
