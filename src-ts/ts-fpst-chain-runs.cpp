// Gathering a list's pages, giving them back, and writing a list from
// scratch in runs with SKIP links (the steps are in ts-fpst-chain-extent.cpp
// and ts-fpst-chain-page.cpp); see ts-fpst-chain.h.
//
// Runs of a list of k full data areas, b = k / 64, s = k % 64:
//
//   block 0          block 1               singles          tail
//   [p0 .. p63] ---> [p64 .. p127] ---> ... [p(64b) .. ] ---> record
//    SKIP(p0) = p64   SKIP(p64) = next run   SKIP = -1
//
// NEXT runs page to page in rowid order; the last full page names p0 and
// the tail names the last full page. SKIP of every page that does not start
// a run, and of the last run's first page, is -1.
#include <string.h>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-msg.h"

int fpst_collect_chain(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t key, C_CHAIN_PAGE_COLLECTOR* c) {
  T_CHAIN_FORM form;
  if (fpst_chain_type(pg, msg, head, &form) < 0) return -1;
  if (form.type <= 2) return 0;
  if (form.type == 3) return chain_collect_set_last(c, msg, form.tail);
  int32_t p = form.first;
  for (int n = 0;; n++) {
    if (n >= FPST_WALK_LIMIT || p < 0) return sy_msg(msg, "post chain of key %d loops.", key);
    C_BUFFER* f;
    if (pg->fix(pg->ctx, msg, p, 0, &f) < 0) return -1;
    uint8_t* rec;
    int len, chain;
    if (fpst_chain_record(msg, f->page, p, 0, &rec, &len, &chain) < 0) {
      pg->unfix(pg->ctx, f);
      return -1;
    }
    T_CHAIN_HEADER h;
    fpst_get_chain_header(rec, &h);
    int alone = page_rid_count(f->page) == 1;
    pg->unfix(pg->ctx, f);
    if ((alone ? chain_collect_add_page(c, msg, p) : chain_collect_add_record(c, msg, {p, 0})) < 0) return -1;
    // Overflow records may share pages with other keys: only one that
    // fills its page alone is collected as a page.
    T_RECORD_ADDR ov = {h.overflow_page, h.overflow_slot};
    for (int k = 0; ov.page_id != -1; k++) {
      if (k >= FPST_WALK_LIMIT) return sy_msg(msg, "post chain of key %d loops.", key);
      if (pg->fix(pg->ctx, msg, ov.page_id, 0, &f) < 0) return -1;
      if (fpst_chain_record(msg, f->page, ov.page_id, ov.slot, &rec, &len, &chain) < 0) {
        pg->unfix(pg->ctx, f);
        return -1;
      }
      T_CHAIN_HEADER oh;
      fpst_get_chain_header(rec, &oh);
      int whole = page_rid_count(f->page) == 1 && len == FPST_FULL_RECORD;
      pg->unfix(pg->ctx, f);
      if ((whole ? chain_collect_add_page(c, msg, ov.page_id) : chain_collect_add_record(c, msg, ov)) < 0) return -1;
      ov = {oh.overflow_page, oh.overflow_slot};
    }
    if (p == form.last) break;
    p = h.next;
    if (p == form.first) break;
  }
  if (form.tail.page_id != -1) chain_collect_set_last(c, msg, form.tail);
  return 0;
}

static int free_extent(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, int32_t first) {
  if (ext) return ext->free_extent(ext->ctx, msg, first);
  for (int i = 0; i < CHAIN_EXTENT_PAGES; i++)
    if (pg->free_page(pg->ctx, msg, first + i) < 0) return -1;
  return 0;
}

int fpst_free_collected_pages(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg,
                              C_CHAIN_PAGE_COLLECTOR* c) {
  for (int32_t e; (e = chain_collect_next_extent(c)) != -1;)
    if (free_extent(pg, ext, msg, e) < 0) return -1;
  for (int32_t p; (p = chain_collect_next_page(c)) != -1;)
    if (pg->free_page(pg->ctx, msg, p) < 0) return -1;
  for (int i = 0; i + 1 < c->records.count; i += 2)
    if (fpst_delete_record(pg, msg, {c->records.v[i], (int16_t)c->records.v[i + 1]}) < 0) return -1;
  c->records.count = 0;
  T_RECORD_ADDR last = chain_collect_take_last(c);
  if (last.page_id != -1) return fpst_delete_record(pg, msg, last);
  return 0;
}

int fpst_set_skip_link(const T_FPST_PAGES* pg, char* msg, int32_t page, int32_t skip) {
  T_CHAIN_HEADER h;
  if (fpst_get_links(pg, msg, {page, 0}, &h, nullptr) < 0) return -1;
  h.skip = skip;
  return fpst_set_links(pg, msg, {page, 0}, &h);
}

int fpst_write_runs(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, const uint8_t* data, int length,
                    T_POST_HEAD* head) {
  if (length <= 0) return sy_msg(msg, "empty post data.");
  T_FPST_INDEX ix = {};
  ix.pages = *pg;
  ix.extents = ext;
  // Nothing is reused: the pages of the list the key still names must stay
  // whole until the key names the new one.
  C_CHAIN_PAGE_COLLECTOR none;
  chain_collect_init(&none);
  const int k = length / FPST_AREA_SIZE;
  const uint8_t* at = data;
  int32_t ring = -1, last = -1, run = -1;
  int rc = 0;
  for (int b = 0; rc == 0 && b < k / CHAIN_EXTENT_PAGES; b++) {
    rc = fpst_write_extent(pg, ext, msg, &none, run, &ring, &run, &last, at);
    at += (size_t)CHAIN_EXTENT_PAGES * FPST_AREA_SIZE;
  }
  int bytes = 0;
  if (rc == 0)
    rc = fpst_write_full_pages(pg, ext, msg, &none, run, &ring, &last, at,
                               k % CHAIN_EXTENT_PAGES * FPST_AREA_SIZE, &bytes);
  at += bytes;
  const int rest = length - (int)(at - data);
  T_RECORD_ADDR tail = {-1, -1};
  if (rc == 0 && rest > 0) rc = fpst_write_tail_record(&ix, msg, &none, last, at, rest, &tail);
  if (rc < 0 && last != -1) {
    // The ring written so far is whole and named by nobody.
    char ignored[SY_MSG_SIZE];
    fpst_free_key_chain(pg, ignored, {last, 0}, -1);
  } else if (rc == 0) {
    *head = rest > 0 ? T_POST_HEAD{tail.page_id, tail.slot} : T_POST_HEAD{last, 0};
  }
  chain_collect_free(&none);
  return rc < 0 ? -1 : 0;
}
