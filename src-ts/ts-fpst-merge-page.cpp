// Rewriting one ring page with its merged posts; the picture is in
// ts-fpst-merge.h.
//
// The page is re-encoded by fpst_reencode_ring_page: new records first, so
// a failure on the way leaves the list as it was, then the page in one fix
// (its data area, NEXT and OVERFLOW). Only after that the head or the
// tail's NEXT follows a new last page and the old overflow records are
// deleted.
#include <string.h>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-merge.h"
#include "src-ts/ts-fpst-post-util.h"
#include "sys/sy-msg.h"

#define MERGE_OVERFLOW_LIMIT 4096

namespace {

// Header and own data area length of a ring page's record; its overflow
// records are noted in old.
int read_page_links(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, T_CHAIN_HEADER* h, int* area_len,
                    C_CHAIN_PAGE_COLLECTOR* old) {
  T_RECORD_ADDR at = a;
  for (int n = 0; at.page_id != -1; n++) {
    if (n > MERGE_OVERFLOW_LIMIT) return sy_msg(msg, "post chain of page %d loops.", a.page_id);
    C_BUFFER* f;
    if (pg->fix(pg->ctx, msg, at.page_id, 0, &f) < 0) return -1;
    int used = rpage_used_slot_count(f->page);
    int rc = 0, len = 0;
    T_CHAIN_HEADER links = {-1, -1, -1, -1};
    if (at.slot < 0 || at.slot >= used) {
      rc = sy_msg(msg, "page %d slot range error %d/%d.", at.page_id, at.slot, used);
    } else {
      uint8_t* rec = page_record_ptr(f->page, at.slot);
      len = page_record_length(f->page, at.slot);
      if (!rec || !page_record_flags(f->page, at.slot, FPST_CHAIN_FLAG) || len < FPST_CHAIN_HEADER)
        rc = sy_msg(msg, "post record %d.%d corrupt (length %d).", at.page_id, at.slot, len);
      else
        fpst_get_chain_header(rec, &links);
    }
    pg->unfix(pg->ctx, f);
    if (rc < 0) return -1;
    if (n == 0) {
      *h = links;
      *area_len = len - FPST_CHAIN_HEADER;
    } else if (chain_collect_add_record(old, msg, at) < 0) {
      // Overflow records may share their page with other keys' records:
      // they go as records, and a page goes back only once it is empty.
      return -1;
    }
    at = {links.overflow_page, links.overflow_slot};
  }
  return 0;
}

}  // namespace

int fpst_rewrite_chain_page(const T_FPST_WRITER* w, char* msg, T_POST_HEAD head, int32_t page, int16_t slot,
                            int kind, const int32_t* rowids, const uint8_t* const* locs, const int* lens,
                            int count, T_POST_HEAD* new_head) {
  const T_FPST_PAGES* pg = &w->ix->pages;
  *new_head = head;
  if (kind != 1 && kind != 2) return sy_msg(msg, "no such chain type %d.", kind);
  T_RECORD_ADDR addr = {page, slot};
  C_CHAIN_PAGE_COLLECTOR old;
  chain_collect_init(&old);
  T_CHAIN_HEADER ph;
  int own_len = 0;
  int rc = read_page_links(pg, msg, addr, &ph, &own_len, &old);
  uint8_t own[FPST_AREA_SIZE];
  memset(own, 0xFF, sizeof own);
  int used = 0, fit = 0;
  if (rc == 0) fit = fpst_pack_rowid_posts(rowids, locs, lens, count, own, own_len, &used, nullptr);
  // The rest in whole data areas (all but the last become new full pages)
  // and the last one for the overflow record.
  uint8_t* rest = nullptr;
  int areas = 0, last_len = 0;
  if (rc == 0 && fit < count) {
    int64_t bound = (int64_t)(count - fit) * (4 + 1 + 2 * FPST_MAX_LOCATIONS);
    int64_t cap_areas = bound / (FPST_AREA_SIZE - 35) + 2;
    size_t bytes = (size_t)cap_areas * FPST_AREA_SIZE;
    rest = (uint8_t*)fpst_work_alloc(w, bytes, __LINE__);
    if (!rest) rc = sy_msg(msg, "insufficient working memory %d (C1815).", (int)bytes);
    for (int done = fit; rc == 0 && done < count;) {
      uint8_t* area = rest + (size_t)areas * FPST_AREA_SIZE;
      memset(area, 0xFF, FPST_AREA_SIZE);
      int n = fpst_pack_rowid_posts(rowids + done, locs ? locs + done : nullptr, lens ? lens + done : nullptr,
                                    count - done, area, FPST_AREA_SIZE, &last_len, nullptr);
      if (n <= 0) rc = sy_msg(msg, "%s post does not fit a data area.", w->ix->name);
      done += n;
      areas++;
    }
  }
  int32_t last_new = -1;
  if (rc == 0) {
    // Every area but the last is whole; the last one's posts end at last_len.
    int rest_len = areas > 0 ? (areas - 1) * FPST_AREA_SIZE + last_len : 0;
    rc = fpst_reencode_ring_page(w->ix, msg, addr, &ph, own, own_len, rest, rest_len, &last_new);
  }
  fpst_work_free(w, rest);
  if (rc < 0) {
    chain_collect_free(&old);
    return -1;
  }
  // A new last full page: the head, when it named the page itself, or the
  // tail's NEXT follows it.
  if (kind == 2 && last_new != -1) {
    if (head.w0 == page && (int16_t)head.w1 == slot) {
      *new_head = {last_new, 0};
    } else {
      T_CHAIN_HEADER th;
      T_RECORD_ADDR tail = {head.w0, (int16_t)head.w1};
      rc = fpst_get_links(pg, msg, tail, &th, nullptr);
      if (rc == 0) {
        th.next = last_new;
        rc = fpst_set_links(pg, msg, tail, &th);
      }
    }
  }
  if (rc == 0) rc = fpst_free_collected_pages(pg, nullptr, msg, &old);
  chain_collect_free(&old);
  return rc < 0 ? -1 : 0;
}
