// The end of a posting list: the room its last record still has, linking a
// page into the ring, and putting the tail (or an overflow) record; see
// ts-fpst-chain.h.
#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-msg.h"

int fpst_chain_record_room(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR rec, int* room) {
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, rec.page_id, 0, &f) < 0) return -1;
  uint8_t* r;
  int len, chain;
  int rc = fpst_chain_record(msg, f->page, rec.page_id, rec.slot, &r, &len, &chain);
  T_CHAIN_HEADER h = {-1, -1, -1, -1};
  if (rc == 0 && chain) fpst_get_chain_header(r, &h);
  pg->unfix(pg->ctx, f);
  if (rc < 0) return -1;
  *room = fpst_end_record_room(len, chain, h);
  return 0;
}

int fpst_ring_insert_after(const T_FPST_PAGES* pg, char* msg, int32_t page, int32_t before) {
  T_CHAIN_HEADER b, h;
  if (fpst_get_links(pg, msg, {before, 0}, &b, nullptr) < 0) return -1;
  if (fpst_get_links(pg, msg, {page, 0}, &h, nullptr) < 0) return -1;
  h.next = b.next;
  if (fpst_set_links(pg, msg, {page, 0}, &h) < 0) return -1;
  b.next = page;
  return fpst_set_links(pg, msg, {before, 0}, &b);
}

// Resizes the record at `at` to rec when its page has room for the growth:
// 0 done, 1 no room (nothing changed).
static int resize_in_place(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR at, const uint8_t* rec, int length,
                           int chain) {
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, at.page_id, 1, &f) < 0) return -1;
  uint8_t* old;
  int len, old_chain;
  int rc = fpst_chain_record(msg, f->page, at.page_id, at.slot, &old, &len, &old_chain);
  if (rc == 0) {
    int grow = length - len;
    rc = grow < 1 || page_free_space(f->page) >= ((grow + 3) & ~3) ? 0 : 1;
  }
  int freed = 0;
  if (rc == 0 && rpage_resize_record(msg, f->page, at.slot, rec, length, &freed) < 0) rc = -1;
  if (rc == 0) {
    if (chain)
      page_set_record_flags(f->page, at.slot, FPST_CHAIN_FLAG);
    else
      rpage_clear_record_flags(f->page, at.slot, FPST_CHAIN_FLAG);
    buf_set_dirty(f, 1);
    pg->note_free(pg->ctx, at.page_id, page_free_space(f->page));
  }
  pg->unfix(pg->ctx, f);
  return rc;
}

int fpst_put_tail_record(const T_FPST_INDEX* ix, char* msg, const uint8_t* data, int length, int32_t next,
                         int32_t reuse_page, int16_t reuse_slot, T_RECORD_ADDR* addr) {
  const T_FPST_PAGES* pg = &ix->pages;
  int chain = next != -1;
  if (length < 0 || (!chain && length == 0)) return sy_msg(msg, "post record of %d bytes.", length);
  int total = length + (chain ? FPST_CHAIN_HEADER : 0);
  uint8_t* rec = (uint8_t*)malloc((size_t)total);
  if (!rec) return sy_msg(msg, "insufficient working memory (C9712).");
  T_CHAIN_HEADER h = {next == FPST_TAIL_OVERFLOW ? -1 : next, -1, -1, -1};
  if (chain) fpst_put_chain_header(rec, &h);
  if (length > 0) memcpy(rec + (chain ? FPST_CHAIN_HEADER : 0), data, (size_t)length);
  int rc = 1;
  T_RECORD_ADDR reuse = {reuse_page, reuse_slot};
  if (reuse_page != -1) rc = resize_in_place(pg, msg, reuse, rec, total, chain);
  if (rc == 0) *addr = reuse;
  if (rc == 1) {
    // The new record first: a failed store still leaves the old one.
    // Near the page it names, where it names one.
    rc = fpst_put_record(pg, msg, chain ? &h : nullptr, data, length, h.next, addr);
    if (rc == 0 && reuse_page != -1) rc = fpst_delete_record(pg, msg, reuse);
  }
  free(rec);
  return rc < 0 ? -1 : 0;
}

int fpst_write_tail_record(const T_FPST_INDEX* ix, char* msg, C_CHAIN_PAGE_COLLECTOR* c, int32_t next,
                           const uint8_t* data, int length, T_RECORD_ADDR* addr) {
  if (length >= FPST_AREA_SIZE) return sy_msg(msg, "%s C19724.", ix->name);
  T_RECORD_ADDR reuse = c ? chain_collect_take_last(c) : T_RECORD_ADDR{-1, -1};
  return fpst_put_tail_record(ix, msg, data, length, next, reuse.page_id, reuse.slot, addr);
}
