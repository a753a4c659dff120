// Re-encoding one ring page in place, with what no longer fits in new
// records behind it; see ts-fpst-chain-int.h.
//
//   before   ... -> P -> Q ...            P.OVERFLOW = old records or none
//   after    ... -> P -> F1 -> .. -> Fm -> Q ...
//                                    Fm.OVERFLOW = O (NEXT -1, the rest)
//
// With no Fi, P itself names O. Fi and O are written first, so a failure on
// the way leaves the list as it was (they are given back); P then changes
// in one fix: its data area, NEXT and OVERFLOW.
#include <string.h>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-rowid.h"
#include "sys/sy-msg.h"

namespace {

// Writes the new records behind P: whole areas as full pages F1..Fm, the
// last part as the overflow record O. *first and *last get F1 and Fm (-1
// without), *ov gets O ((-1, -1) without), pages records F1..Fm. A failure
// gives back what was written.
int write_behind(const T_FPST_INDEX* ix, char* msg, int32_t p_next, const uint8_t* rest, int rest_len,
                 C_CHAIN_PAGE_COLLECTOR* pages, int32_t* first, int32_t* last, T_RECORD_ADDR* ov) {
  const T_FPST_PAGES* pg = &ix->pages;
  char ignored[SY_MSG_SIZE];
  // The last part, whole area or not, is the overflow record: a rest of
  // whole areas ends in an overflow record of full length, which the
  // tail writer (made for tails, always shorter) would refuse.
  int full = (rest_len - 1) / FPST_AREA_SIZE;
  int tail = rest_len - full * FPST_AREA_SIZE;
  if (fpst_put_tail_record(ix, msg, rest + (size_t)full * FPST_AREA_SIZE, tail, FPST_TAIL_OVERFLOW, -1, -1, ov) < 0)
    return -1;
  if (full == 0) return 0;
  // A ring of their own first (Fm names F1), given back as a list until Fm
  // turns to Q and O.
  int bytes;
  int32_t run;
  int rc = fpst_write_full_run(pg, ix->extents, msg, nullptr, -1, first, last, rest, full * FPST_AREA_SIZE, &bytes,
                               &run, pages);
  if (rc == 0) {
    T_CHAIN_HEADER h = {p_next, -1, ov->page_id, ov->slot};
    if ((rc = fpst_set_links(pg, msg, {*last, 0}, &h)) < 0) fpst_free_collected_pages(pg, nullptr, ignored, pages);
  }
  if (rc < 0) fpst_delete_record(pg, ignored, *ov);
  return rc < 0 ? -1 : 0;
}

}  // namespace

int fpst_reencode_ring_page(const T_FPST_INDEX* ix, char* msg, T_RECORD_ADDR at, const T_CHAIN_HEADER* ph,
                            const uint8_t* own, int own_len, const uint8_t* rest, int rest_len, int32_t* last_new) {
  const T_FPST_PAGES* pg = &ix->pages;
  C_CHAIN_PAGE_COLLECTOR pages;
  chain_collect_init(&pages);
  int32_t first = -1, last = -1;
  T_RECORD_ADDR ov = {-1, -1};
  int rc = rest_len > 0 ? write_behind(ix, msg, ph->next, rest, rest_len, &pages, &first, &last, &ov) : 0;
  if (rc == 0) {
    C_BUFFER* f;
    rc = pg->fix(pg->ctx, msg, at.page_id, 1, &f);
    if (rc == 0) {
      uint8_t* rec;
      int len, chain;
      rc = fpst_chain_record(msg, f->page, at.page_id, at.slot, &rec, &len, &chain);
      if (rc == 0 && (!chain || len - FPST_CHAIN_HEADER != own_len))
        rc = sy_msg(msg, "post record %d.%d changed.", at.page_id, at.slot);
      if (rc == 0) {
        T_CHAIN_HEADER h = *ph;
        h.overflow_page = -1;
        h.overflow_slot = -1;
        if (first != -1)
          h.next = first;
        else if (ov.page_id != -1)
          h.overflow_page = ov.page_id, h.overflow_slot = ov.slot;
        fpst_put_chain_header(rec, &h);
        memcpy(rec + FPST_CHAIN_HEADER, own, (size_t)own_len);
        buf_set_dirty(f, 1);
      }
      pg->unfix(pg->ctx, f);
    }
    if (rc < 0) {
      char ignored[SY_MSG_SIZE];
      fpst_free_collected_pages(pg, nullptr, ignored, &pages);
      if (ov.page_id != -1) fpst_delete_record(pg, ignored, ov);
    }
  }
  if (rc == 0) *last_new = last;
  chain_collect_free(&pages);
  return rc < 0 ? -1 : 0;
}
