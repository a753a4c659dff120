// The log buffer as an open addressing hash set with linear probing.
#include "src-ts/ts-logset-buf.h"

#include <stdlib.h>
#include <string.h>

#include "sys/sy-msg.h"

static const uint32_t kMinCapacity = 1024;
static const uint32_t kHintCapacity = 1u << 20;

static uint32_t slot_of(int32_t page_id, uint32_t capacity) {
  // Page ids are (segment << 17 | page): mix so that consecutive pages and
  // equal page numbers of different segments spread.
  uint32_t x = (uint32_t)page_id * 0x9E3779B1u;
  x ^= x >> 15;
  return x & (capacity - 1);
}

static int32_t* alloc_slots(uint32_t capacity) {
  int32_t* slots = (int32_t*)malloc((size_t)capacity * sizeof(int32_t));
  if (slots) memset(slots, 0xFF, (size_t)capacity * sizeof(int32_t));
  return slots;
}

int logbuf_init(char* msg, C_LOG_BUFFER* buf, int64_t size_hint) {
  memset(buf, 0, sizeof *buf);
  uint32_t capacity = kMinCapacity;
  // The hint is the volume's largest page count; start small and grow, but
  // never start larger than the hint needs.
  int64_t want = size_hint / 64;
  while (capacity < kHintCapacity && capacity < want) capacity <<= 1;
  buf->slots = alloc_slots(capacity);
  if (!buf->slots) {
    sy_msg(msg, "insufficient working memory (C431).");
    return -8;
  }
  buf->capacity = capacity;
  return 0;
}

void logbuf_finalize(C_LOG_BUFFER* buf) {
  free(buf->slots);
  free(buf->members);
  memset(buf, 0, sizeof *buf);
}

static void insert_slot(int32_t* slots, uint32_t capacity, int32_t page_id) {
  uint32_t i = slot_of(page_id, capacity);
  while (slots[i] != -1 && slots[i] != page_id) i = (i + 1) & (capacity - 1);
  slots[i] = page_id;
}

static int grow(C_LOG_BUFFER* buf) {
  if (buf->capacity >= (1u << 30)) return -8;
  uint32_t capacity = buf->capacity << 1;
  int32_t* slots = alloc_slots(capacity);
  if (!slots) return -8;
  // In the order they came: see the clearing.
  for (uint32_t i = 0; i < buf->count; i++) insert_slot(slots, capacity, buf->members[i]);
  free(buf->slots);
  buf->slots = slots;
  buf->capacity = capacity;
  return 0;
}

// Room in the member list for one more.
static int reserve_member(C_LOG_BUFFER* buf) {
  if (buf->count < buf->member_room) return 0;
  uint32_t room = buf->member_room ? buf->member_room * 2 : kMinCapacity;
  int32_t* m = (int32_t*)realloc(buf->members, (size_t)room * sizeof(int32_t));
  if (!m) return -8;
  buf->members = m;
  buf->member_room = room;
  return 0;
}

int logbuf_add(char* msg, C_LOG_BUFFER* buf, int32_t page_id) {
  if (logbuf_contains(buf, page_id)) return 0;
  // Keep the load at most one half so probe runs stay short.
  if (reserve_member(buf) < 0 || ((buf->count + 1) * 2 > buf->capacity && grow(buf) < 0)) {
    sy_msg(msg, "log buffer full (rollback may not be correct) %d,%d,%d.", (int)buf->capacity, (int)buf->count,
           page_id);
    return -8;
  }
  insert_slot(buf->slots, buf->capacity, page_id);
  buf->members[buf->count++] = page_id;
  return 0;
}

int logbuf_contains(const C_LOG_BUFFER* buf, int32_t page_id) {
  if (!buf->slots || page_id < 0) return 0;
  uint32_t i = slot_of(page_id, buf->capacity);
  while (buf->slots[i] != -1) {
    if (buf->slots[i] == page_id) return 1;
    i = (i + 1) & (buf->capacity - 1);
  }
  return 0;
}

void logbuf_clear(C_LOG_BUFFER* buf) {
  if (buf->count == 0) return;
  if ((uint64_t)buf->count * 8 >= buf->capacity) {
    memset(buf->slots, 0xFF, (size_t)buf->capacity * sizeof(int32_t));
  } else {
    // Newest first: each member's probe run is then as it was when it came.
    for (uint32_t k = buf->count; k-- > 0;) {
      int32_t page_id = buf->members[k];
      uint32_t i = slot_of(page_id, buf->capacity);
      while (buf->slots[i] != page_id && buf->slots[i] != -1) i = (i + 1) & (buf->capacity - 1);
      if (buf->slots[i] != page_id) {
        // Never meant to happen; the whole table is cleared instead.
        memset(buf->slots, 0xFF, (size_t)buf->capacity * sizeof(int32_t));
        break;
      }
      buf->slots[i] = -1;
    }
  }
  buf->count = 0;
}

int logbuf_is_empty(const C_LOG_BUFFER* buf) { return buf->count == 0; }
uint32_t logbuf_count(const C_LOG_BUFFER* buf) { return buf->count; }

static int scan_from(const C_LOG_BUFFER* buf, T_LOG_BUFFER_CURSOR* cursor, int32_t* page_id) {
  if (cursor->index >= buf->count) return 1;
  *page_id = buf->members[cursor->index];
  return 0;
}

int logbuf_first(const C_LOG_BUFFER* buf, T_LOG_BUFFER_CURSOR* cursor, int32_t* page_id) {
  cursor->index = 0;
  if (!buf->slots || buf->count == 0) return 1;
  return scan_from(buf, cursor, page_id);
}

int logbuf_next(const C_LOG_BUFFER* buf, T_LOG_BUFFER_CURSOR* cursor, int32_t* page_id) {
  if (!buf->slots) return 1;
  cursor->index++;
  return scan_from(buf, cursor, page_id);
}
