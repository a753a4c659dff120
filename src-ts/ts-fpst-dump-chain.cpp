// The text description of one key's posting list; see ts-fpst-dump.h.
#include <stdarg.h>
#include <string.h>

#include "src-ts/ts-fpst-dump.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-rpage.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

namespace {

// A ring longer than this is taken for a loop of corrupt links.
constexpr int kWalkLimit = 1 << 22;
// A separator line goes before ring pages 0, 64, 128 and so on.
constexpr int kDashEvery = 64;

// Pieces are appended while they fit; the length counts them all.
struct Text {
  char* buf;
  int cap;
  // May grow past cap, so the caller can learn from it how large a buffer the whole text needs.
  int64_t len;
  void raw(const char* s, size_t n) {
    // One byte is kept for the NUL. With cap 8, len 5 and n 4 there is room for 2: two bytes are
    // copied, the NUL lands at index 7 and len becomes 9, after which further pieces are only
    // counted. A null buffer just counts.
    if (buf != nullptr && cap > 0 && len < cap - 1) {
      const size_t room = (size_t)(cap - 1 - len);
      const size_t k = n < room ? n : room;
      memcpy(buf + len, s, k);
      buf[len + (int64_t)k] = '\0';
    }
    len += (int64_t)n;
  }
  void __attribute__((format(printf, 2, 3))) put(const char* fmt, ...) {
    char piece[256];
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(piece, sizeof piece, fmt, ap);
    va_end(ap);
    // vsnprintf returns the untruncated length, so it is cut to the 255 bytes that piece really
    // holds. Text of unbounded length has to go through raw instead.
    if (n > 0) raw(piece, (size_t)(n < (int)sizeof piece ? n : (int)sizeof piece - 1));
  }
};

// A page id holds a 14-bit segment number above a 17-bit page number: 131077 is 131072 + 5, so
// segment 1, page 5. The null id -1 stays -1 in both halves instead of showing as 16383 and
// 131071.
inline int seg_of(int32_t id) { return id == -1 ? -1 : (id >> 17) & 0x3fff; }
inline int page_of(int32_t id) { return id == -1 ? -1 : id & 0x1ffff; }

// What the description needs of one record.
struct Rec {
  int length;       // the record's bytes
  int data_length;  // its data area
  int32_t first_rowid;
  int ff_bytes;     // 0xFF bytes at the end of the data area
  T_CHAIN_HEADER h;
};

void take_area(const uint8_t* data, int n, Rec* r) {
  r->data_length = n;
  // An area too short for a rowid reports 0 instead of reading past its end.
  r->first_rowid = n >= 4 ? (int32_t)(sy_get_be32(data) & FPST_ROWID_MASK) : 0;
  // Counts back from the end until another byte turns up: an area ending in 12 FF FF gives 2, and
  // one made up wholly of FF gives its full length.
  int ff = 0;
  while (ff < n && data[n - 1 - ff] == 0xFF) ff++;
  r->ff_bytes = ff;
}

// Reads a record of the list: a chain record (header, data area) or, with
// chain 0, a plain one.
int read_rec(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, int chain, Rec* r) {
  C_BUFFER* f = nullptr;
  // Once the page is fixed, errors are carried in rc to the single unfix at the end. What is
  // needed is copied into Rec, so the walk never holds more than one page.
  if (pg->fix(pg->ctx, msg, a.page_id, 0, &f) < 0) return -1;
  const int used = rpage_used_slot_count(f->page);
  int rc = 0;
  if (a.slot < 0 || a.slot >= used) {
    rc = sy_msg(msg, "page %d slot range error %d/%d.", a.page_id, a.slot, used);
  } else {
    const uint8_t* rec = page_record_ptr(f->page, a.slot);
    const int len = page_record_length(f->page, a.slot);
    const int has_chain = page_record_flags(f->page, a.slot, FPST_CHAIN_FLAG) != 0;
    // A chain record must carry the flag and be at least a header long, or reading the header
    // would run past it and the data length would go negative.
    if (rec == nullptr || len <= 0 || (chain && (!has_chain || len < FPST_CHAIN_HEADER))) {
      rc = sy_msg(msg, "post record %d.%d corrupt.", a.page_id, a.slot);
    } else {
      r->length = len;
      if (chain) {
        fpst_get_chain_header(rec, &r->h);
        take_area(rec + FPST_CHAIN_HEADER, len - FPST_CHAIN_HEADER, r);
      } else {
        r->h = {-1, -1, -1, -1};
        take_area(rec, len, r);
      }
    }
  }
  pg->unfix(pg->ctx, f);
  return rc;
}

int fail_site(char* msg, int line) {
  log_error_site(msg, "src-ts/ts-fpst-dump", line);
  return -1;
}

// Ring pages with their overflow records, then the tail. *records and
// *ring count what was walked.
int describe_ring(const T_FPST_PAGES* pg, char* msg, const T_CHAIN_FORM& form, Text* t, int* records, int* ring) {
  int32_t p = form.first;
  for (;;) {
    // A negative p covers a next link of -1 met before the last page; the ring is expected to
    // close, so it gets the same message as an endless one.
    if (*ring >= kWalkLimit || p < 0) return sy_msg(msg, "post chain of page %d loops.", form.first);
    Rec r;
    // The chain record of a ring page is read from slot 0; overflow records and the tail carry
    // their own slot.
    if (read_rec(pg, msg, {p, 0}, 1, &r) < 0) return -1;
    if (*ring % kDashEvery == 0) t->put("%s\n", "----------------------------------------------------------");
    char overflow[32] = "";
    if (r.h.overflow_page != -1) snprintf(overflow, sizeof overflow, "%d.%d", r.h.overflow_page, r.h.overflow_slot);
    t->put("PAGE %d: %d.%d [%d | %d] => %d.%d, %d.%d %s\n", *records, seg_of(p), page_of(p), r.first_rowid,
           r.ff_bytes, seg_of(r.h.next), page_of(r.h.next), seg_of(r.h.skip), page_of(r.h.skip), overflow);
    (*records)++;
    (*ring)++;
    const int32_t next = r.h.next;
    // Overflow records hang off their ring page and end at page -1. They raise records but not
    // ring, and the limit k starts afresh for each ring page.
    T_RECORD_ADDR ov = {r.h.overflow_page, r.h.overflow_slot};
    for (int k = 0; ov.page_id != -1; k++) {
      if (k >= kWalkLimit) return sy_msg(msg, "post chain of page %d loops.", p);
      Rec o;
      if (read_rec(pg, msg, ov, 1, &o) < 0) return -1;
      t->put("     %d: %d.%d %d [%d | %d] => %d.%d\n", *records, ov.page_id, ov.slot, o.length - FPST_CHAIN_HEADER,
             o.first_rowid, o.ff_bytes, o.h.overflow_page, o.h.overflow_slot);
      (*records)++;
      ov = {o.h.overflow_page, o.h.overflow_slot};
    }
    // Tested before following the link, so a ring of one page ends after one line. Arriving back
    // at the first page also ends the walk.
    if (p == form.last) break;
    p = next;
    if (p == form.first) break;
  }
  // The tail is printed but not counted, so the page totals leave it out.
  if (form.tail.page_id != -1) {
    Rec r;
    if (read_rec(pg, msg, form.tail, 1, &r) < 0) return -1;
    t->put("LAST: [%d.%d] %d [%d | - ] => %d,%d\n", form.tail.page_id, form.tail.slot, r.length - FPST_CHAIN_HEADER,
           r.first_rowid, r.h.next, r.h.skip);
  }
  return 0;
}

}  // namespace

int fpst_describe_key_chain(const T_FPST_INDEX* ix, char* msg, int32_t key, const char* key_text, int32_t file_no,
                            char* out, int cap, int* length) {
  Text t = {out, cap, 0};
  if (out != nullptr && cap > 0) out[0] = '\0';
  *length = 0;
  if (ix->post_type == FPST_TYPE_UNIQUE) {
    t.put("UNIQUE-typed\n");
    *length = (int)t.len;
    return 0;
  }
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return fail_site(msg, __LINE__);
  int records = 0, ring = 0;
  // A negative first word is an inline head: there is no record to read, and both counts stay 0.
  if (kp.head.w0 < 0) {
    t.put("ZIPPED-SINGLE\n");
  } else {
    T_CHAIN_FORM form;
    if (fpst_chain_type(&ix->pages, msg, kp.head, &form) < 0) return fail_site(msg, __LINE__);
    // Type 3 is one plain record without a chain header, hence chain 0 in the read. It is not
    // counted either, so its total prints as 0.
    if (form.type == 3) {
      Rec r;
      if (read_rec(&ix->pages, msg, form.tail, 0, &r) < 0) return fail_site(msg, __LINE__);
      t.put("SINGLE: [%d.%d] [%d]\n", form.tail.page_id, form.tail.slot, r.first_rowid);
    } else if (describe_ring(&ix->pages, msg, form, &t, &records, &ring) < 0) {
      return fail_site(msg, __LINE__);
    }
  }
  t.put("\n");
  t.raw("KEYWORD     = '", 15);
  // Goes through raw because put would cut a long keyword at 255 bytes.
  t.raw(key_text, strlen(key_text));
  t.raw("'\n", 2);
  const int32_t w0 = kp.head.w0;
  // The halves are masked out directly, without the -1 case of page_of; for an inline head they
  // are mere bit fields, not a page address.
  t.put("CHAIN START = [%d(%d,%d).%d]\n", w0, (w0 >> 17) & 0x3fff, w0 & 0x1ffff, (int16_t)kp.head.w1);
  t.put("POST COUNT  = %d\n", kp.post_count);
  // Three ring pages with two overflow records make records 5 and ring 3, so 2 is printed here and
  // 5 below.
  t.put("OVERFLOWN PAGE COUNT = %d\n", records - ring);
  t.put("TOTAL PAGE COUNT  = %d\n", records);
  t.put("FILE %d\n", file_no);
  *length = t.len > INT32_MAX ? INT32_MAX : (int)t.len;
  return 0;
}
