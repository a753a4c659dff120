// The two merge strategies of rowid lists (QUICK_UPDATE on and off) and
// the merge into a list's tail; see ts-fpst-rowid.h.
//
// A ring page rewritten by the quick merge keeps its place and header;
// what no longer fits goes behind it, written before the page changes
// (fpst_reencode_ring_page, pictured in ts-fpst-chain-reencode.cpp).
#include <string.h>

#include <algorithm>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-rowid-int.h"
#include "sys/sy-msg.h"

namespace fpst_rowid {

namespace {

void count(std::atomic<int32_t> T_FPST_UPDATE_STATS::*c) {
  (fpst_update_stats()->*c).fetch_add(1, std::memory_order_relaxed);
}

// Live rowids of one data area, appended to v.
int area_rowids(char* msg, const uint8_t* area, int length, RowidVec* v) {
  int pos = 0, rc;
  int32_t prev = FPST_RUN_START;
  T_AREA_POST p;
  while ((rc = fpst_next_area_post(msg, FPST_TYPE_ROWID, area, length, &pos, &prev, &p)) == 0)
    if (!p.deleted && v->push(msg, p.rowid) < 0) return -1;
  return rc < 0 ? -1 : 0;
}

// Reads the live rowids of a chain record and of the overflow records
// behind it; the overflow records are noted in ov for release. *area_len
// gets the record's own data area length and *h its header.
int read_chain_record(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, RowidVec* v, C_CHAIN_PAGE_COLLECTOR* ov,
                      T_CHAIN_HEADER* h, int* area_len) {
  T_RECORD_ADDR at = a;
  for (int n = 0; at.page_id != -1; n++) {
    if (n >= FPST_WALK_LIMIT) return sy_msg(msg, "post chain of page %d loops.", a.page_id);
    C_BUFFER* f;
    if (pg->fix(pg->ctx, msg, at.page_id, 0, &f) < 0) return -1;
    uint8_t* rec;
    int len, chain;
    int rc = fpst_chain_record(msg, f->page, at.page_id, at.slot, &rec, &len, &chain);
    if (rc == 0 && !chain) rc = sy_msg(msg, "post record %d.%d is no chain record.", at.page_id, at.slot);
    T_CHAIN_HEADER links;
    if (rc == 0) {
      fpst_get_chain_header(rec, &links);
      rc = area_rowids(msg, rec + FPST_CHAIN_HEADER, len - FPST_CHAIN_HEADER, v);
    }
    int whole = page_rid_count(f->page) == 1 && len == FPST_FULL_RECORD;
    pg->unfix(pg->ctx, f);
    if (rc < 0) return -1;
    if (n == 0) {
      *h = links;
      *area_len = len - FPST_CHAIN_HEADER;
    } else if ((whole ? chain_collect_add_page(ov, msg, at.page_id) : chain_collect_add_record(ov, msg, at)) < 0) {
      return -1;
    }
    at = {links.overflow_page, links.overflow_slot};
  }
  return 0;
}

int set_counts(const T_FPST_INDEX* ix, char* msg, int32_t key, T_KEY_POSTS kp, int added, int32_t top) {
  kp.post_count += added;
  kp.occurrences += added;
  if (top > kp.last_rowid) kp.last_rowid = top;
  return ix->keys.set(ix->keys.ctx, msg, key, &kp);
}

// Re-encodes a ring page with its merged posts.
int rewrite_ring_page(const T_FPST_INDEX* ix, char* msg, int32_t key, const T_KEY_POSTS& kp, const T_CHAIN_SPOT& spot,
                      const RowidVec& merged, int read, C_CHAIN_PAGE_COLLECTOR* old_ov, int area_len) {
  const T_FPST_PAGES* pg = &ix->pages;
  uint8_t own[FPST_AREA_SIZE];
  memset(own, 0xFF, sizeof own);
  int used;
  int fit = fpst_pack_rowid_posts(merged.v, nullptr, nullptr, merged.n, own, area_len, &used, nullptr);
  uint8_t* rest = nullptr;
  int rest_len = 0;
  int32_t last_new = -1;
  T_CHAIN_HEADER ph;
  int rc = fpst_get_links(pg, msg, spot.addr, &ph, nullptr);
  if (rc == 0 && fit < merged.n) rc = fpst_build_rewrite_chunks(msg, merged.v + fit, merged.n - fit, 0, &rest, &rest_len);
  if (rc == 0) rc = fpst_reencode_ring_page(ix, msg, spot.addr, &ph, own, area_len, rest, rest_len, &last_new);
  fpst_free_rewrite_chunks(rest);
  if (rc < 0) return -1;
  T_KEY_POSTS k = kp;
  // A new last full page: the head or the tail's NEXT follows it.
  if (spot.kind == 2 && last_new != -1) {
    if (spot.form.tail.page_id == -1) {
      k.head = {last_new, 0};
    } else {
      T_CHAIN_HEADER th;
      if (fpst_get_links(pg, msg, spot.form.tail, &th, nullptr) < 0) return -1;
      th.next = last_new;
      if (fpst_set_links(pg, msg, spot.form.tail, &th) < 0) return -1;
    }
  }
  if (set_counts(ix, msg, key, k, merged.n - read, merged.v[merged.n - 1]) < 0) return -1;
  return fpst_free_collected_pages(pg, nullptr, msg, old_ov);
}

// Merges one group of ascending rowids into the record that covers them.
int merge_group(const T_FPST_INDEX* ix, char* msg, int32_t key, const T_KEY_POSTS& kp, const T_CHAIN_SPOT& spot,
                const int32_t* add, int n) {
  RowidVec add_v;
  if (add_v.reserve(msg, n) < 0) return -1;
  memcpy(add_v.v, add, (size_t)n * sizeof(int32_t));
  add_v.n = n;
  if (spot.kind == 0) return merge_path(ix, msg, key, kp, add_v);
  if (spot.kind == 3) return merge_into_tail(ix, msg, key, kp, spot.form, add_v);
  RowidVec old, merged;
  C_CHAIN_PAGE_COLLECTOR ov;
  chain_collect_init(&ov);
  T_CHAIN_HEADER h;
  int area_len = 0;
  int rc = read_chain_record(&ix->pages, msg, spot.addr, &old, &ov, &h, &area_len);
  if (rc == 0) rc = merged.reserve(msg, old.n + n);
  if (rc == 0) {
    merged.n = (int)(std::set_union(old.v, old.v + old.n, add, add + n, merged.v) - merged.v);
    if (merged.n > old.n || !std::is_sorted(old.v, old.v + old.n))
      rc = rewrite_ring_page(ix, msg, key, kp, spot, merged, old.n, &ov, area_len);
  }
  chain_collect_free(&ov);
  return rc;
}

}  // namespace

int merge_into_tail(const T_FPST_INDEX* ix, char* msg, int32_t key, T_KEY_POSTS kp, const T_CHAIN_FORM& form,
                    const RowidVec& add) {
  RowidVec tail, merged;
  C_CHAIN_PAGE_COLLECTOR ov;
  chain_collect_init(&ov);
  T_CHAIN_HEADER h;
  int area_len;
  int rc = read_chain_record(&ix->pages, msg, form.tail, &tail, &ov, &h, &area_len);
  if (rc == 0) rc = merged.reserve(msg, tail.n + add.n);
  uint8_t* buf = nullptr;
  int len = 0;
  if (rc == 0) {
    merged.n = (int)(std::set_union(tail.v, tail.v + tail.n, add.v, add.v + add.n, merged.v) - merged.v);
    rc = fpst_build_rewrite_chunks(msg, merged.v, merged.n, 0, &buf, &len);
  }
  T_POST_HEAD fresh;
  if (rc == 0) rc = fpst_write_chain_pieces(&ix->pages, msg, form.first, form.last, buf, len, &fresh);
  fpst_free_rewrite_chunks(buf);
  if (rc == 0) {
    kp.head = fresh;
    rc = set_counts(ix, msg, key, kp, merged.n - tail.n, merged.v[merged.n - 1]);
  }
  // The old tail's posts live on in the new pieces; it goes only now.
  if (rc == 0) rc = fpst_delete_record(&ix->pages, msg, form.tail);
  if (rc == 0) rc = fpst_free_collected_pages(&ix->pages, nullptr, msg, &ov);
  chain_collect_free(&ov);
  return rc;
}

}  // namespace fpst_rowid

using namespace fpst_rowid;

int fpst_reencode_with_rowid(char* msg, const uint8_t* area, int length, int32_t rowid, uint8_t* out, int size,
                             int max_pieces, int* lengths, int* pieces, int* present) {
  int pos = 0, at = 0, rc, placed = 0, piece = 0;
  int32_t prev = FPST_RUN_START, wprev = FPST_RUN_START;
  T_AREA_POST p;
  *present = 0;
  *pieces = 0;
  auto emit = [&](int32_t r) {
    uint8_t part[4];
    int n = fpst_put_rowid_part(part, r, &wprev);
    if (at + n > size) {
      // The piece ends here; the next begins a run of its own.
      if (piece + 1 >= max_pieces) return sy_msg(msg, "re-encoded area takes more than %d pieces.", max_pieces);
      lengths[piece++] = at;
      at = 0;
      wprev = FPST_RUN_START;
      n = fpst_put_rowid_part(part, r, &wprev);
    }
    memcpy(out + (size_t)piece * size + at, part, (size_t)n);
    at += n;
    return 0;
  };
  while ((rc = fpst_next_area_post(msg, FPST_TYPE_ROWID, area, length, &pos, &prev, &p)) == 0) {
    if (!placed && p.rowid >= rowid) {
      if (emit(rowid) < 0) return -1;
      placed = 1;
      if (p.rowid == rowid && !p.deleted) *present = 1;
    }
    if (p.deleted || p.rowid == rowid) continue;
    if (emit(p.rowid) < 0) return -1;
  }
  if (rc < 0) return -1;
  if (!placed && emit(rowid) < 0) return -1;
  lengths[piece++] = at;
  *pieces = piece;
  return 0;
}

int fpst_insert_rowid_in_place(const T_FPST_INDEX* ix, char* msg, int32_t key, int32_t rowid) {
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  T_CHAIN_SPOT spot;
  if (fpst_find_chain_page(&ix->pages, msg, kp.head, rowid, &spot) < 0) return -1;
  if (spot.kind != 1) {
    if (spot.kind == 2) fpst_rowid::count(&T_FPST_UPDATE_STATS::refused_page);
    if (spot.kind == 3) fpst_rowid::count(&T_FPST_UPDATE_STATS::refused_tail);
    return 1;
  }
  C_BUFFER* f;
  if (ix->pages.fix(ix->pages.ctx, msg, spot.addr.page_id, 1, &f) < 0) return -1;
  uint8_t* rec;
  int len, chain;
  int rc = fpst_chain_record(msg, f->page, spot.addr.page_id, 0, &rec, &len, &chain);
  int present = 0;
  if (rc == 0) {
    T_CHAIN_HEADER h;
    fpst_get_chain_header(rec, &h);
    uint8_t buf[3 * FPST_AREA_SIZE];
    int lengths[3], pieces = 0, room = len - FPST_CHAIN_HEADER;
    // The page's overflow records hold its higher rowids: a rowid put into
    // the page's own area could land behind them in reading order.
    if (h.overflow_page != -1) {
      rc = 1;
    } else {
      rc = fpst_reencode_with_rowid(msg, rec + FPST_CHAIN_HEADER, room, rowid, buf, FPST_AREA_SIZE, 3, lengths,
                                    &pieces, &present);
      // A failed attempt is not reported: the rowid goes to the rewrite.
      if (rc < 0 || pieces != 1 || lengths[0] > room) rc = 1;
    }
    int used = lengths[0];
    if (rc == 0) {
      memset(buf + used, 0xFF, (size_t)(room - used));
      memcpy(rec + FPST_CHAIN_HEADER, buf, (size_t)room);
      buf_set_dirty(f, 1);
    }
  }
  ix->pages.unfix(ix->pages.ctx, f);
  if (rc == 1) fpst_rowid::count(&T_FPST_UPDATE_STATS::refused_page);
  if (rc != 0 || present) return rc;
  return fpst_rowid::set_counts(ix, msg, key, kp, 1, rowid);
}

int fpst_merge_rowids_quick(const T_FPST_INDEX* ix, char* msg, int32_t key, const int32_t* rowids, int count) {
  struct {
    const int32_t* v;
    int n;
  } add = {rowids, count};
  for (int i = 0; i < add.n;) {
    T_KEY_POSTS kp;
    if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
    if (kp.head.w0 < 0) {
      // No list or an inline rowid: the list is written whole.
      RowidVec rest;
      if (rest.reserve(msg, add.n - i) < 0) return -1;
      memcpy(rest.v, add.v + i, (size_t)(add.n - i) * sizeof(int32_t));
      rest.n = add.n - i;
      return merge_path(ix, msg, key, kp, rest);
    }
    T_CHAIN_SPOT spot;
    if (fpst_find_chain_page(&ix->pages, msg, kp.head, add.v[i], &spot) < 0) return -1;
    int j = i + 1;
    while (j < add.n && add.v[j] <= spot.upper) j++;
    if (merge_group(ix, msg, key, kp, spot, add.v + i, j - i) < 0) return -1;
    i = j;
  }
  return 0;
}

int fpst_merge_rowids_in_place(const T_FPST_INDEX* ix, char* msg, int32_t key, const int32_t* rowids, int count) {
  struct {
    const int32_t* v;
    int n;
  } add = {rowids, count};
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  int i = 0;
  if (kp.head.w0 >= 0) {
    T_CHAIN_FORM form;
    if (fpst_chain_type(&ix->pages, msg, kp.head, &form) < 0) return -1;
    if (form.type >= 4) {
      for (; i < add.n; i++) {
        // A failed attempt is not reported: that rowid goes to the rewrite
        // with the rest, which meets the same fault if it lasts.
        if (fpst_insert_rowid_in_place(ix, msg, key, add.v[i]) != 0) break;
      }
    }
  }
  if (i == add.n) {
    fpst_rowid::count(&T_FPST_UPDATE_STATS::merge_in_place);
    return 0;
  }
  fpst_rowid::count(&T_FPST_UPDATE_STATS::merge_rewrite);
  T_KEY_POSTS now;
  if (ix->keys.get(ix->keys.ctx, msg, key, &now) < 0) return -1;
  RowidVec rest;
  if (rest.reserve(msg, add.n - i) < 0) return -1;
  memcpy(rest.v, add.v + i, (size_t)(add.n - i) * sizeof(int32_t));
  rest.n = add.n - i;
  return merge_path(ix, msg, key, now, rest);
}

