// Chain page collector; see ts-fpst-collect.h.
#include "src-ts/ts-fpst-collect.h"

#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-wsp-env.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

static void give(const C_CHAIN_PAGE_COLLECTOR* c, void* p) {
  if (p == nullptr) return;
  if (c->heap != nullptr)
    sy_heap_free(c->heap, p);
  else
    free(p);
}

#define COLLECT_TAG "src-ts/ts-fpst6"
// Without a kernel heap with blocks, blocks are rounded up as the heap's pages would be,
// so that a long chain does not copy its list at every page.
#define COLLECT_ROUNDING 1024

static int list_push(C_CHAIN_PAGE_COLLECTOR* c, T_COLLECT_LIST* l, char* msg, int32_t v) {
  if (l->count == l->capacity) {
    if (!c->heap_set) {
      // A heap without blocks hands out exactly what is asked, which would
      // copy the list at every element: the C run time's rounding then.
      C_PAGE_HEAP* h = wsp_heap();
      c->heap = h != nullptr && h->n_block > 0 ? h : nullptr;
      c->heap_set = 1;
    }
    const size_t asked = ((size_t)l->count + 1) * sizeof(int32_t);
    size_t usable = 0;
    int32_t* p;
    if (c->heap != nullptr) {
      p = (int32_t*)sy_heap_alloc(c->heap, COLLECT_TAG, __LINE__, asked, &usable);
    } else {
      usable = (asked + COLLECT_ROUNDING - 1) / COLLECT_ROUNDING * COLLECT_ROUNDING;
      p = (int32_t*)malloc(usable);
    }
    if (p == nullptr)
      return sy_msg(msg, "insufficient working memory %d,%d,%d (C5913).", l->capacity, l->count, (int)asked);
    if (l->count) memcpy(p, l->v, (size_t)l->count * sizeof(int32_t));
    give(c, l->v);
    l->v = p;
    const size_t cap = usable / sizeof(int32_t);
    l->capacity = cap > INT32_MAX ? INT32_MAX : (int32_t)cap;
  }
  l->v[l->count++] = v;
  return 0;
}

void chain_collect_init(C_CHAIN_PAGE_COLLECTOR* c) {
  memset(c, 0, sizeof *c);
  c->last = {-1, -1};
}

void chain_collect_free(C_CHAIN_PAGE_COLLECTOR* c) {
  give(c, c->extents.v);
  give(c, c->pages.v);
  give(c, c->records.v);
  chain_collect_init(c);
}

int chain_collect_add_page(C_CHAIN_PAGE_COLLECTOR* c, char* msg, int32_t page_id) {
  if (list_push(c, &c->pages, msg, page_id) < 0) return -1;
  T_COLLECT_LIST* p = &c->pages;
  if (p->count < CHAIN_EXTENT_PAGES || (page_id + 1) % CHAIN_EXTENT_PAGES != 0) return 0;
  int32_t* run = p->v + p->count - CHAIN_EXTENT_PAGES;
  for (int i = 1; i < CHAIN_EXTENT_PAGES; i++)
    if (run[i] != run[i - 1] + 1) return 0;
  if (list_push(c, &c->extents, msg, run[0]) < 0) {
    p->count--;  // as it was before the call
    return -1;
  }
  p->count -= CHAIN_EXTENT_PAGES;
  return 0;
}

int chain_collect_add_extent(C_CHAIN_PAGE_COLLECTOR* c, char* msg, int32_t first_page) {
  return list_push(c, &c->extents, msg, first_page);
}

int chain_collect_add_record(C_CHAIN_PAGE_COLLECTOR* c, char* msg, T_RECORD_ADDR addr) {
  if (list_push(c, &c->records, msg, addr.page_id) < 0) return -1;
  if (list_push(c, &c->records, msg, addr.slot) < 0) {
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
