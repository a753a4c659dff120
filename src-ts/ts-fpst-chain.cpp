// Posting lists on record pages; the forms are pictured in ts-fpst-chain.h.
#include "src-ts/ts-fpst-chain.h"

#include "src-ts/ts-fpst-chain-int.h"

#include <string.h>

#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

// Reads, writes, walks and frees posting lists kept as records on pages. A list head names one
// record, and fpst_chain_type turns it into a form (ring ends and tail) that the walks start from.
// Storing picks a plain record or a ring of full pages with an optional tail, and goes through
// fpst_put_record or fpst_write_chain_pieces. Page access goes through the callbacks in
// T_FPST_PAGES: a page is fixed, its record checked by fpst_chain_record, and the needed links
// copied out before the page is unfixed.
static_assert(FPST_CHAIN_HEADER + FPST_AREA_SIZE == FPST_FULL_RECORD, "a full chain record fills an empty page");
// A ring page therefore holds a single full record, which is why the ring code addresses such
// pages as slot 0 without looking for the slot.
static_assert(FPST_FULL_RECORD == RPAGE_SLOT0, "an empty record page takes one record of 4064 bytes");

static int round4(int n) { return (n + 3) & ~3; }

// Checks the slot range before asking for the record, then its presence and length. *rec points
// into the page itself, so it is good only while the caller keeps the page fixed. *chain comes
// from the record flag, not from the data, and tells whether the data area starts after a header.
int fpst_chain_record(char* msg, uint8_t* page, int32_t page_id, int slot, uint8_t** rec, int* len, int* chain) {
  int used = rpage_used_slot_count(page);
  if (slot < 0 || slot >= used) return sy_msg(msg, "page %d slot range error %d/%d.", page_id, slot, used);
  *rec = page_record_ptr(page, slot);
  *len = page_record_length(page, slot);
  if (!*rec || *len <= 0) return sy_msg(msg, "post record %d.%d missing.", page_id, slot);
  *chain = page_record_flags(page, slot, FPST_CHAIN_FLAG) != 0;
  // Callers read the header as soon as they see the chain flag, so a flagged record must be long
  // enough to hold one.
  if (*chain && *len < FPST_CHAIN_HEADER) return sy_msg(msg, "post record %d.%d corrupt (length %d).", page_id, slot, *len);
  return 0;
}

// Works out the form from the head record and, for a tail, the page it names. Types 1 and 2 have
// no record to read, 3 is one plain record, 4 a ring of one page, 5 that ring with a tail, 6 a
// longer ring, 7 a longer ring with a tail. Example: head page 9, full length, NEXT 5 gives type 6
// with first 5 and last 9. A short head record with NEXT 9, where page 9 names 5, gives type 7
// with the same ends.
int fpst_chain_type(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, T_CHAIN_FORM* form) {
  form->type = 0;
  form->first = form->last = -1;
  form->tail = {-1, -1};
  if (head.w0 == -1) {
    form->type = 1;
    return 0;
  }
  if (head.w0 < 0) {
    form->type = 2;
    return 0;
  }
  int16_t slot = (int16_t)head.w1;
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, head.w0, 0, &f) < 0) return -1;
  uint8_t* rec;
  int len, chain;
  if (fpst_chain_record(msg, f->page, head.w0, slot, &rec, &len, &chain) < 0) {
    pg->unfix(pg->ctx, f);
    return -1;
  }
  if (!chain) {
    pg->unfix(pg->ctx, f);
    form->type = 3;
    form->tail = {head.w0, slot};
    return 0;
  }
  T_CHAIN_HEADER h;
  fpst_get_chain_header(rec, &h);
  pg->unfix(pg->ctx, f);
  // Tested before the length, because a lone ring page is normally of full length too and would
  // otherwise come out as type 6.
  if (h.next == head.w0) {
    form->type = 4;
    form->first = form->last = head.w0;
    return 0;
  }
  // Length tells a ring page from a tail: tails are written only with less than a full area. The
  // head names the last ring page, whose NEXT closes the ring and so gives the first.
  if (len == FPST_FULL_RECORD) {
    form->type = 6;
    form->first = h.next;
    form->last = head.w0;
    return 0;
  }
  form->tail = {head.w0, slot};
  form->last = h.next;
  // A tail must name the last full page. An overflow record carries NEXT -1, so a short one cannot
  // serve as a head.
  if (h.next < 0) return sy_msg(msg, "no such chain type %d.", -1);
  if (pg->fix(pg->ctx, msg, h.next, 0, &f) < 0) return -1;
  if (fpst_chain_record(msg, f->page, h.next, 0, &rec, &len, &chain) < 0) {
    pg->unfix(pg->ctx, f);
    return -1;
  }
  T_CHAIN_HEADER lh;
  fpst_get_chain_header(rec, &lh);
  pg->unfix(pg->ctx, f);
  if (!chain || len != FPST_FULL_RECORD) return sy_msg(msg, "no such chain type %d.", 0);
  form->first = lh.next;
  form->type = lh.next == h.next ? 5 : 7;
  return 0;
}

// Stores header and data as one new record, on a page with room if find_room offers one, else on a
// new page near near_page. Without h the record gets no chain flag, and readers then take its data
// to start at byte 0.
int fpst_put_record(const T_FPST_PAGES* pg, char* msg, const T_CHAIN_HEADER* h, const uint8_t* data, int length,
                      int32_t near_page, T_RECORD_ADDR* addr) {
  uint8_t hdr[FPST_CHAIN_HEADER];
  int hlen = h ? FPST_CHAIN_HEADER : 0;
  if (h) fpst_put_chain_header(hdr, h);
  // Space is counted in steps of 4 plus 4 more bytes: a plain record of 10 bytes asks for 12 + 4 =
  // 16.
  int need = round4(hlen + length) + 4;
  C_BUFFER* f = nullptr;
  int32_t page = pg->find_room(pg->ctx, need);
  if (page >= 0) {
    if (pg->fix(pg->ctx, msg, page, 1, &f) < 0) return -1;
    // find_room's answer is only a hint; the free space is checked again once the page is fixed,
    // and a page that falls short is dropped for a new one.
    if (page_free_space(f->page) < need) {
      pg->unfix(pg->ctx, f);
      f = nullptr;
    }
  }
  if (!f && pg->new_page(pg->ctx, msg, near_page, &f) < 0) return -1;
  page = page_own_id(f->page);
  int slot = -1;
  if (rpage_add_record2(msg, f->page, hdr, hlen, data, length, &slot) < 0) {
    pg->unfix(pg->ctx, f);
    return -1;
  }
  if (h) page_set_record_flags(f->page, slot, FPST_CHAIN_FLAG);
  pg->note_free(pg->ctx, page, page_free_space(f->page));
  pg->unfix(pg->ctx, f);
  *addr = {page, (int16_t)slot};
  return 0;
}

// Copies the header out, so the caller may use it after the page is released. length may be null;
// on failure neither output is written.
int fpst_get_links(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, T_CHAIN_HEADER* h, int* length) {
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, a.page_id, 0, &f) < 0) return -1;
  uint8_t* rec = nullptr;
  int len = 0, chain = 0;
  int rc = fpst_chain_record(msg, f->page, a.page_id, a.slot, &rec, &len, &chain);
  if (rc == 0 && !chain) rc = sy_msg(msg, "post record %d.%d is no chain record.", a.page_id, a.slot);
  if (rc == 0) {
    fpst_get_chain_header(rec, h);
    if (length) *length = len;
  }
  pg->unfix(pg->ctx, f);
  return rc;
}

// Overwrites the whole header and leaves the data area alone. Callers that change one link must
// first read the others with fpst_get_links.
int fpst_set_links(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, const T_CHAIN_HEADER* h) {
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, a.page_id, 1, &f) < 0) return -1;
  uint8_t* rec = nullptr;
  int len, chain;
  int rc = fpst_chain_record(msg, f->page, a.page_id, a.slot, &rec, &len, &chain);
  if (rc == 0 && !chain) rc = sy_msg(msg, "post record %d.%d is no chain record.", a.page_id, a.slot);
  if (rc == 0) {
    fpst_put_chain_header(rec, h);
    buf_set_dirty(f, 1);
  }
  pg->unfix(pg->ctx, f);
  return rc;
}

// The caller's chain argument, not the record's flag, decides whether a header is skipped. The
// first four bytes of the area are read big-endian and masked down to the rowid.
int fpst_area_first_rowid(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, int chain, int32_t* rowid) {
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, a.page_id, 0, &f) < 0) return -1;
  uint8_t* rec = nullptr;
  int len, is_chain;
  int rc = fpst_chain_record(msg, f->page, a.page_id, a.slot, &rec, &len, &is_chain);
  int h = chain ? FPST_CHAIN_HEADER : 0;
  if (rc == 0 && len - h < 4) rc = sy_msg(msg, "post record %d.%d corrupt (length %d).", a.page_id, a.slot, len);
  if (rc == 0) *rowid = (int32_t)(sy_get_be32(rec + h) & FPST_ROWID_MASK);
  pg->unfix(pg->ctx, f);
  return rc;
}

// Rewrites NEXT of the chain record in slot `slot` of a page.
static int set_next(const T_FPST_PAGES* pg, char* msg, int32_t page, int slot, int32_t next) {
  // The old header is read first so that SKIP and OVERFLOW survive the change of NEXT.
  T_CHAIN_HEADER h;
  if (fpst_get_links(pg, msg, {page, (int16_t)slot}, &h, nullptr) < 0) return -1;
  h.next = next;
  return fpst_set_links(pg, msg, {page, (int16_t)slot}, &h);
}

// Appends data to the ring first..last, or starts a ring when both are -1. With two areas and 100
// bytes, k is 2 and rest 100: two pages are made and a 100-byte tail names the second, and *head
// gets the tail. Without a rest *head gets the last full page.
int fpst_write_chain_pieces(const T_FPST_PAGES* pg, char* msg, int32_t first, int32_t last, const uint8_t* data,
                            int length, T_POST_HEAD* head) {
  int k = length / FPST_AREA_SIZE;
  int rest = length - k * FPST_AREA_SIZE;
  // A tail needs a full page to name, so data shorter than one area is accepted only behind an
  // existing ring.
  if (k == 0 && last < 0) return sy_msg(msg, "post tail of %d bytes without a full page.", rest);
  // The new pages are written first and linked into the ring only when the
  // tail stands too, so a failure leaves the ring as it was.
  C_CHAIN_PAGE_COLLECTOR made;
  chain_collect_init(&made);
  int32_t new_first = -1, new_last = -1;
  C_BUFFER* cur = nullptr;
  int rc = 0;
  // Runs one step behind: step i makes page i, then fills page i-1, whose NEXT is only known now.
  // The extra step i == k makes no page and fills the last one, so at most two pages are fixed at
  // a time.
  for (int i = 0; rc == 0 && i <= k; i++) {
    C_BUFFER* nxt = nullptr;
    if (i < k) {
      rc = pg->new_page(pg->ctx, msg, i == 0 ? last : page_own_id(cur->page), &nxt);
      if (rc == 0 && (rc = chain_collect_add_page(&made, msg, page_own_id(nxt->page))) < 0) {
        char ignored[SY_MSG_SIZE];
        pg->unfix(pg->ctx, nxt);
        pg->free_page(pg->ctx, ignored, page_own_id(nxt->page));
        nxt = nullptr;
      }
      if (rc < 0) {
        if (cur) pg->unfix(pg->ctx, cur);
        break;
      }
      if (new_first == -1) new_first = page_own_id(nxt->page);
    }
    if (cur) {
      int32_t id = page_own_id(cur->page);
      // The last new page closes the ring, on the old first page when extending and on the first
      // new page otherwise.
      int32_t ring_first = first == -1 ? new_first : first;
      T_CHAIN_HEADER h = {nxt ? page_own_id(nxt->page) : ring_first, -1, -1, -1};
      uint8_t hdr[FPST_CHAIN_HEADER];
      fpst_put_chain_header(hdr, &h);
      int slot;
      rc = rpage_add_record2(msg, cur->page, hdr, FPST_CHAIN_HEADER, data + (size_t)(i - 1) * FPST_AREA_SIZE,
                             FPST_AREA_SIZE, &slot);
      if (rc == 0) {
        page_set_record_flags(cur->page, slot, FPST_CHAIN_FLAG);
        buf_set_dirty(cur, 1);
        pg->note_free(pg->ctx, id, page_free_space(cur->page));
      }
      pg->unfix(pg->ctx, cur);
      if (rc < 0 && nxt) pg->unfix(pg->ctx, nxt);
      new_last = id;
    }
    cur = nxt;
  }
  T_RECORD_ADDR tail = {-1, -1};
  // When no full page was made, the tail names the old last page and the ring stays untouched.
  int32_t end = new_last != -1 ? new_last : last;
  if (rc == 0 && rest > 0) {
    T_CHAIN_HEADER h = {end, -1, -1, -1};
    rc = fpst_put_record(pg, msg, &h, data + (size_t)k * FPST_AREA_SIZE, rest, end, &tail);
  }
  // This single link change brings the new pages into an existing ring, so it comes after all
  // other writes. A new ring is already closed and needs no such step.
  if (rc == 0 && first != -1 && new_first != -1) rc = set_next(pg, msg, last, 0, new_first);
  if (rc < 0) {
    char ignored[SY_MSG_SIZE];
    if (tail.page_id != -1) fpst_delete_record(pg, ignored, tail);
    fpst_free_collected_pages(pg, nullptr, ignored, &made);
  } else {
    *head = rest > 0 ? T_POST_HEAD{tail.page_id, tail.slot} : T_POST_HEAD{end, 0};
  }
  chain_collect_free(&made);
  return rc;
}

// With with_chain set, data begins with a header in stored form; it is taken apart here so that
// fpst_put_record can write it back and set the chain flag.
int fpst_store_single_record(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR* addr, const uint8_t* data,
                             int length, int with_chain) {
  if (!with_chain) return fpst_put_record(pg, msg, nullptr, data, length, -1, addr);
  if (length < FPST_CHAIN_HEADER) return sy_msg(msg, "chain record of %d bytes.", length);
  T_CHAIN_HEADER h;
  fpst_get_chain_header(data, &h);
  return fpst_put_record(pg, msg, &h, data + FPST_CHAIN_HEADER, length - FPST_CHAIN_HEADER, -1, addr);
}

int fpst_store_chain_pages(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR* addr, const uint8_t* data, int length) {
  if (length < FPST_AREA_SIZE) return sy_msg(msg, "post data of %d bytes fill no chain page.", length);
  T_POST_HEAD head;
  if (fpst_write_chain_pieces(pg, msg, -1, -1, data, length, &head) < 0) return -1;
  *addr = {head.w0, (int16_t)head.w1};
  return 0;
}

// Data below one area becomes a plain record without links (type 3); exactly one area already
// makes a one-page ring (type 4).
int fpst_store_post_data(const T_FPST_PAGES* pg, char* msg, const uint8_t* data, int length, T_POST_HEAD* head) {
  if (length <= 0) return sy_msg(msg, "empty post data.");
  T_RECORD_ADDR a;
  int rc = length < FPST_AREA_SIZE ? fpst_store_single_record(pg, msg, &a, data, length, 0)
                                   : fpst_store_chain_pages(pg, msg, &a, data, length);
  if (rc < 0) return -1;
  *head = {a.page_id, a.slot};
  return 0;
}

typedef fpst_area_mut_fn area_mut_fn;

// Hands one record's data area, without header, to mfn if given, else to fn, while the page is
// fixed. links is filled before the callback runs and is all -1 for a plain record, which ends a
// caller's overflow loop.
int fpst_visit_record(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, int want_chain, int exclusive,
                      fpst_area_fn fn, area_mut_fn mfn, void* ctx, T_CHAIN_HEADER* links, int* stop) {
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, a.page_id, exclusive, &f) < 0) return -1;
  uint8_t* rec;
  int len, chain;
  if (fpst_chain_record(msg, f->page, a.page_id, a.slot, &rec, &len, &chain) < 0) {
    pg->unfix(pg->ctx, f);
    return -1;
  }
  int hlen = 0;
  links->next = links->skip = links->overflow_page = -1;
  links->overflow_slot = -1;
  if (want_chain) {
    if (!chain) {
      pg->unfix(pg->ctx, f);
      return sy_msg(msg, "post record %d.%d is no chain record.", a.page_id, a.slot);
    }
    fpst_get_chain_header(rec, links);
    hlen = FPST_CHAIN_HEADER;
  }
  int rc = 0;
  // An empty area skips the callback and counts as result 0, so the walk goes on.
  if (len > hlen) rc = mfn ? mfn(ctx, msg, rec + hlen, len - hlen) : fn(ctx, msg, rec + hlen, len - hlen);
  return fpst_area_visited(pg, f, rc, stop);
}

// Callback results: negative fails, 0 goes on, 1 stops, 2 goes on with the page changed, 3 stops
// with the page changed. The page is marked dirty before it is released.
int fpst_area_visited(const T_FPST_PAGES* pg, C_BUFFER* f, int rc, int* stop) {
  if (rc >= 2) buf_set_dirty(f, 1);
  pg->unfix(pg->ctx, f);
  if (rc < 0) return -1;
  *stop = rc == 1 || rc == 3;
  return 0;
}

// Walks from the record that covers `lowest` (0: from the first).
static int walk(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t lowest, int exclusive,
                fpst_area_fn fn, area_mut_fn mfn, void* ctx) {
  T_CHAIN_FORM form;
  if (fpst_chain_type(pg, msg, head, &form) < 0) return -1;
  T_CHAIN_HEADER links;
  int stop = 0;
  if (form.type <= 2) return 0;
  if (form.type == 3) return fpst_visit_record(pg, msg, form.tail, 0, exclusive, fn, mfn, ctx, &links, &stop);
  int32_t p = form.first;
  // A search finds the starting page, so earlier ones are not visited. Spot kind 3 means that only
  // the tail is left to visit.
  if (lowest > 0) {
    T_CHAIN_SPOT spot;
    if (fpst_find_chain_page(pg, msg, head, lowest, &spot) < 0) return -1;
    if (spot.kind == 3) return fpst_visit_record(pg, msg, form.tail, 1, exclusive, fn, mfn, ctx, &links, &stop);
    p = spot.addr.page_id;
  }
  for (int n = 0;; n++) {
    // Damaged links could lead round forever or to no page; the step limit and the sign test turn
    // both into an error.
    if (n >= FPST_WALK_LIMIT || p < 0) return sy_msg(msg, "post chain of page %d loops.", head.w0);
    if (fpst_visit_record(pg, msg, {p, 0}, 1, exclusive, fn, mfn, ctx, &links, &stop) < 0) return -1;
    if (stop) return 0;
    // NEXT is saved because the overflow visits below reuse links. Overflow records come straight
    // after their page, before the next ring page.
    int32_t next = links.next;
    T_RECORD_ADDR ov = {links.overflow_page, links.overflow_slot};
    for (int k = 0; ov.page_id != -1; k++) {
      if (k >= FPST_WALK_LIMIT) return sy_msg(msg, "post chain of page %d loops.", head.w0);
      if (fpst_visit_record(pg, msg, ov, 1, exclusive, fn, mfn, ctx, &links, &stop) < 0) return -1;
      if (stop) return 0;
      ov = {links.overflow_page, links.overflow_slot};
    }
    if (p == form.last) break;
    p = next;
    if (p == form.first) break;
  }
  if (form.tail.page_id != -1) return fpst_visit_record(pg, msg, form.tail, 1, exclusive, fn, mfn, ctx, &links, &stop);
  return 0;
}

int fpst_walk_areas(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, fpst_area_fn fn, void* ctx) {
  return walk(pg, msg, head, 0, 0, fn, nullptr, ctx);
}

int fpst_walk_areas_from(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t lowest, fpst_area_fn fn,
                         void* ctx) {
  return walk(pg, msg, head, lowest, 0, fn, nullptr, ctx);
}

// Fixes pages exclusively, so fn may change an area in place; it must return 2 or 3 to have the
// change marked.
int fpst_walk_areas_for_change(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, area_mut_fn fn, void* ctx) {
  return walk(pg, msg, head, 0, 1, nullptr, fn, ctx);
}

// Deleting the last record on a page gives the whole page back; otherwise its new free space is
// reported. Both figures are read before the page is released.
int fpst_delete_record(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR addr) {
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, addr.page_id, 1, &f) < 0) return -1;
  int freed;
  if (rpage_delete_record(msg, f->page, addr.slot, &freed) < 0) {
    pg->unfix(pg->ctx, f);
    return -1;
  }
  int left = page_rid_count(f->page);
  int free_bytes = page_free_space(f->page);
  pg->unfix(pg->ctx, f);
  if (left == 0) return pg->free_page(pg->ctx, msg, addr.page_id);
  pg->note_free(pg->ctx, addr.page_id, free_bytes);
  return 0;
}

// Collects the whole list before freeing, since the links that lead through it are lost with its
// pages. A negative head owns no records and succeeds at once; key serves only for messages.
int fpst_free_key_chain(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t key) {
  if (head.w0 < 0) return 0;
  C_CHAIN_PAGE_COLLECTOR c;
  chain_collect_init(&c);
  int rc = fpst_collect_chain(pg, msg, head, key, &c);
  if (rc == 0) rc = fpst_free_collected_pages(pg, nullptr, msg, &c);
  chain_collect_free(&c);
  return rc;
}
