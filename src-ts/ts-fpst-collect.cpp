// Chain page collector; see ts-fpst-collect.h.
#include "src-ts/ts-fpst-collect.h"

#include <stdlib.h>
#include <string.h>

#include "sys/sy-msg.h"

// Blocks come in whole pages of the working-memory heap.
#define COLLECT_HEAP_PAGE 1024

static int list_push(T_COLLECT_LIST* l, char* msg, int32_t v) {
  if (l->count == l->capacity) {
    size_t asked = ((size_t)l->count + 1) * sizeof(int32_t);
    size_t block = (asked + COLLECT_HEAP_PAGE - 1) / COLLECT_HEAP_PAGE * COLLECT_HEAP_PAGE;
    int32_t* p = (int32_t*)malloc(block);
    if (!p)
      return sy_msg(msg, "insufficient working memory %d,%d,%d (C5913).", l->capacity, l->count, (int)asked);
    if (l->count) memcpy(p, l->v, (size_t)l->count * sizeof(int32_t));
    free(l->v);
    l->v = p;
    l->capacity = (int32_t)(block / sizeof(int32_t));
  }
  l->v[l->count++] = v;
  return 0;
}

void chain_collect_init(C_CHAIN_PAGE_COLLECTOR* c) {
  memset(c, 0, sizeof *c);
  c->last = {-1, -1};
}

void chain_collect_free(C_CHAIN_PAGE_COLLECTOR* c) {
  free(c->extents.v);
  free(c->pages.v);
  free(c->records.v);
  chain_collect_init(c);
}

int chain_collect_add_page(C_CHAIN_PAGE_COLLECTOR* c, char* msg, int32_t page_id) {
  if (list_push(&c->pages, msg, page_id) < 0) return -1;
  T_COLLECT_LIST* p = &c->pages;
  if (p->count < CHAIN_EXTENT_PAGES || (page_id + 1) % CHAIN_EXTENT_PAGES != 0) return 0;
  int32_t* run = p->v + p->count - CHAIN_EXTENT_PAGES;
  for (int i = 1; i < CHAIN_EXTENT_PAGES; i++)
    if (run[i] != run[i - 1] + 1) return 0;
  if (list_push(&c->extents, msg, run[0]) < 0) return -1;
  p->count -= CHAIN_EXTENT_PAGES;
  return 0;
}

int chain_collect_add_extent(C_CHAIN_PAGE_COLLECTOR* c, char* msg, int32_t first_page) {
  return list_push(&c->extents, msg, first_page);
}

int chain_collect_add_record(C_CHAIN_PAGE_COLLECTOR* c, char* msg, T_RECORD_ADDR addr) {
  if (list_push(&c->records, msg, addr.page_id) < 0) return -1;
  if (list_push(&c->records, msg, addr.slot) < 0) {
    c->records.count--;
    return -1;
  }
  return 0;
}

int chain_collect_set_last(C_CHAIN_PAGE_COLLECTOR* c, char*, T_RECORD_ADDR addr) {
  c->last = addr;
  return 0;
}

int32_t chain_collect_next_extent(C_CHAIN_PAGE_COLLECTOR* c) {
  if (c->extent_cursor >= c->extents.count) return -1;
  return c->extents.v[c->extent_cursor++];
}

int32_t chain_collect_next_page(C_CHAIN_PAGE_COLLECTOR* c) {
  if (c->page_cursor >= c->pages.count) return -1;
  return c->pages.v[c->page_cursor++];
}

T_RECORD_ADDR chain_collect_take_last(C_CHAIN_PAGE_COLLECTOR* c) {
  T_RECORD_ADDR a = c->last;
  c->last = {-1, -1};
  return a;
}
