// The record of a rowid in a post chain; see ts-fpst-chain.h.
#include <limits.h>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-chain.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

int fpst_chain_page_links(const T_FPST_PAGES* pg, char* msg, int32_t page, T_CHAIN_HEADER* h,
                          int32_t* first_rowid) {
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, page, 0, &f) < 0) return -1;
  uint8_t* rec;
  int len, chain;
  int rc = fpst_chain_record(msg, f->page, page, 0, &rec, &len, &chain);
  if (rc == 0 && (!chain || len < FPST_CHAIN_HEADER + 4))
    rc = sy_msg(msg, "post record %d.%d corrupt (length %d).", page, 0, len);
  if (rc == 0) {
    fpst_get_chain_header(rec, h);
    *first_rowid = (int32_t)(sy_get_be32(rec + FPST_CHAIN_HEADER) & FPST_ROWID_MASK);
  }
  pg->unfix(pg->ctx, f);
  return rc;
}

namespace {

// Walks the ring of at least two pages for a rowid below limit.
int find_in_ring(const T_FPST_PAGES* pg, char* msg, const T_CHAIN_FORM& form, int32_t rowid, int32_t limit,
                 T_CHAIN_SPOT* spot) {
  T_CHAIN_HEADER h;
  int32_t first_rowid;
  if (fpst_chain_page_links(pg, msg, form.first, &h, &first_rowid) < 0) return -1;
  int32_t cur = form.first, cur_rowid = first_rowid;
  T_CHAIN_HEADER ch = h;
  int steps = 0;
  // Whole runs first: a run's first page names the next run's first page.
  while (ch.skip != -1 && rowid >= cur_rowid) {
    if (++steps > FPST_WALK_LIMIT) return sy_msg(msg, "post chain of page %d loops.", form.first);
    T_CHAIN_HEADER sh;
    int32_t s_rowid = 0;
    if (fpst_chain_page_links(pg, msg, ch.skip, &sh, &s_rowid) < 0) return -1;
    if (s_rowid > rowid) break;
    cur = ch.skip;
    cur_rowid = s_rowid;
    ch = sh;
  }
  for (;;) {
    if (++steps > FPST_WALK_LIMIT) return sy_msg(msg, "post chain of page %d loops.", form.first);
    if (ch.next == form.first || cur == form.last) {
      spot->addr = {cur, 0};
      spot->kind = 2;
      spot->lower = cur == form.first ? 0 : cur_rowid;
      spot->upper = limit - 1;
      return 0;
    }
    T_CHAIN_HEADER nh;
    int32_t n_rowid;
    if (fpst_chain_page_links(pg, msg, ch.next, &nh, &n_rowid) < 0) return -1;
    if (n_rowid > rowid) {
      spot->addr = {cur, 0};
      spot->kind = 1;
      spot->lower = cur == form.first ? 0 : cur_rowid;
      spot->upper = n_rowid - 1;
      return 0;
    }
    cur = ch.next;
    cur_rowid = n_rowid;
    ch = nh;
  }
}

}  // namespace

int fpst_find_chain_page(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t rowid, T_CHAIN_SPOT* spot) {
  T_CHAIN_FORM& form = spot->form;
  if (fpst_chain_type(pg, msg, head, &form) < 0) return -1;
  switch (form.type) {
    case 1:
    case 2:
      return sy_msg(msg, "no data page (%d.%d)\n", head.w0, (int16_t)head.w1);
    case 3:
      *spot = {form.tail, 0, 0, INT_MAX, form};
      return 0;
    case 4:
      *spot = {{form.first, 0}, 2, 0, INT_MAX, form};
      return 0;
    case 6:
      return find_in_ring(pg, msg, form, rowid, INT_MAX, spot);
    case 5:
    case 7: {
      int32_t t;
      if (fpst_area_first_rowid(pg, msg, form.tail, 1, &t) < 0) return -1;
      if (rowid >= t) {
        *spot = {form.tail, 3, t, INT_MAX, form};
        return 0;
      }
      if (form.type == 5) {
        *spot = {{form.first, 0}, 2, 0, t - 1, form};
        return 0;
      }
      return find_in_ring(pg, msg, form, rowid, t, spot);
    }
    default:
      return sy_msg(msg, "no such chain type %d.", form.type);
  }
}

int fpst_seek_chain_page(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t rowid, int32_t* lower,
                         int32_t* upper, int32_t* ring, int32_t* last, T_RECORD_ADDR* tail, int* chain_flag) {
  *ring = *last = -1;
  *tail = {-1, -1};
  *chain_flag = 0;
  if (head.w0 < 0) return 1;
  T_CHAIN_FORM form;
  if (fpst_chain_type(pg, msg, head, &form) < 0) return -1;
  if (form.type == 3) {
    *tail = form.tail;
    *lower = 0;
    *upper = INT_MAX;
    return 0;
  }
  *chain_flag = 1;
  *last = form.last;
  *tail = form.tail;
  T_CHAIN_HEADER ch;
  int32_t cur = form.first, cur_rowid;
  if (fpst_chain_page_links(pg, msg, cur, &ch, &cur_rowid) < 0) return -1;
  if (rowid < cur_rowid) {
    // A one-page ring without a tail answers with that page as the last.
    if (form.first != form.last || form.tail.page_id != -1) *ring = form.first;
    *lower = rowid;
    *upper = INT_MAX;
    return 0;
  }
  int steps = 0;
  while (ch.skip != -1) {
    if (++steps > FPST_WALK_LIMIT) return sy_msg(msg, "post chain of page %d loops.", form.first);
    T_CHAIN_HEADER sh;
    int32_t s_rowid = 0;
    if (fpst_chain_page_links(pg, msg, ch.skip, &sh, &s_rowid) < 0) return -1;
    if (s_rowid > rowid) break;
    cur = ch.skip;
    cur_rowid = s_rowid;
    ch = sh;
  }
  while (ch.next != form.first && cur != form.last) {
    if (++steps > FPST_WALK_LIMIT) return sy_msg(msg, "post chain of page %d loops.", form.first);
    T_CHAIN_HEADER nh;
    int32_t n_rowid;
    if (fpst_chain_page_links(pg, msg, ch.next, &nh, &n_rowid) < 0) return -1;
    if (n_rowid > rowid) {
      *ring = cur;
      *lower = cur_rowid;
      *upper = n_rowid - 1;
      return 0;
    }
    cur = ch.next;
    cur_rowid = n_rowid;
    ch = nh;
  }
  if (form.tail.page_id == -1) return 0;
  int32_t t;
  if (fpst_area_first_rowid(pg, msg, form.tail, 1, &t) < 0) return -1;
  if (rowid < t) *ring = form.last;
  return 0;
}
