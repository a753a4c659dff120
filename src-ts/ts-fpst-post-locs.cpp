// One location set for many rowids, without QUICK_UPDATE: rowids that fall
// into a full chain page are merged there post by post, the others go
// through a rewrite of the key's posts (or are appended when they all lie
// above the key's last rowid); see ts-fpst-post.h.
#include <string.h>

#include "src-ts/ts-fpst-area-step.h"
#include "src-ts/ts-fpst-post-util.h"
#include "src-ts/ts-fpst-post.h"
#include "src-ts/ts-fpst-rewrite.h"
#include "src-ts/ts-log.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

int fpst_merge_post_into_area(char* msg, const uint8_t* area, int length, int32_t rowid, uint8_t count_byte,
                              const uint8_t* loc, int loc_len, uint8_t* out, int limit, int* out_len,
                              int* existed) {
  int at = 0, rc;
  int32_t prev_out = FPST_RUN_START;
  bool placed = false;
  *existed = 0;
  // A live post whose rowid part comes out as it stands (a delta from the
  // post written before it, or a full form that no delta could replace)
  // is copied with its neighbours in one run of the area's bytes: span is
  // where the run starts, -1 while there is none.
  int span = -1;
  auto flush = [&](int upto) {
    if (span < 0) return true;
    const int n = upto - span;
    if (at + n > limit) return false;
    memcpy(out + at, area + span, (size_t)n);
    at += n;
    span = -1;
    return true;
  };
  auto put_rowid = [&](int32_t r) {
    uint8_t part[4];
    int32_t pv = prev_out;
    const int n = fpst_put_rowid_part(part, r, &pv);
    if (at + n > limit) return false;
    memcpy(out + at, part, (size_t)n);
    at += n;
    prev_out = r;
    return true;
  };
  auto put_new = [&]() {
    if (!put_rowid(rowid) || at + 1 + loc_len > limit) return false;
    out[at++] = count_byte;
    memcpy(out + at, loc, (size_t)loc_len);
    at += loc_len;
    return true;
  };
  int ended = 0;  // the end of the last post looked at
  // Every merge steps over the whole page: the inline steps, with the end
  // rule and the corruption message of fpst_next_area_post.
  using namespace fpst_step;
  const int safe = safe_end(length);
  AreaSpot s = {0, FPST_RUN_START};
  PostBytes pb = {};
  for (;;) {
    const int32_t before = s.rowid;
    if (unchecked_next(area, safe, s)) {
      step_unchecked(area, &s, &pb);
    } else {
      const Checked c = step_checked(msg, area, length, s);
      rc = c.st;
      if (rc != 0) break;
      s = c.s;
      pb = c.p;
    }
    const int offset = pb.offset;
    const int32_t post_rowid = s.rowid;
    const bool deleted = (pb.b0 & FPST_DELETED_BIT) != 0;
    if (deleted || (!placed && post_rowid >= rowid)) {
      if (!flush(offset)) return 1;
    }
    ended = s.at;
    if (deleted) continue;
    if (!placed && post_rowid >= rowid) {
      if (!put_new()) return 1;
      placed = true;
      if (post_rowid == rowid) {
        *existed = 1;
        continue;
      }
    }
    const bool delta_form = !(pb.b0 & FPST_FULL_BIT);
    const int64_t delta = (int64_t)post_rowid - prev_out;
    const bool as_stands = delta_form ? before == prev_out : delta < 0 || delta > FPST_DELTA_MAX;
    if (as_stands) {
      if (span < 0) span = offset;
      prev_out = post_rowid;
      continue;
    }
    // A new rowid part; the count byte and the deltas join the next run.
    if (!flush(offset) || !put_rowid(post_rowid)) return 1;
    span = offset + (delta_form ? 2 : 4);
  }
  if (rc < 0) return -1;
  if (!flush(ended)) return 1;
  if (!placed && !put_new()) return 1;
  *out_len = at;
  return 0;
}

int fpst_merge_post_into_page(const T_FPST_PAGES* pg, char* msg, int32_t page, int32_t rowid, const uint8_t* part,
                              int part_len, int* merged, int* existed) {
  *merged = *existed = 0;
  if (part_len < 1) return sy_msg(msg, "location part of %d bytes.", part_len);
  C_BUFFER* f;
  if (pg->fix(pg->ctx, msg, page, 1, &f) < 0) return -1;
  uint8_t* rec = rpage_used_slot_count(f->page) > 0 ? page_record_ptr(f->page, 0) : nullptr;
  T_CHAIN_HEADER ch = {};
  if (rec) fpst_get_chain_header(rec, &ch);
  // A page whose posts go on in overflow records keeps them in order only
  // when the whole run is rebuilt.
  if (!rec || page_record_length(f->page, 0) != FPST_FULL_RECORD ||
      !page_record_flags(f->page, 0, FPST_CHAIN_FLAG) || ch.overflow_page != -1) {
    pg->unfix(pg->ctx, f);
    return 0;
  }
  uint8_t* area = rec + FPST_CHAIN_HEADER;
  uint8_t out[FPST_AREA_SIZE];
  int len, had = 0;
  int rc = fpst_merge_post_into_area(msg, area, FPST_AREA_SIZE, rowid, part[0], part + 1, part_len - 1, out,
                                     FPST_AREA_SIZE, &len, &had);
  if (rc == 0) {
    memset(out + len, 0xFF, (size_t)(FPST_AREA_SIZE - len));
    memcpy(area, out, FPST_AREA_SIZE);
    buf_set_dirty(f, 1);
    *merged = 1;
    *existed = had;
  }
  pg->unfix(pg->ctx, f);
  return rc < 0 ? -1 : 0;
}

int fpst_merge_post_at_rowid(const T_FPST_WRITER* w, char* msg, int32_t key, int32_t rowid, const uint8_t* part,
                             int part_len, int* merged) {
  const T_FPST_PAGES* pg = &w->ix->pages;
  *merged = 0;
  T_KEY_POSTS kp;
  if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
  if (kp.head.w0 == -1) return -1;
  // Only a full chain page of the ring takes a post in place: the tail and
  // a single record are rebuilt by the rewrite.
  if (kp.head.w0 < 0) return 0;
  T_CHAIN_SPOT spot;
  if (fpst_find_chain_page(pg, msg, kp.head, rowid, &spot) < 0) return -1;
  if (spot.kind != 1 && spot.kind != 2) return 0;
  int existed = 0;
  if (fpst_merge_post_into_page(pg, msg, spot.addr.page_id, rowid, part, part_len, merged, &existed) < 0) return -1;
  if (!*merged || existed) return 0;
  kp.post_count++;
  kp.occurrences++;
  if (rowid > kp.last_rowid) kp.last_rowid = rowid;
  return fpst_set_key(w, msg, key, &kp);
}

void fpst_sort_post_arrays(int32_t* rowids, uint8_t* counts, uint8_t* classes, uint32_t* handles, int n) {
  int changed;
  fpst_sort_post_arrays_changed(rowids, counts, classes, handles, n, &changed);
}

int fpst_post_arrays_put(T_POST_ARRAYS* a, int32_t rowid, int count, int klass, uint32_t handle, int* at) {
  int lo = 0, hi = a->n;
  while (lo < hi) {
    int mid = (lo + hi) / 2;
    if (a->rowids[mid] < rowid)
      lo = mid + 1;
    else
      hi = mid;
  }
  int existed = lo < a->n && a->rowids[lo] == rowid;
  if (!existed) {
    int move = a->n - lo;
    memmove(a->rowids + lo + 1, a->rowids + lo, (size_t)move * sizeof *a->rowids);
    memmove(a->counts + lo + 1, a->counts + lo, (size_t)move);
    memmove(a->classes + lo + 1, a->classes + lo, (size_t)move);
    memmove(a->handles + lo + 1, a->handles + lo, (size_t)move * sizeof *a->handles);
    a->n++;
  }
  a->rowids[lo] = rowid;
  a->counts[lo] = (uint8_t)count;
  a->classes[lo] = (uint8_t)klass;
  a->handles[lo] = handle;
  if (at) *at = lo;
  return existed;
}

void fpst_merge_rowids(const char* index_name, int32_t key, T_POST_ARRAYS* a, const int32_t* rowids, int n,
                       int count, int klass, uint32_t handle, int replacing) {
  for (int i = 0; i < n; i++) {
    int at;
    if (fpst_post_arrays_put(a, rowids[i], count, klass, handle, &at) && !replacing)
      write_log_line_tagged(4, "Warning: field %s key %d rowid %d (%d/%d) already exists at %d/%d.\n", index_name,
                            key, rowids[i], i, n, at, a->n);
  }
}

int fpst_insert_rowids_by_arrays(const T_FPST_WRITER* w, char* msg, int32_t key, const T_KEY_POSTS* kp_in,
                                 const uint8_t* entry, const int32_t* rowids, int n) {
  T_KEY_POSTS kp = *kp_in;
  T_POST_ARRAYS a;
  if (fpst_post_arrays_alloc(w, msg, &a, kp.post_count + n, "C8194") < 0) return -1;
  int rc = 0, records = 0;
  if (kp.head.w0 != -1) rc = fpst_read_disk_post(w, msg, key, &kp, &a, &records);
  int old_n = a.n;
  int count, klass;
  post_entry_count_class(entry, &count, &klass);
  uint32_t h = 0;
  // One location part serves every new post.
  if (rc == 0) rc = fpst_post_arrays_keep_part(&a, msg, entry + 5, post_entry_length(entry) - 5, &h);
  if (rc == 0) {
    fpst_sort_post_arrays(a.rowids, a.counts, a.classes, a.handles, a.n);
    fpst_merge_rowids(w->ix->name, key, &a, rowids, n, count, klass, h, w->replacing);
    rc = fpst_rewrite_key_posts(w, msg, key, kp.head, old_n, kp.occurrences - (kp.post_count - old_n), &a);
  }
  fpst_post_arrays_free(w, &a);
  return rc < 0 ? -1 : 0;
}

int fpst_insert_rowids_by_rewrite(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entry,
                                  const int32_t* rowids, int n) {
  if (fpst_posting_lock(w, msg, key) < 0) return -1;
  T_KEY_POSTS kp;
  int rc = fpst_get_key(w, msg, key, &kp);
  // The walk that copies the old posts in runs serves the usual posting;
  // the arrays take every other.
  if (rc == 0) rc = fpst_insert_rowids_by_runs(w, msg, key, &kp, entry, rowids, n);
  if (rc == 1) rc = fpst_insert_rowids_by_arrays(w, msg, key, &kp, entry, rowids, n);
  fpst_posting_unlock(w);
  return rc < 0 ? -1 : 0;
}

// Adds the rowids that no chain page took: appended when they all lie above
// the key's last rowid (a table filled in rowid order never rewrites its
// postings for each record), merged by a rewrite otherwise.
static int add_remaining(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entry, int elen,
                         const int32_t* rowids, int n) {
  int32_t* list;
  int m;
  if (fpst_sorted_rowids(w, msg, rowids, n, &list, &m) < 0) return -1;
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
  if (rc == 0 && !append) rc = fpst_insert_rowids_by_rewrite(w, msg, key, entry, list, m);
  fpst_work_free(w, list);
  return rc < 0 ? -1 : 0;
}

int fpst_add_locations_by_page(const T_FPST_WRITER* w, char* msg, const char* text, int len, int count, int klass,
                               const uint16_t* locations, const int32_t* rowids, int n) {
  if (count > FPST_MAX_LOCATIONS) count = FPST_MAX_LOCATIONS;
  uint8_t entry[FPST_ENTRY_MAX];
  int elen;
  if (fpst_encode_post(msg, 0, count, klass, locations, entry, &elen) < 0) return -1;
  for (int i = 0; i < n; i++)
    if (fpst_check_rowid(msg, rowids[i]) < 0) return -1;
  if (n <= 0) return 0;
  int32_t key;
  T_KEY_POSTS kp;
  int rc = fpst_find_keyword(w, msg, text, len, 1, &key, &kp);
  if (rc < 0) return -1;
  if (rc == 1 || kp.head.w0 == -1)
    return fpst_build_key_posts(w, msg, text, len, rc == 1 ? -1 : key, count, klass, locations, rowids, n, &key);
  int done = 0;
  // Rowids that fall into a full chain page are merged there one by one;
  // the rest, and every rowid of a key held in one record, go through a
  // rewrite of the key's posts.
  if (kp.head.w0 >= 0) {
    if (fpst_posting_lock(w, msg, key) < 0) return -1;
    for (; done < n; done++) {
      int merged;
      // A failed attempt is not reported here: that rowid goes to the
      // rewrite with the rest, which meets the same fault if it lasts.
      if (fpst_merge_post_at_rowid(w, msg, key, rowids[done], entry + 4, elen - 4, &merged) < 0 || !merged) break;
    }
    fpst_posting_unlock(w);
  }
  if (done == n) return 0;
  return add_remaining(w, msg, key, entry, elen, rowids + done, n - done);
}
