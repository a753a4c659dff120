// Merging sorted posts into a key's list group by group, and adding posts
// at its end; see ts-fpst-merge.h.
//
// A record's posts are copied out before they are merged, every data area
// behind its length:
//
//   0   4   length of the first area (host order, in memory only)
//   4   n   the area: the whole single record, or a chain record's bytes
//           after its 16-byte header
//   ...     the same for each overflow record that follows in OVERFLOW
#include <limits.h>
#include <string.h>

#include "src-ts/ts-fpst-merge.h"
#include "src-ts/ts-fpst-post-util.h"
#include "sys/sy-msg.h"

// No list of a real index has this many overflow records behind one page;
// a longer walk means an OVERFLOW link that loops.
#define MERGE_OVERFLOW_LIMIT 4096

namespace {

int key_text_post(const T_FPST_WRITER* w) { return w->ix->post_type == FPST_TYPE_TEXT; }

// Makes an inline head a single record holding its one post: a post entry
// of its own length for post type 0, a 4-byte rowid post otherwise.
int inline_to_single(const T_FPST_WRITER* w, char* msg, int32_t key, T_KEY_POSTS* kp) {
  if (key_text_post(w)) {
    uint8_t e[FPST_INLINE_BYTES];
    fpst_head_entry(kp->head, e);
    return fpst_store_single_post(w, msg, key, e, post_entry_length(e), &kp->head) < 0 ? -1 : 0;
  }
  return fpst_inline_to_record(w->ix, msg, key, kp->head, 4, &kp->head) < 0 ? -1 : 0;
}

// One record's data area in a fixed page, with its header when it is a
// chain record: "page %d slot range error %d/%d." and the like.
int record_area(char* msg, uint8_t* page, int32_t page_id, int slot, int chain, const uint8_t** area, int* len,
                T_CHAIN_HEADER* h) {
  // Every output is set on every path, so that no caller reads stale values.
  *area = nullptr;
  *len = 0;
  *h = {-1, -1, -1, -1};
  int used = rpage_used_slot_count(page);
  if (slot < 0 || slot >= used) return sy_msg(msg, "page %d slot range error %d/%d.", page_id, slot, used);
  uint8_t* rec = page_record_ptr(page, slot);
  int rlen = page_record_length(page, slot);
  int is_chain = page_record_flags(page, slot, FPST_CHAIN_FLAG) != 0;
  int hlen = chain ? FPST_CHAIN_HEADER : 0;
  if (!rec || is_chain != chain || rlen < hlen || rlen - hlen > FPST_AREA_SIZE)
    return sy_msg(msg, "post record %d.%d corrupt (length %d).", page_id, slot, rlen);
  *area = rec + hlen;
  *len = rlen - hlen;
  if (chain) fpst_get_chain_header(rec, h);
  return 0;
}

// Copies the areas of a record and (chain records) its overflow records
// into *buf (see the picture above); *next gets the first record's NEXT.
int copy_areas(const T_FPST_WRITER* w, char* msg, T_RECORD_ADDR a, int kind, uint8_t** buf, int* total,
               int32_t* next) {
  const T_FPST_PAGES* pg = &w->ix->pages;
  int chain = kind != 0;
  *buf = nullptr;
  *total = 0;
  *next = -1;
  uint8_t* out = nullptr;
  for (int pass = 0; pass < 2; pass++) {
    T_RECORD_ADDR at = a;
    int bytes = 0;
    for (int n = 0; at.page_id != -1; n++) {
      if (n > MERGE_OVERFLOW_LIMIT) {
        fpst_work_free(w, out);
        return sy_msg(msg, "post chain of page %d loops.", a.page_id);
      }
      C_BUFFER* f;
      if (pg->fix(pg->ctx, msg, at.page_id, 0, &f) < 0) {
        fpst_work_free(w, out);
        return -1;
      }
      const uint8_t* area;
      int len;
      T_CHAIN_HEADER h;
      int rc = record_area(msg, f->page, at.page_id, at.slot, chain, &area, &len, &h);
      if (rc == 0 && out) {
        if (bytes + 4 + len > *total) {
          rc = sy_msg(msg, "post record %d.%d changed.", at.page_id, at.slot);
        } else {
          memcpy(out + bytes, &len, 4);
          memcpy(out + bytes + 4, area, (size_t)len);
        }
      }
      pg->unfix(pg->ctx, f);
      if (rc < 0) {
        fpst_work_free(w, out);
        return -1;
      }
      if (n == 0) *next = h.next;
      bytes += 4 + len;
      at = chain ? T_RECORD_ADDR{h.overflow_page, h.overflow_slot} : T_RECORD_ADDR{-1, -1};
    }
    if (pass == 0) {
      out = (uint8_t*)fpst_work_alloc(w, (size_t)bytes, __LINE__);
      if (!out) return sy_msg(msg, "insufficient working memory %d (C1814).", bytes);
      *total = bytes;
    }
  }
  *buf = out;
  return 0;
}

// The live posts of the copied areas into the arrays from index at on.
int unpack_areas(const T_FPST_WRITER* w, char* msg, const uint8_t* buf, int total, T_MERGE_ARRAYS* a, int at,
                 int* stored) {
  int n = 0;
  for (int off = 0; off + 4 <= total;) {
    int len;
    memcpy(&len, buf + off, 4);
    const uint8_t* area = buf + off + 4;
    int room = a->capacity - at - n, got = 0;
    if (fpst_unpack_posts(msg, a->locs != nullptr, area, len, a->rowids + at + n, a->locs ? a->locs + at + n : nullptr,
                          a->lens ? a->lens + at + n : nullptr, room, &got) < 0)
      return -1;
    // The arrays hold more posts than the areas' bytes can: a full count
    // means posts were left out.
    if (got >= room) return sy_msg(msg, "%s post data corrupt at offset %d.", w->ix->name, off);
    n += got;
    off += 4 + len;
  }
  *stored = n;
  return 0;
}

// Deletes a record and the overflow records behind it.
int delete_with_overflow(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, int chain) {
  for (int n = 0; a.page_id != -1; n++) {
    if (n > MERGE_OVERFLOW_LIMIT) return sy_msg(msg, "post chain of page %d loops.", a.page_id);
    T_CHAIN_HEADER h = {-1, -1, -1, -1};
    if (chain) {
      C_BUFFER* f;
      if (pg->fix(pg->ctx, msg, a.page_id, 0, &f) < 0) return -1;
      const uint8_t* area;
      int len;
      int rc = record_area(msg, f->page, a.page_id, a.slot, 1, &area, &len, &h);
      pg->unfix(pg->ctx, f);
      if (rc < 0) return -1;
    }
    if (fpst_delete_record(pg, msg, a) < 0) return -1;
    a = {h.overflow_page, h.overflow_slot};
  }
  return 0;
}

int set_merged(const T_FPST_WRITER* w, char* msg, int32_t key, T_POST_HEAD head, int added, int32_t top) {
  T_KEY_POSTS kp;
  if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
  kp.head = head;
  kp.post_count += added;
  kp.occurrences += added;
  if (kp.post_count < 0) kp.post_count = 0;
  if (kp.occurrences < 0) kp.occurrences = 0;
  if (top > kp.last_rowid) kp.last_rowid = top;
  return fpst_set_key(w, msg, key, &kp);
}

// Posts at the end of a list whose last rowid lies below all of them.
int add_at_end(const T_FPST_WRITER* w, char* msg, int32_t key, T_KEY_POSTS kp, const int32_t* rowids,
               const uint8_t* const* locs, const int* lens, int count) {
  int done = 0;
  if (kp.head.w0 == -1) {
    if (fpst_store_first_posts(w, msg, rowids, locs, lens, count, &kp.head, &done) < 0) return -1;
    kp.post_count += done;
    kp.occurrences += done;
    kp.last_rowid = rowids[done - 1];
    if (fpst_set_key(w, msg, key, &kp) < 0) return -1;
    if (done == count) return 0;
  } else if (kp.head.w0 < 0) {
    if (inline_to_single(w, msg, key, &kp) < 0) return -1;
  }
  T_POST_HEAD fresh;
  if (fpst_append_packed_posts(w, msg, kp.head, rowids + done, locs ? locs + done : nullptr,
                               lens ? lens + done : nullptr, count - done, &fresh) < 0)
    return -1;
  return set_merged(w, msg, key, fresh, count - done, rowids[count - 1]);
}

int check_order(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int count) {
  for (int i = 0; i < count; i++) {
    if (rowids[i] < 0 || rowids[i] > FPST_ROWID_MASK) return sy_msg(msg, "rowid %d out of range.", rowids[i]);
    if (i > 0 && rowids[i] <= rowids[i - 1])
      return sy_msg(msg, "%s key %d: rowids out of order at %d (%d after %d).", w->ix->name, key, i, rowids[i],
                    rowids[i - 1]);
  }
  return 0;
}

// The merge of the locked form; the caller holds the posting lock.
int merge_groups(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, const uint8_t* const* locs,
                 const int* lens, int count) {
  for (int i = 0; i < count;) {
    T_KEY_POSTS kp;
    if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
    if (kp.head.w0 == -1)
      return add_at_end(w, msg, key, kp, rowids + i, locs ? locs + i : nullptr, lens ? lens + i : nullptr,
                        count - i);
    if (kp.head.w0 < 0 && inline_to_single(w, msg, key, &kp) < 0) return -1;
    T_CHAIN_SPOT spot;
    if (fpst_find_chain_page(&w->ix->pages, msg, kp.head, rowids[i], &spot) < 0) return -1;
    int j = i + 1;
    while (j < count && rowids[j] <= spot.upper) j++;
    int net;
    if (fpst_merge_into_chain_page(w, msg, key, spot.addr.page_id, spot.addr.slot, spot.kind, rowids + i,
                                   locs ? locs + i : nullptr, lens ? lens + i : nullptr, j - i, &net) < 0)
      return -1;
    i = j;
  }
  return 0;
}

}  // namespace

int fpst_add_posts_to_key(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids,
                          const uint8_t* const* locs, const int* lens, int count) {
  if (count <= 0) return 0;
  if (check_order(w, msg, key, rowids, count) < 0) return -1;
  T_KEY_POSTS kp;
  if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
  // Appending is sound only above every rowid the list may hold.
  if (kp.head.w0 != -1 && rowids[0] <= kp.last_rowid) return merge_groups(w, msg, key, rowids, locs, lens, count);
  return add_at_end(w, msg, key, kp, rowids, locs, lens, count);
}

int fpst_merge_posts_locked(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids,
                            const uint8_t* const* locs, const int* lens, int count) {
  if (count <= 0) return 0;
  if (check_order(w, msg, key, rowids, count) < 0) return -1;
  if (fpst_posting_lock(w, msg, key) < 0) return -1;
  int rc = merge_groups(w, msg, key, rowids, locs, lens, count);
  fpst_posting_unlock(w);
  return rc < 0 ? -1 : 0;
}

int fpst_merge_into_chain_page(const T_FPST_WRITER* w, char* msg, int32_t key, int32_t page, int16_t slot,
                               int kind, const int32_t* rowids, const uint8_t* const* locs, const int* lens,
                               int count, int* net) {
  const T_FPST_PAGES* pg = &w->ix->pages;
  *net = 0;
  if (kind < 0 || kind > 3) return sy_msg(msg, "no such chain type %d.", kind);
  if (count <= 0) return 0;
  int with = key_text_post(w);
  if (with && (!locs || !lens)) return sy_msg(msg, "%s key %d: posts without locations.", w->ix->name, key);
  uint8_t* buf;
  int total;
  int32_t next;
  T_RECORD_ADDR addr = {page, slot};
  if (copy_areas(w, msg, addr, kind, &buf, &total, &next) < 0) return -1;
  // Sized for the smallest post a data area can hold, so that no stored
  // post is left out of the merge.
  int min_post = with ? FPST_MERGE_MIN_TEXT_POST : fpst_min_post_size(w->ix->post_type);
  int64_t cap = (int64_t)total / min_post + 1 + count;
  T_MERGE_ARRAYS a;
  if (cap > INT_MAX / 8 || fpst_alloc_post_arrays(w, msg, with, (int)cap, &a) < 0) {
    fpst_work_free(w, buf);
    if (cap > INT_MAX / 8) return sy_msg(msg, "insufficient working memory %d,%d (C1812).", with, INT_MAX);
    return -1;
  }
  int stored = 0;
  int rc = unpack_areas(w, msg, buf, total, &a, count, &stored);
  int merged = 0;
  if (rc == 0) merged = fpst_merge_sorted_posts(&a, count, stored, rowids, with ? locs : nullptr, lens, count);
  int32_t top = merged > 0 ? a.rowids[merged - 1] : -1;
  if (rc == 0 && (kind == 0 || kind == 3)) {
    // The merged posts are written where the record's posts belong, after
    // what comes before it (nothing, or the last full page); the key moves
    // to them before the old record goes, so a failure on the way loses
    // no post.
    T_POST_HEAD fresh = {-1, 0};
    int done = 0;
    if (kind == 0) {
      rc = fpst_store_first_posts(w, msg, a.rowids, a.locs, a.lens, merged, &fresh, &done);
    } else if (next < 0) {
      rc = sy_msg(msg, "post record %d.%d corrupt (length %d).", page, slot, total);
    } else {
      fresh = {next, 0};
    }
    if (rc == 0 && done < merged)
      rc = fpst_append_packed_posts(w, msg, fresh, a.rowids + done, a.locs ? a.locs + done : nullptr,
                                    a.lens ? a.lens + done : nullptr, merged - done, &fresh);
    if (rc == 0) rc = set_merged(w, msg, key, fresh, merged - stored, top);
    if (rc == 0) rc = delete_with_overflow(pg, msg, addr, kind != 0);
  } else if (rc == 0) {
    T_KEY_POSTS kp;
    T_POST_HEAD fresh;
    rc = fpst_get_key(w, msg, key, &kp);
    if (rc == 0) rc = fpst_rewrite_chain_page(w, msg, kp.head, page, slot, kind, a.rowids, a.locs, a.lens, merged, &fresh);
    if (rc == 0) rc = set_merged(w, msg, key, fresh, merged - stored, top);
  }
  fpst_free_post_arrays(w, &a);
  fpst_work_free(w, buf);
  if (rc < 0) return -1;
  *net = merged - stored;
  return 0;
}
