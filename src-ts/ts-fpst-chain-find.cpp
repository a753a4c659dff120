// The record of a rowid in a post chain; see ts-fpst-chain.h.
#include <limits.h>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-chain.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

// Finds where a rowid belongs in a post chain by comparing it with the first rowid at the head of
// each page's data area. One ring walk, by SKIP links and then by NEXT, serves two entry points:
// one fills a spot with address, kind and rowid bounds, the other reports ring page, last page and
// tail separately. The walk does not see the tail, so both compare the tail's first rowid
// themselves, the former before walking and the latter after. The walk holds one page at a time,
// for reading only.
int fpst_hold_chain_page(const T_FPST_PAGES* pg, char* msg, int32_t page, C_BUFFER** f, T_CHAIN_HEADER* h,
                         int32_t* first_rowid, const uint8_t** area, int* length) {
  // The outputs are set on every path, failures included.
  *f = nullptr;
  *h = {-1, -1, -1, -1};
  *first_rowid = -1;
  *area = nullptr;
  *length = 0;
  C_BUFFER* b;
  if (pg->fix(pg->ctx, msg, page, 0, &b) < 0) return -1;
  uint8_t* rec;
  int len, chain;
  int rc = fpst_chain_record(msg, b->page, page, 0, &rec, &len, &chain);
  // The first rowid is read from the four bytes behind the header, so a shorter record is refused
  // before they are touched.
  if (rc == 0 && (!chain || len < FPST_CHAIN_HEADER + 4))
    rc = sy_msg(msg, "post record %d.%d corrupt (length %d).", page, 0, len);
  if (rc < 0) {
    pg->unfix(pg->ctx, b);
    return -1;
  }
  fpst_get_chain_header(rec, h);
  *first_rowid = (int32_t)(sy_get_be32(rec + FPST_CHAIN_HEADER) & FPST_ROWID_MASK);
  *area = rec + FPST_CHAIN_HEADER;
  *length = len - FPST_CHAIN_HEADER;
  *f = b;
  return 0;
}

int fpst_chain_page_links(const T_FPST_PAGES* pg, char* msg, int32_t page, T_CHAIN_HEADER* h,
                          int32_t* first_rowid) {
  C_BUFFER* f;
  const uint8_t* area;
  int length;
  if (fpst_hold_chain_page(pg, msg, page, &f, h, first_rowid, &area, &length) < 0) return -1;
  // The header and rowid are copies and outlive the fix; area points into the frame and must not
  // be used after this.
  pg->unfix(pg->ctx, f);
  return 0;
}

// A rowid equal to a page's first rowid belongs to that page. With pages starting at 10, 50 and
// 90, rowid 60 gives the page of 50 and next_rowid 90, while rowid 5 stays on the first page with
// next_rowid 50.
int fpst_ring_page_of(const T_FPST_PAGES* pg, char* msg, int32_t first, int32_t last, int32_t rowid, int32_t* page,
                      int32_t* page_rowid, int32_t* next_rowid) {
  T_CHAIN_HEADER h;
  int32_t cur = first, cur_rowid;
  if (fpst_chain_page_links(pg, msg, first, &h, &cur_rowid) < 0) return -1;
  // One count spans both walks, so a loop in either kind of link ends in an error.
  int steps = 0;
  // Whole runs first: a run's first page names the next run's first page.
  while (h.skip != -1 && rowid >= cur_rowid) {
    if (++steps > FPST_WALK_LIMIT) return sy_msg(msg, "post chain of page %d loops.", first);
    T_CHAIN_HEADER sh;
    int32_t s_rowid;
    if (fpst_chain_page_links(pg, msg, h.skip, &sh, &s_rowid) < 0) return -1;
    // The next run starts past rowid, so the page sought lies in the current run and is left to
    // the NEXT walk.
    if (s_rowid > rowid) break;
    cur = h.skip;
    cur_rowid = s_rowid;
    h = sh;
  }
  *next_rowid = -1;
  while (h.next != first && cur != last) {
    if (++steps > FPST_WALK_LIMIT) return sy_msg(msg, "post chain of page %d loops.", first);
    T_CHAIN_HEADER nh;
    int32_t n_rowid;
    if (fpst_chain_page_links(pg, msg, h.next, &nh, &n_rowid) < 0) return -1;
    if (n_rowid > rowid) {
      *next_rowid = n_rowid;
      break;
    }
    cur = h.next;
    cur_rowid = n_rowid;
    h = nh;
  }
  *page = cur;
  *page_rowid = cur_rowid;
  return 0;
}

namespace {

// The spot of a rowid below limit in a ring of at least two pages.
int find_in_ring(const T_FPST_PAGES* pg, char* msg, const T_CHAIN_FORM& form, int32_t rowid, int32_t limit,
                 T_CHAIN_SPOT* spot) {
  int32_t page, page_rowid, next_rowid;
  if (fpst_ring_page_of(pg, msg, form.first, form.last, rowid, &page, &page_rowid, &next_rowid) < 0) return -1;
  spot->addr = {page, 0};
  spot->kind = next_rowid < 0 ? 2 : 1;
  // The first page also takes rowids below its own first one, hence the lower bound 0.
  spot->lower = page == form.first ? 0 : page_rowid;
  // On the ring's last page the limit closes the range: with a tail starting at 200, a last page
  // starting at 90 covers 90 to 199.
  spot->upper = next_rowid < 0 ? limit - 1 : next_rowid - 1;
  return 0;
}

}  // namespace

int fpst_find_chain_page(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t rowid, T_CHAIN_SPOT* spot) {
  // An alias into the caller's spot: classifying the chain already fills spot->form, which is why
  // find_in_ring leaves that field alone.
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
      // A single page before the tail needs no walk; it covers everything below t.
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

// Returns 1 when the head names no page, 0 when answered and -1 on failure. A *ring of -1 sends
// the caller to *last or *tail.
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
  int32_t cur, cur_rowid, next_rowid;
  if (fpst_ring_page_of(pg, msg, form.first, form.last, rowid, &cur, &cur_rowid, &next_rowid) < 0) return -1;
  if (cur == form.first && rowid < cur_rowid) {
    // A one-page ring without a tail answers with that page as the last.
    if (form.first != form.last || form.tail.page_id != -1) *ring = form.first;
    *lower = rowid;
    *upper = INT_MAX;
    return 0;
  }
  // With pages starting at 10, 50 and 90, rowid 60 gives the bounds 50 to 89.
  if (next_rowid >= 0) {
    *ring = cur;
    *lower = cur_rowid;
    *upper = next_rowid - 1;
    return 0;
  }
  // The walk ended on the ring's last page; from here on *lower and *upper are not written.
  if (form.tail.page_id == -1) return 0;
  int32_t t;
  if (fpst_area_first_rowid(pg, msg, form.tail, 1, &t) < 0) return -1;
  // Below the tail's start the rowid belongs to the last ring page; from t on *ring stays -1 and
  // the tail is the place.
  if (rowid < t) *ring = form.last;
  return 0;
}
