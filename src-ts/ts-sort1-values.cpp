// The value ordering of the table sort layer: sort keys built from loaded
// records, cached per rowid, compared field by field.
#include <string.h>

#include "src-ts/ts-abort.h"
#include "src-ts/ts-ftbl0.h"
#include "src-ts/ts-ftbl3-fval.h"
#include "src-ts/ts-sort1-intro.h"
#include "src-ts/ts-sort1.h"
#include "src-ts/ts-trec1.h"
#include "src-ts/ts-trio.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-msg.h"

static const char kSort1ValuesTag[] = "src-ts/ts-sort1";
static const uint32_t kNoKey = 0xFFFFFFFFu;
static const int kOffsetBits = 14;
static_assert(SORT_CACHE_BLOCK_SIZE == 1 << kOffsetBits, "a key address is block << 14 | offset");

static char* smsg(const C_SORT_CONTEXT* c) { return session_message_buffer(c->session); }

int sortctx_init(C_SORT_CONTEXT* c, int session, C_STORAGE_FILE* table, const int32_t* fields, const int32_t* desc,
                 int key_count, const int32_t* rowids, int32_t* in_place, int32_t count) {
  memset((void*)c, 0, sizeof *c);
  c->session = session;
  c->loaded = -1;
  rowid_map_zero(&c->keys);
  char* msg = smsg(c);
  int r = task_abort_poll(task_abort_record(), msg, session);
  if (r < 0) return r;
  C_TABLE_SCHEMA* s = ftbl_schema(table);
  if (key_count < 1 || key_count > SORT_MAX_KEYS)
    return sy_msg(msg, "sort key count %d out of range (1..%d).", key_count, SORT_MAX_KEYS);
  for (int k = 0; k < key_count; k++) {
    if (fields[k] < 0 || fields[k] >= s->field_count)
      return sy_msg(msg, "field number %d out of range (0..%d).", fields[k], s->field_count - 1);
    c->fields[k] = fields[k];
    c->desc[k] = desc != nullptr && desc[k] != 0;
  }
  c->key_count = key_count;
  c->table = table;
  c->field_info = s->fields;
  c->count = count;
  c->rowids = rowids;
  if (rowids != nullptr) {
    if (count <= SORT_INLINE_ITEMS) {
      c->items = c->inline_items;
    } else {
      size_t bytes = (size_t)count * sizeof(int32_t);
      c->items = (int32_t*)sfile_mem_alloc(wsp_heap(), kSort1ValuesTag, __LINE__, bytes);
      if (c->items == nullptr) return sy_msg(msg, "insufficient working memory %d (C2763).", (int)bytes);
      c->heap_items = 1;
    }
    for (int32_t i = 0; i < count; i++) c->items[i] = i;
  } else {
    c->items = in_place;
  }
  if ((r = trec_init_record_image(&c->image, msg, s, wsp_heap())) < 0) return r;
  c->image_ready = 1;
  // The cache is an optimisation: when it cannot be set up the ordering
  // goes on without it. A map that was set up must cover every rowid.
  size_t dir_bytes = (size_t)SORT_CACHE_BLOCKS * sizeof(uint8_t*);
  c->blocks = (uint8_t**)sfile_mem_alloc(wsp_heap(), kSort1ValuesTag, __LINE__, dir_bytes);
  if (c->blocks == nullptr || rowid_map_init(&c->keys, msg, 32, kNoKey) < 0) {
    c->cache_off = 1;
    msg[0] = '\0';
    return 0;
  }
  memset((void*)c->blocks, 0, dir_bytes);
  int32_t hwm = 0;
  if ((r = sfile_rowid_count(table, session, &hwm)) < 0) return r;
  return rowid_map_prepare(&c->keys, msg, hwm);
}

void sortctx_free(C_SORT_CONTEXT* c) {
  if (c->heap_items) sfile_mem_free(wsp_heap(), c->items);
  if (c->image_ready) trec_free_record_image(&c->image);
  if (c->blocks != nullptr) {
    for (int32_t i = 0; i < c->block_count; i++) sfile_mem_free(wsp_heap(), c->blocks[i]);
    sfile_mem_free(wsp_heap(), c->blocks);
  }
  rowid_map_free(&c->keys);
  for (uint8_t* p : c->spare) sfile_mem_free(wsp_heap(), p);
  memset((void*)c, 0, sizeof *c);
}

// The sort key of rowid into out (SORT_KEY_SIZE bytes); *length its bytes.
static int build_key(C_SORT_CONTEXT* c, int32_t rowid, uint8_t* out, int32_t* length) {
  char* msg = smsg(c);
  int r;
  if (c->loaded != rowid) {
    c->loaded = -1;
    if ((r = trio_load_record(c->session, c->table, &c->image, rowid)) < 0) return r;
    if (r != 0) return sy_msg(msg, "record %d not found.", rowid);
    c->loaded = rowid;
  }
  // Room that the fields after field k need at least: their widths, one
  // NUL for a text. Texts are cut so that every later field still fits.
  int32_t after[SORT_MAX_KEYS];
  int32_t tail = 0;
  for (int k = c->key_count - 1; k >= 0; k--) {
    after[k] = tail;
    int w = fval_fixed_width(c->field_info[c->fields[k]].type.flags);
    tail += w > 0 ? w : 1;
  }
  int32_t used = 0;
  for (int k = 0; k < c->key_count; k++) {
    uint32_t flags = c->field_info[c->fields[k]].type.flags;
    const char* v = nullptr;
    int32_t n = 0;
    if ((r = trec_get_field_value(&c->image, msg, c->fields[k], &v, &n)) < 0) return r;
    int w = fval_fixed_width(flags);
    if (w == 0) {
      // Text: bytes up to an inner NUL, cut to the room left, then a NUL.
      const void* nul = n > 0 ? memchr(v, 0, (size_t)n) : nullptr;
      if (nul != nullptr) n = (int32_t)((const char*)nul - v);
      int32_t room = SORT_KEY_SIZE - used - after[k] - 1;
      if (n > room) n = room;
      if (n > 0) memcpy(out + used, v, (size_t)n);
      used += n;
      out[used++] = 0;
      continue;
    }
    int width = 0;
    if ((r = fval_text_to_fixed(msg, flags, v, n, out + used, SORT_KEY_SIZE - used, &width)) < 0) return r;
    used += width;
  }
  *length = used;
  return 0;
}

// The cached key of rowid, or null when it is not cached.
static const uint8_t* cached_key(const C_SORT_CONTEXT* c, int32_t rowid) {
  if (c->cache_off) return nullptr;
  uint32_t at = rowid_map_get(&c->keys, rowid);
  if (at == kNoKey) return nullptr;
  return c->blocks[at >> kOffsetBits] + (at & (SORT_CACHE_BLOCK_SIZE - 1)) + 2;
}

// Room for a key of n bytes (and its length word) in the cache; null
// when the blocks are full.
static uint8_t* cache_room(C_SORT_CONTEXT* c, int32_t n, uint32_t* at) {
  int32_t need = (n + 2 + 1) & ~1;
  if (c->block_count == 0 || c->block_used + need > SORT_CACHE_BLOCK_SIZE) {
    if (c->block_count >= SORT_CACHE_BLOCKS) return nullptr;
    uint8_t* b = (uint8_t*)sfile_mem_alloc(wsp_heap(), kSort1ValuesTag, __LINE__, SORT_CACHE_BLOCK_SIZE);
    if (b == nullptr) return nullptr;
    c->blocks[c->block_count++] = b;
    c->block_used = 0;
  }
  uint8_t* p = c->blocks[c->block_count - 1] + c->block_used;
  *at = (uint32_t)(c->block_count - 1) << kOffsetBits | (uint32_t)c->block_used;
  c->block_used += need;
  return p;
}

// The key of rowid: cached, or built (into the cache when it has room,
// else into spare buffer `side`).
static int key_of(C_SORT_CONTEXT* c, int32_t rowid, int side, const uint8_t** key) {
  if ((*key = cached_key(c, rowid)) != nullptr) return 0;
  char* msg = smsg(c);
  if (c->spare[side] == nullptr) {
    c->spare[side] = (uint8_t*)sfile_mem_alloc(wsp_heap(), kSort1ValuesTag, __LINE__, SORT_KEY_SIZE);
    if (c->spare[side] == nullptr) return sy_msg(msg, "insufficient working memory (C2762).");
  }
  int32_t n = 0;
  int r = build_key(c, rowid, c->spare[side], &n);
  if (r < 0) return r;
  *key = c->spare[side];
  if (c->cache_off) return 0;
  uint32_t at = 0;
  uint8_t* p = cache_room(c, n, &at);
  if (p == nullptr || rowid_map_set(&c->keys, msg, rowid, at) < 0) {
    // The cache is full: keys are built for each comparison from now on.
    c->cache_off = 1;
    msg[0] = '\0';
    return 0;
  }
  p[0] = (uint8_t)(n & 0xFF);
  p[1] = (uint8_t)(n >> 8);
  memcpy(p + 2, c->spare[side], (size_t)n);
  *key = p + 2;
  return 0;
}

static int compare_items(void* ctx, int32_t a, int32_t b, int* result) {
  C_SORT_CONTEXT* c = (C_SORT_CONTEXT*)ctx;
  int32_t ra = c->rowids != nullptr ? c->rowids[a] : a;
  int32_t rb = c->rowids != nullptr ? c->rowids[b] : b;
  if (ra == rb) {
    *result = 0;
    return 0;
  }
  const uint8_t *ka = nullptr, *kb = nullptr;
  int r = key_of(c, ra, 0, &ka);
  if (r == 0) r = key_of(c, rb, 1, &kb);
  // Building b's key may have disabled the cache after a was taken from
  // it: a's key then still points into a live cache block.
  if (r < 0) return r;
  for (int k = 0; k < c->key_count; k++) {
    int wa = 0, wb = 0;
    uint32_t flags = c->field_info[c->fields[k]].type.flags;
    int d = fval_compare_fixed(flags, ka, kb, &wa, &wb);
    if (d != 0) {
      *result = c->desc[k] ? -d : d;
      return 0;
    }
    int text = fval_fixed_width(flags) == 0;
    ka += wa + text;
    kb += wb + text;
  }
  *result = ra < rb ? -1 : 1;
  return 0;
}

int sortctx_sort(C_SORT_CONTEXT* c, int32_t end) {
  return sort_items_partial(c->items, c->count, end, compare_items, nullptr, c);
}
