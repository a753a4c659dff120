// The quick-update delete: rowids marked in place, grouped by the record
// that covers them; see ts-fpst-del.h.
#include "src-ts/ts-fpst-del.h"

#include <algorithm>

#include "src-ts/ts-fpst-chain-int.h"
#include "src-ts/ts-fpst-del-int.h"
#include "src-ts/ts-fpst-post-util.h"
#include "src-ts/ts-log.h"
#include "sys/sy-msg.h"

// Follows one record and, when kind is not 0, the overflow records linked behind it, marking posts
// in place and then lowering the key's counters by the number marked. It leaves the head alone
// even when the count drops to zero; mark_groups looks at the counters afterwards and releases the
// chain.
int fpst_mark_rowids_in_record(const T_FPST_INDEX* ix, char* msg, int32_t key, int32_t page, int slot, int kind,
                               const int32_t* rowids, int count) {
  const T_FPST_PAGES* pg = &ix->pages;
  T_RECORD_ADDR a = {page, (int16_t)slot};
  int want_chain = kind != 0;
  int total = 0;
  for (int n = 0; a.page_id != -1; n++) {
    // The links are read from the pages, so a ring of records would keep this loop going without
    // end; the limit turns it into an error.
    if (n >= FPST_WALK_LIMIT) return sy_msg(msg, "post chain of page %d loops.", page);
    C_BUFFER* f;
    if (pg->fix(pg->ctx, msg, a.page_id, 1, &f) < 0) return -1;
    uint8_t* rec;
    int len, chain;
    int rc = fpst_chain_record(msg, f->page, a.page_id, a.slot, &rec, &len, &chain);
    if (rc == 0 && want_chain && !chain) rc = sy_msg(msg, "post record %d.%d is no chain record.", a.page_id, a.slot);
    T_RECORD_ADDR next = {-1, -1};
    int marked = 0;
    if (rc == 0) {
      // In a chain record the posts start behind the header, and the header names the next
      // overflow record. With kind 0 the whole record is posts and next stays (-1, -1), which ends
      // the loop after one pass.
      int hlen = want_chain ? FPST_CHAIN_HEADER : 0;
      if (want_chain) {
        T_CHAIN_HEADER h;
        fpst_get_chain_header(rec, &h);
        next = {h.overflow_page, h.overflow_slot};
      }
      rc = fpst_mark_rowids_in_area(msg, ix->post_type, rec + hlen, len - hlen, rowids, count, &marked);
      if (marked > 0) buf_set_dirty(f, 1);
    }
    pg->unfix(pg->ctx, f);
    // Marks already set stay set, so the counters follow them even when a
    // later record fails.
    total += marked;
    if (rc < 0) {
      if (total > 0) {
        // The counter update writes its messages to a scratch buffer, so that msg still holds the
        // error that stopped the walk.
        char ignored[SY_MSG_SIZE];
        T_KEY_POSTS kp;
        if (ix->keys.get(ix->keys.ctx, ignored, key, &kp) == 0) {
          kp.post_count -= total;
          kp.occurrences = kp.occurrences > total ? kp.occurrences - total : 0;
          ix->keys.set(ix->keys.ctx, ignored, key, &kp);
        }
      }
      return -1;
    }
    a = next;
  }
  if (total == 0) return 0;
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  kp.post_count -= total;
  kp.occurrences = kp.occurrences > total ? kp.occurrences - total : 0;
  return ix->keys.set(ix->keys.ctx, msg, key, &kp);
}

namespace {

// Handles a key whose single post sits in the key entry itself: there is no page to mark, so
// deleting it means clearing the head. The list is searched linearly and need not be sorted.
int inline_head(const T_FPST_WRITER* w, char* msg, int32_t key, T_KEY_POSTS* kp, const int32_t* rowids,
                int count) {
  int32_t own = w->ix->post_type == FPST_TYPE_TEXT ? fpst_inline_entry_rowid(kp->head.w0) & FPST_ROWID_MASK
                                                   : fpst_inline_rowid(kp->head.w0);
  if (std::find(rowids, rowids + count, own) == rowids + count) {
    write_log_line_tagged(LOG_WARNING, "Warning: key %d's rowid=%d, where rowid %d...(%d) cannot be deleted.\n", key,
                          own, rowids[0], count);
    // A list that does not name the key's rowid is logged but is no error, and the key stays as it
    // was.
    return 0;
  }
  kp->head = {-1, 0};
  kp->post_count = kp->post_count > 0 ? kp->post_count - 1 : 0;
  kp->occurrences = kp->occurrences > 0 ? kp->occurrences - 1 : 0;
  return fpst_set_key(w, msg, key, kp);
}

// Marks the sorted rowids group by group; the caller holds the lock.
int mark_groups(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* v, int m) {
  T_KEY_POSTS kp;
  if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
  if (kp.head.w0 == -1) return 0;
  // Remembered so that a key is released only when this call lowered its count, not when the count
  // was already zero and nothing got marked.
  int32_t before = kp.post_count;
  int rc = 0;
  for (int i = 0; i < m && rc == 0;) {
    T_CHAIN_SPOT spot;
    if (fpst_find_chain_page(&w->ix->pages, msg, kp.head, v[i], &spot) < 0) return -1;
    // One lookup serves each following rowid up to spot.upper. With v = 5, 9, 40 and upper 20, the
    // first group is 5 and 9, and 40 starts a new lookup. Starting at i + 1 takes at least one
    // rowid per pass, so the loop ends.
    int j = i + 1;
    while (j < m && v[j] <= spot.upper) j++;
    rc = fpst_mark_rowids_in_record(w->ix, msg, key, spot.addr.page_id, spot.addr.slot, spot.kind, v + i, j - i);
    i = j;
  }
  if (rc < 0) return -1;
  // Marking writes the counters through the key store, so kp is stale by now and the entry is read
  // again.
  T_KEY_POSTS now;
  if (fpst_get_key(w, msg, key, &now) < 0) return -1;
  if (now.post_count < before && now.post_count <= 0) return fpst_del_release_emptied(w->ix, msg, key, &now);
  return 0;
}

int delete_sorted(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int count) {
  if (w->ix->post_type == FPST_TYPE_UNIQUE)
    return sy_msg(msg, "%s: UNIQUE-typed keys have no posts to mark.", w->ix->name);
  T_KEY_POSTS kp;
  if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
  if (kp.head.w0 == -1) return 0;
  // The value -1 was ruled out above, so a negative w0 here is an inline post.
  if (kp.head.w0 < 0) return inline_head(w, msg, key, &kp, rowids, count);
  int32_t* v;
  int m;
  if (fpst_del_sorted_copy(w, msg, rowids, count, &v, &m) < 0) return -1;
  int rc = mark_groups(w, msg, key, v, m);
  fpst_work_free(w, v);
  return rc;
}

}  // namespace

int fpst_delete_sorted_rowids_locked(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids,
                                     int count) {
  if (count <= 0) return 0;
  // The lock is taken before delete_sorted reads the key entry and is held until the marks and
  // counters are written; each of its returns comes back here to the unlock.
  if (fpst_posting_lock(w, msg, key) < 0) return -1;
  int rc = delete_sorted(w, msg, key, rowids, count);
  fpst_posting_unlock(w);
  return rc < 0 ? -1 : 0;
}
