// Finding the post of one rowid in a posting list, and marking it deleted
// there; see ts-fpst-rowid.h.
//
// A ring page covers the rowids from its own first rowid up to the next
// page's first rowid; the first rowid of a page is the first four bytes of
// its data area, the full form of the rowid part (big-endian, bit 31 set):
//
//   record 0 of a full chain page
//   0   16  chain header (NEXT, SKIP, OVERFLOW, slot)
//   16  4   1 D rrrrrr ... first post of the area in the full form
//   20      the area's further posts
//
// A page whose posts no longer fitted its own area continues them in its
// overflow records: those are searched after the page's own area, before
// the tail.
#include <string.h>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-del-area.h"
#include "src-ts/ts-fpst-rowid-int.h"
#include "src-ts/ts-fpst-rowid.h"
#include "src-ts/ts-log.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

// Searches one record's data area (after the chain header when it has one):
// 0 found (*offset counts the header), 1 not found, -1 failure. *overflow
// gets the record's OVERFLOW link ((-1, -1) for a record without header).
int search_record(const T_FPST_PAGES* pg, char* msg, int post_type, T_RECORD_ADDR a, int32_t rowid, int* offset,
                  T_RECORD_ADDR* overflow) {
  *overflow = {-1, -1};
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, a.page_id, 0, &f) < 0) return -1;
  uint8_t* rec;
  int len, chain;
  int rc = fpst_chain_record(msg, f->page, a.page_id, a.slot, &rec, &len, &chain);
  if (rc == 0) {
    int skip = chain ? FPST_CHAIN_HEADER : 0;
    if (chain) {
      T_CHAIN_HEADER h;
      fpst_get_chain_header(rec, &h);
      *overflow = {h.overflow_page, h.overflow_slot};
    }
    int consumed;
    rc = fpst_find_area_rowid(post_type, rec + skip, len - skip, rowid, offset, &consumed);
    if (rc < 0)
      rc = sy_msg(msg, "post data corrupt at offset %d (record %d.%d).", consumed + skip, a.page_id, a.slot);
    if (rc == 0) *offset += skip;
  }
  pg->unfix(pg->ctx, f);
  return rc;
}

// A record and the overflow records behind it.
int search_with_overflow(const T_FPST_PAGES* pg, char* msg, int post_type, T_RECORD_ADDR a, int32_t rowid,
                         T_RECORD_ADDR* addr, int* offset) {
  for (int n = 0; a.page_id != -1; n++) {
    if (n >= FPST_WALK_LIMIT) return sy_msg(msg, "post chain of page %d loops.", a.page_id);
    T_RECORD_ADDR next;
    int rc = search_record(pg, msg, post_type, a, rowid, offset, &next);
    if (rc <= 0) {
      if (rc == 0) *addr = a;
      return rc;
    }
    a = next;
  }
  return 1;
}

}  // namespace

int fpst_find_rowid_in_list_area(char* msg, const uint8_t* area, int length, int32_t rowid, int* offset) {
  int consumed;
  int rc = fpst_find_area_rowid(FPST_TYPE_ROWID, area, length, rowid, offset, &consumed);
  return rc < 0 ? sy_msg(msg, "post data corrupt at offset %d.", consumed) : rc;
}

int fpst_find_rowid_entry_from(const T_FPST_PAGES* pg, char* msg, int with_locations, int32_t first_page,
                               T_RECORD_ADDR tail, int32_t rowid, T_RECORD_ADDR* addr, int* offset) {
  *addr = {-1, -1};
  *offset = -1;
  int type = with_locations ? FPST_TYPE_TEXT : FPST_TYPE_ROWID;
  if (first_page != -1) {
    int32_t cur, cur_rowid, next_rowid;
    if (fpst_ring_page_of(pg, msg, first_page, -1, rowid, &cur, &cur_rowid, &next_rowid) < 0) return -1;
    int rc = search_with_overflow(pg, msg, type, {cur, 0}, rowid, addr, offset);
    if (rc <= 0) return rc;
  }
  if (tail.page_id != -1) {
    int rc = search_with_overflow(pg, msg, type, tail, rowid, addr, offset);
    if (rc <= 0) return rc;
  }
  *addr = {-1, -1};
  *offset = -1;
  return 0;
}

int fpst_find_rowid_entry(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t rowid, T_RECORD_ADDR* addr,
                          int* offset) {
  *addr = {-1, -1};
  *offset = -1;
  T_CHAIN_FORM form;
  if (fpst_chain_type(pg, msg, head, &form) < 0) return -1;
  if (form.type <= 2) return 0;
  // A single record is the tail of a list without pages: searched whole.
  return fpst_find_rowid_entry_from(pg, msg, 0, form.first, form.tail, rowid, addr, offset);
}

int fpst_mark_list_rowid_deleted(const T_FPST_INDEX* ix, char* msg, int32_t key, T_KEY_POSTS* kp, int32_t rowid) {
  T_POST_HEAD head = kp->head;
  if (head.w0 == -1) return 1;
  if (head.w0 < 0) {
    if (fpst_inline_rowid(head.w0) != rowid) return 1;
    T_KEY_POSTS k = *kp;
    k.head = {-1, 0};
    k.post_count = k.occurrences = 0;
    k.last_rowid = -1;
    if (ix->keys.set(ix->keys.ctx, msg, key, &k) < 0) return -1;
    *kp = k;
    return 0;
  }
  T_RECORD_ADDR at;
  int offset;
  if (fpst_find_rowid_entry(&ix->pages, msg, head, rowid, &at, &offset) < 0) return -1;
  if (offset < 0) return 1;
  C_BUFFER* f;
  if (ix->pages.fix(ix->pages.ctx, msg, at.page_id, 1, &f) < 0) {
    log_error_text("cannot read page %d (key %d, delete %d, first=[%d,%d] curr=[%d,%d]) (C6218).", at.page_id, key,
                   rowid, head.w0, (int16_t)head.w1, at.page_id, at.slot);
    return -1;
  }
  uint8_t* rec;
  int len, chain;
  int rc = fpst_chain_record(msg, f->page, at.page_id, at.slot, &rec, &len, &chain);
  if (rc == 0 && offset >= len) rc = sy_msg(msg, "post record %d.%d changed.", at.page_id, at.slot);
  int marked = 0;
  if (rc == 0 && !(rec[offset] & FPST_DELETED_BIT)) {
    rec[offset] |= FPST_DELETED_BIT;
    buf_set_dirty(f, 1);
    marked = 1;
  }
  ix->pages.unfix(ix->pages.ctx, f);
  if (rc < 0) return -1;
  if (!marked) return 1;
  T_KEY_POSTS k = *kp;
  k.post_count -= 1;
  k.occurrences -= 1;
  if (k.post_count > 0) {
    if (ix->keys.set(ix->keys.ctx, msg, key, &k) < 0) return -1;
    *kp = k;
    return 0;
  }
  // The last live post: a list of nothing but marked posts would hold its
  // pages for good, so they go back with it.
  k.head = {-1, 0};
  k.post_count = k.occurrences = 0;
  k.last_rowid = -1;
  if (ix->keys.set(ix->keys.ctx, msg, key, &k) < 0) return -1;
  *kp = k;
  return fpst_free_key_chain(&ix->pages, msg, head, key);
}
