// Adding posts with locations; see ts-fpst-post.h.
#include "src-ts/ts-fpst-post.h"

#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-fpst-post-util.h"
#include "src-ts/ts-fpst-rewrite.h"
#include "src-ts/ts-log.h"
#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

#define FPST_POST_TAG "src-ts/ts-fpst2"
// Look-ups without the index lock may meet a key directory in the middle
// of a change; they are tried this many more times.
#define FPST_LOOKUP_RETRIES 3

// ---- shared pieces ---------------------------------------------------------

void fpst_writer_locks_init(T_FPST_WRITER_LOCKS* l) {
  lockset_init(&l->index_lock);
  lockset_init(&l->posting_lock);
  l->key_under_update.store(-1, std::memory_order_relaxed);
}

void fpst_writer_locks_destroy(T_FPST_WRITER_LOCKS* l) {
  lockset_destroy(&l->index_lock);
  lockset_destroy(&l->posting_lock);
}

void fpst_writer_init(T_FPST_WRITER* w, const T_FPST_INDEX* ix, T_FPST_KEYWORDS words, T_FPST_WRITER_LOCKS* locks) {
  memset(w, 0, sizeof *w);
  w->ix = ix;
  w->words = words;
  w->index_lock = &locks->index_lock;
  w->posting_lock = &locks->posting_lock;
  w->key_under_update = &locks->key_under_update;
  w->session = 1;
  w->max_post_size = 350000;
  w->reservation_factor = ix->reserve_percent;
}

void* fpst_work_alloc(const T_FPST_WRITER* w, size_t n, int line) {
  if (w->heap) return sy_heap_alloc_at(w->heap, FPST_POST_TAG, line, n);
  return malloc(n);
}

void fpst_work_free(const T_FPST_WRITER* w, void* p) {
  if (!p) return;
  if (w->heap)
    sy_heap_free(w->heap, p);
  else
    free(p);
}

int fpst_posting_lock(const T_FPST_WRITER* w, char* msg, int32_t key) {
  if (lockset_acquire(w->posting_lock, w->session, 1, LOCKSET_NO_LIMIT) < 0) return sy_msg(msg, "posting busy.");
  w->key_under_update->store(key, std::memory_order_relaxed);
  return 0;
}

void fpst_posting_unlock(const T_FPST_WRITER* w) {
  w->key_under_update->store(-1, std::memory_order_relaxed);
  lockset_release(w->posting_lock, w->session);
}

int fpst_index_lock(const T_FPST_WRITER* w, char* msg, int exclusive) {
  if (lockset_acquire(w->index_lock, w->session, exclusive, LOCKSET_NO_LIMIT) < 0) return sy_msg(msg, "index busy.");
  return 0;
}

void fpst_index_unlock(const T_FPST_WRITER* w) { lockset_release(w->index_lock, w->session); }

static int abort_poll(const T_FPST_WRITER* w, char* msg) {
  return w->abort_poll && w->abort_poll(w->abort_ctx, msg) < 0 ? -1 : 0;
}

static bool in_segment0(T_POST_HEAD h) { return h.w0 >= 0 && ((h.w0 >> 17) & 0x3FFF) == 0; }

static int check_rowid(char* msg, int32_t rowid) {
  if (rowid < 0 || rowid > FPST_ROWID_MASK) return sy_msg(msg, "rowid %d out of range.", rowid);
  return 0;
}

int fpst_min_locations(int32_t max_post_size, int32_t occurrences) {
  static const int k_fewest[8] = {0, 2, 3, 4, 6, 8, 10, 11};
  if (max_post_size <= 0 || occurrences < max_post_size) return 0;
  int32_t q = occurrences / max_post_size;
  return k_fewest[q >= 7 ? 7 : q];
}

static T_POST_HEAD inline_head(const uint8_t* entry) {
  return {(int32_t)sy_get_le32(entry), (int32_t)sy_get_le32(entry + 4)};
}

static void head_entry(T_POST_HEAD h, uint8_t* entry) {
  sy_put_le32(entry, (uint32_t)h.w0);
  sy_put_le32(entry + 4, (uint32_t)h.w1);
}

int fpst_store_single_post(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entry, int length,
                           T_POST_HEAD* head) {
  uint8_t rec[FPST_ENTRY_MAX];
  if (length < 5 || length > FPST_ENTRY_MAX) return sy_msg(msg, "%s key %d: post of %d bytes.", w->ix->name, key, length);
  memcpy(rec, entry, (size_t)length);
  fpst_swap_rowid(rec);
  if (fpst_store_post_data(&w->ix->pages, msg, rec, length, head) < 0) return -1;
  T_KEY_POSTS kp;
  if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
  kp.head = *head;
  return fpst_set_key(w, msg, key, &kp);
}

// ---- appending -------------------------------------------------------------

// The data-area bytes of a record (after the chain header when it has one),
// copied out.
static int copy_record_area(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, int chain, uint8_t* out,
                            int* len) {
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, a.page_id, 0, &f) < 0) return -1;
  int used = page_used_slot_count(f->page);
  uint8_t* rec = a.slot >= 0 && a.slot < used ? page_record_ptr(f->page, a.slot) : nullptr;
  int rlen = rec ? page_record_length(f->page, a.slot) : 0;
  int hlen = chain ? FPST_CHAIN_HEADER : 0;
  int rc = 0;
  if (!rec || rlen < hlen || rlen - hlen > FPST_AREA_SIZE)
    rc = sy_msg(msg, "page %d slot range error %d/%d.", a.page_id, a.slot, used);
  else {
    *len = rlen - hlen;
    memcpy(out, rec + hlen, (size_t)*len);
  }
  pg->unfix(pg->ctx, f);
  return rc;
}

// Grows the record by data when its page has room: 0 done, 1 no room.
static int grow_record(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, const uint8_t* data, int len) {
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, a.page_id, 1, &f) < 0) return -1;
  int rlen = page_record_length(f->page, a.slot);
  int need = ((rlen + len + 3) & ~3) - ((rlen + 3) & ~3);
  int rc = 1;
  if (page_free_space(f->page) >= need) {
    int taken;
    rc = rpage_grow_record(msg, f->page, a.slot, data, len, &taken) < 0 ? -1 : 0;
    if (rc == 0) {
      buf_set_dirty(f, 1);
      pg->note_free(pg->ctx, a.page_id, page_free_space(f->page));
    }
  }
  pg->unfix(pg->ctx, f);
  return rc;
}

// The room left in the record that ends a posting: what its data area
// still takes before it is a full 4048-byte area.
static int end_room(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int* room) {
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, head.w0, 0, &f) < 0) return -1;
  int slot = (int16_t)head.w1, used = page_used_slot_count(f->page);
  if (slot < 0 || slot >= used) {
    pg->unfix(pg->ctx, f);
    return sy_msg(msg, "page %d slot range error %d/%d.", head.w0, slot, used);
  }
  int len = page_record_length(f->page, slot);
  int chain = page_record_flags(f->page, slot, FPST_CHAIN_FLAG) != 0;
  pg->unfix(pg->ctx, f);
  int r = (chain ? FPST_FULL_RECORD : FPST_AREA_SIZE) - len;
  *room = r <= 0 ? FPST_AREA_SIZE : r;
  return 0;
}

// Appends packed bytes (their first piece sized to the end record's room)
// at the end of the posting; *out gets the record that now ends it.
static int append_post_data(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, const uint8_t* data, int len,
                            T_POST_HEAD* out) {
  T_CHAIN_FORM form;
  if (fpst_chain_type(pg, msg, head, &form) < 0) return -1;
  *out = head;
  if (form.type <= 2) return sy_msg(msg, "no data page (%d.%d)", head.w0, head.w1);
  bool full_end = false;
  if (form.type == 4 || form.type == 6) {
    C_BUFFER* f;
    if (pg->fix(pg->ctx, msg, head.w0, 0, &f) < 0) return -1;
    full_end = page_record_length(f->page, (int16_t)head.w1) == FPST_FULL_RECORD;
    pg->unfix(pg->ctx, f);
    if (full_end) return fpst_write_chain_pieces(pg, msg, form.first, form.last, data, len, out);
  }
  // The end record is a single record, a tail or a short self ring: its
  // area and the new bytes make the posting's last areas.
  int single = form.type == 3;
  T_RECORD_ADDR end = form.tail.page_id != -1 ? form.tail : T_RECORD_ADDR{head.w0, (int16_t)head.w1};
  uint8_t* buf = (uint8_t*)malloc((size_t)FPST_AREA_SIZE + (size_t)len);
  if (!buf) return sy_msg(msg, "insufficient working memory %d (C1815).", FPST_AREA_SIZE + len);
  int old_len = 0;
  int rc = copy_record_area(pg, msg, end, !single, buf, &old_len);
  if (rc == 0 && old_len + len < FPST_AREA_SIZE && form.type != 4) {
    rc = grow_record(pg, msg, end, data, len);
    if (rc == 0) {
      free(buf);
      return 0;
    }
  }
  if (rc >= 0) {
    memcpy(buf + old_len, data, (size_t)len);
    // The new records come first; the old end record goes only when they
    // are written, so a failure leaves the posting as it was.
    if (single || form.type == 4)
      rc = fpst_store_post_data(pg, msg, buf, old_len + len, out);
    else
      rc = fpst_write_chain_pieces(pg, msg, form.first, form.last, buf, old_len + len, out);
    if (rc == 0) rc = fpst_delete_record(pg, msg, end);
  }
  free(buf);
  return rc < 0 ? -1 : 0;
}

// The rowid of an entry.
static int32_t entry_rowid(const uint8_t* e) { return (int32_t)(sy_get_le32(e) & FPST_ROWID_MASK); }

// Walks the entries: their number, and whether they ascend strictly from
// above `after`. -1 for a run that does not split into whole entries.
static int scan_entries(char* msg, const uint8_t* entries, int length, int32_t after, int* count, int* ascending,
                        int32_t* highest) {
  int at = 0, n = 0;
  int32_t prev = after;
  *ascending = 1;
  *highest = after;
  while (at < length) {
    if (length - at < 5) return sy_msg(msg, "post entries cut at byte %d of %d.", at, length);
    int lb = fpst_location_bytes(entries + at + 5, length - at - 5, entries[at + 4] & 15);
    if (lb < 0) return sy_msg(msg, "post entries cut at byte %d of %d.", at, length);
    int32_t r = entry_rowid(entries + at);
    if (r <= prev) *ascending = 0;
    if (r > *highest) *highest = r;
    prev = r;
    at += 5 + lb;
    n++;
  }
  *count = n;
  return 0;
}

// Merges entries into the key's posts by rewriting them: an entry for a
// rowid the key holds replaces that post.
static int merge_entries(const T_FPST_WRITER* w, char* msg, int32_t key, const T_KEY_POSTS& kp,
                         const uint8_t* entries, int length, int count) {
  T_POST_ARRAYS a;
  if (fpst_post_arrays_alloc(w, msg, &a, kp.post_count + count, "C8194") < 0) return -1;
  int records, changed, rc = 0;
  if (kp.head.w0 != -1) rc = fpst_read_disk_post(w, msg, key, &kp, &a, &records);
  int old_n = a.n;
  if (rc == 0) fpst_sort_post_arrays_changed(a.rowids, a.counts, a.classes, a.handles, a.n, &changed);
  for (int at = 0; rc == 0 && at < length;) {
    const uint8_t* e = entries + at;
    int32_t rowid;
    int c, k;
    fpst_decode_post(e, &rowid, &c, &k, nullptr);
    rowid &= FPST_ROWID_MASK;
    uint32_t h;
    rc = fpst_locbuf_reserve(&a.locbuf, msg, c, &h);
    if (rc < 0) break;
    fpst_decode_post(e, nullptr, nullptr, nullptr, fpst_locbuf_item(&a.locbuf, h));
    at += post_entry_length(e);
    int lo = 0, hi = a.n;
    while (lo < hi) {
      int mid = (lo + hi) / 2;
      if (a.rowids[mid] < rowid)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == a.n || a.rowids[lo] != rowid) {
      int move = a.n - lo;
      memmove(a.rowids + lo + 1, a.rowids + lo, (size_t)move * 4);
      memmove(a.counts + lo + 1, a.counts + lo, (size_t)move);
      memmove(a.classes + lo + 1, a.classes + lo, (size_t)move);
      memmove(a.handles + lo + 1, a.handles + lo, (size_t)move * 4);
      a.n++;
    }
    a.rowids[lo] = rowid;
    a.counts[lo] = (uint8_t)c;
    a.classes[lo] = (uint8_t)k;
    a.handles[lo] = h;
  }
  if (rc == 0) rc = fpst_rewrite_key_posts(w, msg, key, kp.head, old_n, kp.occurrences - (kp.post_count - old_n), &a);
  fpst_post_arrays_free(w, &a);
  return rc < 0 ? -1 : 0;
}

int fpst_append_entries(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entries, int length) {
  if (abort_poll(w, msg) < 0) return -1;
  if (length <= 0) return 0;
  T_KEY_POSTS kp;
  if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
  int count = 0, ascending = 0;
  int32_t highest;
  int32_t after = kp.head.w0 == -1 ? -1 : kp.last_rowid;
  if (scan_entries(msg, entries, length, after, &count, &ascending, &highest) < 0) return -1;
  // Appending is sound only above every rowid the posting holds; anything
  // else is merged so the posting stays sorted with one post per rowid.
  if (!ascending || kp.head.w0 == -1) return merge_entries(w, msg, key, kp, entries, length, count);
  const T_FPST_PAGES* pg = &w->ix->pages;
  T_POST_HEAD head = kp.head;
  if (head.w0 < 0) {
    uint8_t e[FPST_INLINE_BYTES];
    head_entry(head, e);
    if (fpst_store_single_post(w, msg, key, e, post_entry_length(e), &head) < 0) return -1;
    kp.head = head;
  }
  int room = FPST_AREA_SIZE;
  if (end_room(pg, msg, head, &room) < 0) return -1;
  // Every pass packs from a fresh run; the first fills the end record's
  // room, the others whole data areas.
  // Packing never grows a post; each pass adds less than one entry of fill,
  // the first up to its whole room.
  size_t cap = (size_t)length + FPST_AREA_SIZE + (size_t)(length / 4000 + 2) * FPST_ENTRY_MAX;
  uint8_t* buf = (uint8_t*)malloc(cap);
  if (!buf) return sy_msg(msg, "insufficient working memory %d (C1815).", (int)cap);
  int in = 0, out = 0, posts = 0;
  while (in < length) {
    int consumed, produced;
    int32_t prev = FPST_RUN_START;
    posts += fpst_pack_entries(entries + in, length - in, &consumed, buf + out, room, &produced, &prev);
    in += consumed;
    if (in < length && produced < room) memset(buf + out + produced, 0xFF, (size_t)(room - produced));
    out += in < length ? room : produced;
    room = FPST_AREA_SIZE;
  }
  T_POST_HEAD fresh;
  int rc = append_post_data(pg, msg, head, buf, out, &fresh);
  free(buf);
  if (rc < 0) return -1;
  if (fresh.w0 != head.w0 || fresh.w1 != head.w1) {
    if (in_segment0(fresh))
      return sy_msg(msg, "%s POST ERROR2-1: key %d ([%d.%d]=>[%d.%d], %d+%d).", w->ix->name, key, head.w0,
                    head.w1, fresh.w0, fresh.w1, kp.post_count, posts);
    kp.head = fresh;
  }
  kp.post_count += posts;
  kp.occurrences += posts;
  if (highest > kp.last_rowid) kp.last_rowid = highest;
  return fpst_set_key(w, msg, key, &kp);
}

int fpst_append_entries_locked(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entries,
                               int length) {
  if (fpst_posting_lock(w, msg, key) < 0) return -1;
  int rc = fpst_append_entries(w, msg, key, entries, length);
  fpst_posting_unlock(w);
  return rc;
}

// ---- merging one post into a full chain page --------------------------------

int fpst_merge_post_into_area(char* msg, const uint8_t* area, int length, int32_t rowid, uint8_t count_byte,
                              const uint8_t* loc, int loc_len, uint8_t* out, int limit, int* out_len,
                              int* existed) {
  int pos = 0, at = 0, rc;
  int32_t prev_in = FPST_RUN_START, prev_out = FPST_RUN_START;
  bool placed = false;
  T_AREA_POST p;
  *existed = 0;
  auto put = [&](int32_t r, uint8_t cb, const uint8_t* l, int ll) {
    uint8_t part[4];
    int32_t pv = prev_out;
    int n = fpst_put_rowid_part(part, r, &pv);
    if (at + n + 1 + ll > limit) return false;
    memcpy(out + at, part, (size_t)n);
    at += n;
    out[at++] = cb;
    memcpy(out + at, l, (size_t)ll);
    at += ll;
    prev_out = r;
    return true;
  };
  while ((rc = fpst_next_area_post(msg, FPST_TYPE_TEXT, area, length, &pos, &prev_in, &p)) == 0) {
    if (p.deleted) continue;
    if (!placed && p.rowid >= rowid) {
      if (!put(rowid, count_byte, loc, loc_len)) return 1;
      placed = true;
      if (p.rowid == rowid) {
        *existed = 1;
        continue;
      }
    }
    if (!put(p.rowid, area[p.offset + (area[p.offset] & FPST_FULL_BIT ? 4 : 2)], p.loc, p.loc_len)) return 1;
  }
  if (rc < 0) return -1;
  if (!placed && !put(rowid, count_byte, loc, loc_len)) return 1;
  *out_len = at;
  return 0;
}

struct T_LOC_PART {
  uint8_t count_byte;
  uint8_t loc[2 * FPST_MAX_LOCATIONS];
  int loc_len;
};

// Merges one post into the page covering its rowid: *merged 1 when placed,
// *existed 1 when it replaced a live post of the same rowid.
static int merge_post_at_rowid(const T_FPST_WRITER* w, char* msg, T_POST_HEAD head, int32_t rowid,
                               const T_LOC_PART& lp, int* merged, int* existed) {
  const T_FPST_PAGES* pg = &w->ix->pages;
  *merged = *existed = 0;
  // Only a full chain page of the ring takes a post in place: the tail and
  // a single record are rebuilt by the rewrite.
  T_CHAIN_SPOT spot;
  if (fpst_find_chain_page(pg, msg, head, rowid, &spot) < 0) return -1;
  if (spot.kind != 1 && spot.kind != 2) return 0;
  int32_t page = spot.addr.page_id;
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, page, 1, &f) < 0) return -1;
  uint8_t* rec = page_used_slot_count(f->page) > 0 ? page_record_ptr(f->page, 0) : nullptr;
  T_CHAIN_HEADER ch = {};
  if (rec) fpst_get_chain_header(rec, &ch);
  // A page whose posts go on in overflow records keeps them in order only
  // when the whole run is rebuilt.
  if (!rec || page_record_length(f->page, 0) != FPST_FULL_RECORD || ch.overflow_page != -1) {
    pg->unfix(pg->ctx, f);
    return 0;
  }
  uint8_t* area = page_record_ptr(f->page, 0) + FPST_CHAIN_HEADER;
  uint8_t out[FPST_AREA_SIZE];
  int len;
  int rc = fpst_merge_post_into_area(msg, area, FPST_AREA_SIZE, rowid, lp.count_byte, lp.loc, lp.loc_len, out,
                                     FPST_AREA_SIZE, &len, existed);
  if (rc == 0) {
    memset(out + len, 0xFF, (size_t)(FPST_AREA_SIZE - len));
    memcpy(area, out, FPST_AREA_SIZE);
    buf_set_dirty(f, 1);
    *merged = 1;
  } else if (rc == 1) {
    *existed = 0;
  }
  pg->unfix(pg->ctx, f);
  return rc < 0 ? -1 : 0;
}

// ---- adding one location set for many rowids -------------------------------

static int insert_rowids_by_rewrite(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entry,
                                    const int32_t* rowids, int n);
static int sorted_rowids(const T_FPST_WRITER* w, char* msg, const int32_t* rowids, int n, int32_t** out, int* m);

// Adds the rowids that no chain page took: appended when they all lie above
// the key's last rowid (a table filled in rowid order never rewrites its
// postings for each record), merged by a rewrite otherwise.
static int add_remaining(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entry, int elen,
                         const int32_t* rowids, int n) {
  int32_t* list;
  int m;
  if (sorted_rowids(w, msg, rowids, n, &list, &m) < 0) return -1;
  if (fpst_posting_lock(w, msg, key) < 0) {
    fpst_work_free(w, list);
    return -1;
  }
  T_KEY_POSTS kp;
  int rc = fpst_get_key(w, msg, key, &kp);
  bool append = rc == 0 && kp.head.w0 != -1 && m > 0 && list[0] > kp.last_rowid;
  uint8_t* run = nullptr;
  if (append) {
    run = (uint8_t*)fpst_work_alloc(w, (size_t)m * (size_t)elen, __LINE__);
    append = run != nullptr;
  }
  if (append) {
    for (int i = 0; i < m; i++) {
      memcpy(run + (size_t)i * (size_t)elen, entry, (size_t)elen);
      sy_put_le32(run + (size_t)i * (size_t)elen, (uint32_t)list[i] | 0x80000000u);
    }
    rc = fpst_append_entries(w, msg, key, run, m * elen);
  }
  fpst_posting_unlock(w);
  fpst_work_free(w, run);
  if (rc == 0 && !append) rc = insert_rowids_by_rewrite(w, msg, key, entry, list, m);
  fpst_work_free(w, list);
  return rc < 0 ? -1 : 0;
}

// Finds a keyword, without the index lock or under it held shared; a
// failing look-up without the lock is tried again after a short pause.
int fpst_find_keyword(const T_FPST_WRITER* w, char* msg, const char* text, int len, int locked, int32_t* key,
                      T_KEY_POSTS* kp) {
  if (locked && fpst_index_lock(w, msg, 0) < 0) return -1;
  int rc = -1;
  for (int attempt = 0; attempt <= (locked ? 0 : FPST_LOOKUP_RETRIES); attempt++) {
    if (attempt > 0) sy_sleep_ms(1);
    rc = w->words.find(w->words.ctx, msg, text, len, key);
    if (rc == 0) rc = fpst_get_key(w, msg, *key, kp);
    if (rc >= 0) break;
  }
  if (locked) fpst_index_unlock(w);
  return rc;
}

// Adds rowids list[from..n) to a key that has posts by merging them into
// its rewritten posting.
static int insert_rowids_by_rewrite(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entry,
                                    const int32_t* rowids, int n) {
  if (fpst_posting_lock(w, msg, key) < 0) return -1;
  T_KEY_POSTS kp;
  int rc = fpst_get_key(w, msg, key, &kp);
  T_POST_ARRAYS a;
  if (rc == 0) rc = fpst_post_arrays_alloc(w, msg, &a, kp.post_count + n, "C8194");
  if (rc < 0) {
    fpst_posting_unlock(w);
    return -1;
  }
  int records = 0, changed;
  if (kp.head.w0 != -1) rc = fpst_read_disk_post(w, msg, key, &kp, &a, &records);
  int old_n = a.n;
  int count, klass;
  post_entry_count_class(entry, &count, &klass);
  uint32_t h = 0;
  if (rc == 0) rc = fpst_locbuf_reserve(&a.locbuf, msg, count, &h);
  if (rc == 0) {
    // One location array serves every new post.
    fpst_decode_post(entry, nullptr, nullptr, nullptr, fpst_locbuf_item(&a.locbuf, h));
    fpst_sort_post_arrays_changed(a.rowids, a.counts, a.classes, a.handles, a.n, &changed);
    for (int i = 0; i < n; i++) {
      int32_t r = rowids[i];
      int lo = 0, hi = a.n;
      while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (a.rowids[mid] < r)
          lo = mid + 1;
        else
          hi = mid;
      }
      if (lo < a.n && a.rowids[lo] == r) {
        write_log_line_tagged(4, "Warning: field %s key %d rowid %d (%d/%d) already exists at %d/%d.\n", w->ix->name,
                              key, r, i, n, lo, a.n);
      } else {
        int move = a.n - lo;
        memmove(a.rowids + lo + 1, a.rowids + lo, (size_t)move * 4);
        memmove(a.counts + lo + 1, a.counts + lo, (size_t)move);
        memmove(a.classes + lo + 1, a.classes + lo, (size_t)move);
        memmove(a.handles + lo + 1, a.handles + lo, (size_t)move * 4);
        a.n++;
      }
      a.rowids[lo] = r;
      a.counts[lo] = (uint8_t)count;
      a.classes[lo] = (uint8_t)klass;
      a.handles[lo] = h;
    }
    rc = fpst_rewrite_key_posts(w, msg, key, kp.head, old_n, kp.occurrences - (kp.post_count - old_n), &a);
  }
  fpst_post_arrays_free(w, &a);
  fpst_posting_unlock(w);
  return rc < 0 ? -1 : 0;
}

// The rowids ascending and each once, checked for range.
static int sorted_rowids(const T_FPST_WRITER* w, char* msg, const int32_t* rowids, int n, int32_t** out, int* m) {
  int32_t* v = (int32_t*)fpst_work_alloc(w, (size_t)(n > 0 ? n : 1) * 4, __LINE__);
  if (!v) return sy_msg(msg, "insufficient working memory (C9128).");
  for (int i = 0; i < n; i++) {
    if (check_rowid(msg, rowids[i]) < 0) {
      fpst_work_free(w, v);
      return -1;
    }
    v[i] = rowids[i];
  }
  // Insertion sort: lists are short and mostly in order already.
  for (int i = 1; i < n; i++) {
    int32_t r = v[i];
    int j = i;
    for (; j > 0 && v[j - 1] > r; j--) v[j] = v[j - 1];
    v[j] = r;
  }
  int k = 0;
  for (int i = 0; i < n; i++)
    if (k == 0 || v[k - 1] != v[i]) v[k++] = v[i];
  *out = v;
  *m = k;
  return 0;
}

int fpst_build_key_posts(const T_FPST_WRITER* w, char* msg, const char* text, int len, int32_t key, int count,
                         int klass, const uint16_t* locations, const int32_t* rowids, int n, int32_t* out_key) {
  uint8_t entry[FPST_ENTRY_MAX];
  int elen;
  if (count > FPST_MAX_LOCATIONS) count = FPST_MAX_LOCATIONS;
  if (fpst_encode_post(msg, n > 0 ? rowids[0] : 0, count, klass, locations, entry, &elen) < 0) return -1;
  int32_t* list = nullptr;
  int m = 0;
  if (sorted_rowids(w, msg, rowids, n, &list, &m) < 0) return -1;
  int rc = 0;
  bool index_held = false;
  if (key == -1) {
    rc = fpst_index_lock(w, msg, 1);
    index_held = rc == 0;
    T_KEY_POSTS none = {{-1, 0}, 0, 0, -1};
    if (rc == 0) rc = w->words.create(w->words.ctx, msg, text, len, &none, &key);
  }
  if (rc >= 0) rc = fpst_posting_lock(w, msg, key);
  if (rc >= 0) {
    T_KEY_POSTS kp;
    rc = fpst_get_key(w, msg, key, &kp);
    if (rc == 0 && kp.head.w0 != -1) {
      // Another writer gave the key posts meanwhile: merge into them.
      fpst_posting_unlock(w);
      if (index_held) fpst_index_unlock(w);
      index_held = false;
      rc = m > 0 ? insert_rowids_by_rewrite(w, msg, key, entry, list, m) : 0;
      fpst_work_free(w, list);
      if (rc == 0) *out_key = key;
      return rc < 0 ? -1 : 0;
    }
    if (rc == 0 && m == 1) {
      sy_put_le32(entry, (uint32_t)list[0] | 0x80000000u);
      if (elen <= FPST_INLINE_BYTES) {
        kp.head = inline_head(entry);
        kp.post_count = kp.occurrences = 1;
        kp.last_rowid = list[0];
        rc = fpst_set_key(w, msg, key, &kp);
      } else {
        T_POST_HEAD h;
        rc = fpst_store_single_post(w, msg, key, entry, elen, &h);
        if (rc == 0) rc = fpst_get_key(w, msg, key, &kp);
        if (rc == 0) {
          kp.post_count = kp.occurrences = 1;
          kp.last_rowid = list[0];
          rc = fpst_set_key(w, msg, key, &kp);
        }
      }
    } else if (rc == 0 && m > 1) {
      T_POST_ARRAYS a;
      rc = fpst_post_arrays_alloc(w, msg, &a, m, "C9128");
      if (rc == 0) {
        uint32_t h = 0;
        rc = fpst_locbuf_reserve(&a.locbuf, msg, entry[4] & 15, &h);
        if (rc == 0) {
          fpst_decode_post(entry, nullptr, nullptr, nullptr, fpst_locbuf_item(&a.locbuf, h));
          for (int i = 0; i < m; i++) {
            a.rowids[i] = list[i];
            a.counts[i] = (uint8_t)(entry[4] & 15);
            a.classes[i] = (uint8_t)(klass & 7);
            a.handles[i] = h;
          }
          a.n = m;
          rc = fpst_rewrite_key_posts(w, msg, key, kp.head, 0, kp.occurrences, &a);
        }
        fpst_post_arrays_free(w, &a);
      }
    }
    fpst_posting_unlock(w);
  }
  if (index_held) fpst_index_unlock(w);
  fpst_work_free(w, list);
  if (rc < 0) return -1;
  *out_key = key;
  return 0;
}

int fpst_add_post_locations(const T_FPST_WRITER* w, char* msg, const char* text, int len, int count, int klass,
                            const uint16_t* locations, const int32_t* rowids, int n) {
  if (abort_poll(w, msg) < 0) return -1;
  if (count > FPST_MAX_LOCATIONS) count = FPST_MAX_LOCATIONS;
  uint8_t entry[FPST_ENTRY_MAX];
  int elen;
  if (fpst_encode_post(msg, 0, count, klass, locations, entry, &elen) < 0) return -1;
  for (int i = 0; i < n; i++)
    if (check_rowid(msg, rowids[i]) < 0) return -1;
  if (n <= 0) return 0;
  int32_t key;
  T_KEY_POSTS kp;
  int rc = fpst_find_keyword(w, msg, text, len, 1, &key, &kp);
  if (rc < 0) return -1;
  if (rc == 1 || kp.head.w0 == -1)
    return fpst_build_key_posts(w, msg, text, len, rc == 1 ? -1 : key, count, klass, locations, rowids, n, &key);
  int done = 0;
  // Without QUICK_UPDATE, rowids that fall into a full chain page are merged
  // there one by one; the rest, and every rowid of a key held in one
  // record, go through a rewrite of the key's posts.
  if (!w->ix->quick_update && kp.head.w0 >= 0) {
    T_LOC_PART lp;
    lp.count_byte = entry[4];
    lp.loc_len = elen - 5;
    memcpy(lp.loc, entry + 5, (size_t)lp.loc_len);
    if (fpst_posting_lock(w, msg, key) < 0) return -1;
    for (; done < n; done++) {
      int merged, existed;
      if (fpst_get_key(w, msg, key, &kp) < 0) break;
      if (kp.head.w0 < 0 || merge_post_at_rowid(w, msg, kp.head, rowids[done], lp, &merged, &existed) < 0 ||
          !merged)
        break;
      if (!existed) {
        kp.post_count++;
        kp.occurrences++;
        if (rowids[done] > kp.last_rowid) kp.last_rowid = rowids[done];
        if (fpst_set_key(w, msg, key, &kp) < 0) break;
      }
    }
    fpst_posting_unlock(w);
  }
  if (done == n) return 0;
  return add_remaining(w, msg, key, entry, elen, rowids + done, n - done);
}

// ---- adding one post -------------------------------------------------------

int fpst_insert_post(const T_FPST_WRITER* w, char* msg, const char* text, int len, int count, int klass,
                     const uint16_t* locations, int32_t rowid) {
  if (abort_poll(w, msg) < 0) return -1;
  if (count > FPST_MAX_LOCATIONS) count = FPST_MAX_LOCATIONS;
  if (check_rowid(msg, rowid) < 0) return -1;
  if (!w->cache && w->rowid_field)
    return fpst_add_post_locations(w, msg, text, len, count, klass, locations, &rowid, 1);
  uint8_t entry[FPST_ENTRY_MAX];
  int elen;
  if (fpst_encode_post(msg, rowid, count, klass, locations, entry, &elen) < 0) return -1;
  int32_t key;
  T_KEY_POSTS kp;
  int rc = fpst_find_keyword(w, msg, text, len, w->exclusive_lookup, &key, &kp);
  if (rc < 0) return -1;
  if (rc == 1 || kp.head.w0 == -1) {
    bool index_held = false;
    if (rc == 1) {
      // A new key is created with its first post in one step, under the
      // index lock, so no reader sees it without its post.
      if (fpst_index_lock(w, msg, 1) < 0) return -1;
      index_held = true;
      T_KEY_POSTS first = {{-1, 0}, 0, 0, -1};
      if (elen <= FPST_INLINE_BYTES) first = {inline_head(entry), 1, 1, rowid};
      rc = w->words.create(w->words.ctx, msg, text, len, &first, &key);
      if (rc < 0) {
        fpst_index_unlock(w);
        return -1;
      }
      if (rc == 0 && elen <= FPST_INLINE_BYTES) {
        fpst_index_unlock(w);
        return 0;
      }
    }
    if (fpst_posting_lock(w, msg, key) < 0) {
      if (index_held) fpst_index_unlock(w);
      return -1;
    }
    rc = fpst_get_key(w, msg, key, &kp);
    bool stored = false;
    if (rc == 0 && kp.head.w0 == -1) {
      if (elen <= FPST_INLINE_BYTES) {
        kp.head = inline_head(entry);
      } else {
        rc = fpst_store_single_post(w, msg, key, entry, elen, &kp.head);
      }
      if (rc == 0) {
        kp.post_count = 1;
        kp.occurrences = 1;
        kp.last_rowid = rowid;
        rc = fpst_set_key(w, msg, key, &kp);
        stored = true;
      }
    }
    fpst_posting_unlock(w);
    if (index_held) fpst_index_unlock(w);
    if (rc < 0) return -1;
    if (stored) return 0;
  }
  if (entry[4] % 16 < fpst_min_locations(w->max_post_size, kp.occurrences)) {
    // A post that adds little to a very frequent key is only counted.
    if (fpst_posting_lock(w, msg, key) < 0) return -1;
    rc = fpst_get_key(w, msg, key, &kp);
    if (rc == 0) {
      kp.occurrences++;
      rc = fpst_set_key(w, msg, key, &kp);
    }
    fpst_posting_unlock(w);
    return rc;
  }
  if (w->cache && w->cache_offer) {
    rc = w->cache_offer(w->cache, msg, key, entry, elen);
    if (rc == 0) return 0;
    if (rc < -1) return -1;
  }
  return fpst_append_entries_locked(w, msg, key, entry, elen);
}
