// Appending packed posts at the end of a list; see ts-fpst-chain.h.
//
// The caller packs the data by the end record's room (fpst_chain_record_room):
// its first `room` bytes complete the end record's area to 4048 bytes, every
// further piece is a whole area. Where the end record cannot grow in place,
// its area and the new data are written to new records first and the old
// record is deleted only then, so a failure leaves the list as it was.
#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-chain.h"
#include "sys/sy-msg.h"

namespace {

// The room a record's page offers its growth: the free space and the
// record's rounding slack.
int growth_room(const uint8_t* page, int len) { return page_free_space(page) + (((len + 3) & ~3) - len); }

// Whether a single record of len bytes grows in place by length bytes, its
// page offering room: it must stay below one whole area (checked before
// the room, whatever room its page has), and the page must hold the data
// and a chain header's 16 bytes more.
bool single_grows_in_place(int len, int room, int length) {
  return len + FPST_CHAIN_HEADER + length <= FPST_FULL_RECORD - 1 && length + FPST_CHAIN_HEADER <= room;
}

struct EndRecord {
  int len;
  int chain;
  int alone;  // the only slot of its page
  int room;   // free space plus the record's rounding slack
  T_CHAIN_HEADER h;
};

int read_end(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR at, EndRecord* e, uint8_t* area_copy) {
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, at.page_id, 0, &f) < 0) return -1;
  uint8_t* rec;
  int rc = fpst_chain_record(msg, f->page, at.page_id, at.slot, &rec, &e->len, &e->chain);
  int hlen = e->chain ? FPST_CHAIN_HEADER : 0;
  if (rc == 0 && e->len - hlen > FPST_AREA_SIZE)
    rc = sy_msg(msg, "post record %d.%d corrupt (length %d).", at.page_id, at.slot, e->len);
  if (rc == 0) {
    e->h = {-1, -1, -1, -1};
    if (e->chain) fpst_get_chain_header(rec, &e->h);
    e->alone = rpage_used_slot_count(f->page) == 1;
    e->room = growth_room(f->page, e->len);
    if (area_copy) memcpy(area_copy, rec + hlen, (size_t)(e->len - hlen));
  }
  pg->unfix(pg->ctx, f);
  return rc;
}

int grow_fixed(const T_FPST_PAGES* pg, char* msg, C_BUFFER* f, T_RECORD_ADDR at, const uint8_t* data, int length) {
  int used;
  int rc = rpage_grow_record(msg, f->page, at.slot, data, length, &used);
  if (rc == 0) {
    buf_set_dirty(f, 1);
    pg->note_free(pg->ctx, at.page_id, page_free_space(f->page));
  }
  return rc;
}

int grow(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR at, const uint8_t* data, int length) {
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, at.page_id, 1, &f) < 0) return -1;
  int rc = grow_fixed(pg, msg, f, at, data, length);
  pg->unfix(pg->ctx, f);
  return rc;
}

// A short self ring in slot 0 of a fresh page (ring pages are read from
// slot 0, so a self ring never goes to a shared page).
int new_self_ring(const T_FPST_PAGES* pg, char* msg, const uint8_t* area, int length, T_RECORD_ADDR* out) {
  C_BUFFER* f;
  if (pg->new_page(pg->ctx, msg, -1, &f) < 0) return -1;
  int32_t id = page_own_id(f->page);
  T_CHAIN_HEADER h = {id, -1, -1, -1};
  uint8_t hdr[FPST_CHAIN_HEADER];
  fpst_put_chain_header(hdr, &h);
  int slot = -1;
  int rc = rpage_add_record2(msg, f->page, hdr, FPST_CHAIN_HEADER, area, length, &slot);
  if (rc == 0) {
    page_set_record_flags(f->page, slot, FPST_CHAIN_FLAG);
    buf_set_dirty(f, 1);
    pg->note_free(pg->ctx, id, page_free_space(f->page));
  }
  pg->unfix(pg->ctx, f);
  if (rc < 0) {
    char ignored[SY_MSG_SIZE];
    pg->free_page(pg->ctx, ignored, id);
    return -1;
  }
  *out = {id, (int16_t)slot};
  return 0;
}

// The old end record's area followed by the new data, written as new end
// records: pieces after the ring's last page for a tail, a new list for a
// self ring or a single record. Then the old record goes.
int rewrite_end(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR at, const EndRecord& e, const uint8_t* area,
                const uint8_t* data, int length, T_RECORD_ADDR* out) {
  int hlen = e.chain ? FPST_CHAIN_HEADER : 0;
  int old = e.len - hlen, total = old + length;
  uint8_t* buf = (uint8_t*)malloc((size_t)total);
  if (!buf) return sy_msg(msg, "insufficient working memory %d (C1815).", total);
  memcpy(buf, area, (size_t)old);
  memcpy(buf + old, data, (size_t)length);
  int rc = 0;
  T_POST_HEAD head = {-1, 0};
  bool tail = e.chain && e.h.next != at.page_id;
  if (tail) {
    T_CHAIN_HEADER lh;
    rc = fpst_get_links(pg, msg, {e.h.next, 0}, &lh, nullptr);
    if (rc == 0) rc = fpst_write_chain_pieces(pg, msg, lh.next, e.h.next, buf, total, &head);
  } else if (total >= FPST_AREA_SIZE) {
    rc = fpst_write_chain_pieces(pg, msg, -1, -1, buf, total, &head);
  } else if (e.chain) {
    T_RECORD_ADDR a;
    rc = new_self_ring(pg, msg, buf, total, &a);
    head = {a.page_id, a.slot};
  } else {
    T_RECORD_ADDR a;
    rc = fpst_put_record(pg, msg, nullptr, buf, total, -1, &a);
    head = {a.page_id, a.slot};
  }
  free(buf);
  if (rc < 0) return -1;
  *out = {head.w0, (int16_t)head.w1};
  return fpst_delete_record(pg, msg, at);
}

}  // namespace

int fpst_append_to_chain_tail(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR* out, T_RECORD_ADDR at,
                              const uint8_t* data, int length) {
  uint8_t area[FPST_AREA_SIZE];
  EndRecord e;
  if (read_end(pg, msg, at, &e, area) < 0) return -1;
  if (!e.chain) return sy_msg(msg, "post record %d.%d is no chain record.", at.page_id, at.slot);
  *out = at;
  if (length <= 0) return 0;
  bool self = e.h.next == at.page_id;
  if (e.len == FPST_FULL_RECORD || e.h.overflow_page != -1) {
    // A full ring page, or one whose overflow records hold the posts after
    // its own: new data go after it in the ring.
    if (at.slot != 0) return sy_msg(msg, "post record %d.%d is no ring page.", at.page_id, at.slot);
    T_POST_HEAD head;
    if (fpst_write_chain_pieces(pg, msg, self ? at.page_id : e.h.next, at.page_id, data, length, &head) < 0)
      return -1;
    *out = {head.w0, (int16_t)head.w1};
    return 0;
  }
  if (length <= e.room && e.len + length <= FPST_FULL_RECORD) {
    if (grow(pg, msg, at, data, length) < 0) return -1;
    // A tail that now fills its page alone is the ring's new last page.
    if (e.alone && e.len + length == FPST_FULL_RECORD && !self) return fpst_ring_insert_after(pg, msg, at.page_id, e.h.next);
    return 0;
  }
  return rewrite_end(pg, msg, at, e, area, data, length, out);
}

int fpst_append_post_data(const T_FPST_PAGES* pg, char* msg, int32_t key, T_POST_HEAD head, const uint8_t* data,
                          int length, T_POST_HEAD* new_head) {
  if (head.w0 < 0) return sy_msg(msg, "no data page (%d.%d)\n", head.w0, (int16_t)head.w1);
  T_RECORD_ADDR at = {head.w0, (int16_t)head.w1}, out = at;
  uint8_t area[FPST_AREA_SIZE];
  EndRecord e;
  if (read_end(pg, msg, at, &e, area) < 0) return -1;
  int rc;
  if (e.chain) {
    rc = fpst_append_to_chain_tail(pg, msg, &out, at, data, length);
  } else if (single_grows_in_place(e.len, e.room, length)) {
    rc = grow(pg, msg, at, data, length);
  } else {
    rc = rewrite_end(pg, msg, at, e, area, data, length, &out);
  }
  (void)key;  // the list is the key's; its messages name pages
  if (rc < 0) return -1;
  *new_head = {out.page_id, out.slot};
  return 0;
}

int fpst_chain_end_fix(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR at, T_CHAIN_END* e) {
  if (pg->fix(pg->ctx, msg, at.page_id, 1, &e->frame) < 0) return -1;
  uint8_t* rec;
  int len, chain;
  if (fpst_chain_record(msg, e->frame->page, at.page_id, at.slot, &rec, &len, &chain) < 0) {
    pg->unfix(pg->ctx, e->frame);
    return -1;
  }
  T_CHAIN_HEADER h = {-1, -1, -1, -1};
  if (chain) fpst_get_chain_header(rec, &h);
  e->at = at;
  e->room = fpst_end_record_room(len, chain, h);
  return 0;
}

int fpst_chain_end_grow(const T_FPST_PAGES* pg, char* msg, T_CHAIN_END* e, const uint8_t* data, int length) {
  if (length <= 0) return 0;
  uint8_t* rec;
  int len, chain;
  if (fpst_chain_record(msg, e->frame->page, e->at.page_id, e->at.slot, &rec, &len, &chain) < 0) return -1;
  if (chain || len > FPST_AREA_SIZE || !single_grows_in_place(len, growth_room(e->frame->page, len), length)) return 0;
  return grow_fixed(pg, msg, e->frame, e->at, data, length) < 0 ? -1 : 1;
}

void fpst_chain_end_unfix(const T_FPST_PAGES* pg, T_CHAIN_END* e) { pg->unfix(pg->ctx, e->frame); }
