// Location buffer; see ts-fpst-locbuf.h.
#include "src-ts/ts-fpst-locbuf.h"

#include <stdlib.h>
#include <string.h>

#include "sys/sy-msg.h"

void fpst_locbuf_init(C_LOCATION_BUFFER* b, int32_t documents) {
  memset(b, 0, sizeof *b);
  b->documents = documents;
}

static uint16_t* new_array(int cells) {
  uint16_t* a = (uint16_t*)malloc((size_t)cells * 2);
  if (!a) return nullptr;
  a[0] = (uint16_t)(cells - 2);
  a[1] = 2;
  return a;
}

// The next-free cell must stay a 16-bit value, so the last cell of a full
// 65536-cell array is never handed out.
static int fits(const uint16_t* a, int cells) {
  if (!a) return 0;
  int end = (int)a[0] + 2;
  if (end > 65535) end = 65535;
  return (int)a[1] + cells <= end;
}

int fpst_locbuf_reserve(C_LOCATION_BUFFER* b, char* msg, int cells, uint32_t* handle) {
  if (cells < 0 || cells > LOCBUF_ARRAY_CAP) return sy_msg(msg, "location reservation of %d cells too large.", cells);
  if (!b->first) {
    int64_t bytes = (int64_t)(b->documents > 0 ? b->documents : 1) * 6;
    if (bytes > LOCBUF_FIRST_MAX_BYTES) bytes = LOCBUF_FIRST_MAX_BYTES;
    int n = (int)(bytes / 2);
    if (n < 4) n = 4;
    if (n > LOCBUF_ARRAY_CELLS) n = LOCBUF_ARRAY_CELLS;
    b->first = new_array(n);
    if (!b->first) return sy_msg(msg, "insufficient working memory %d (location buffer).", n * 2);
  }
  if (fits(b->first, cells)) {
    *handle = b->first[1];
    b->first[1] = (uint16_t)(b->first[1] + cells);
    b->total += cells;
    return 0;
  }
  uint16_t* last = b->overflow_count ? b->overflow[b->overflow_count - 1] : nullptr;
  if (!fits(last, cells)) {
    if (b->overflow_count == b->overflow_slots) {
      int slots = b->overflow_slots ? b->overflow_slots * 2 : 8;
      if (slots > 65535) return sy_msg(msg, "location buffer full.");
      uint16_t** t = (uint16_t**)realloc(b->overflow, (size_t)slots * sizeof(uint16_t*));
      if (!t) return sy_msg(msg, "insufficient working memory %d (location buffer).", slots);
      b->overflow = t;
      b->overflow_slots = slots;
    }
    last = new_array(LOCBUF_ARRAY_CELLS);
    if (!last) return sy_msg(msg, "insufficient working memory %d (location buffer).", LOCBUF_ARRAY_CELLS * 2);
    b->overflow[b->overflow_count++] = last;
  }
  *handle = ((uint32_t)b->overflow_count << 16) | last[1];
  last[1] = (uint16_t)(last[1] + cells);
  b->total += cells;
  return 0;
}

uint16_t* fpst_locbuf_item(C_LOCATION_BUFFER* b, uint32_t handle) {
  if (handle < 65536) return b->first + handle;
  return b->overflow[(handle >> 16) - 1] + (handle & 0xFFFF);
}

void fpst_locbuf_free(C_LOCATION_BUFFER* b) {
  free(b->first);
  for (int i = 0; i < b->overflow_count; i++) free(b->overflow[i]);
  free(b->overflow);
  b->first = nullptr;
  b->overflow = nullptr;
  b->overflow_count = b->overflow_slots = 0;
  b->total = 0;
}
