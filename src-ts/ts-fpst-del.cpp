// Deleting rowids from text posts: the entry points and the rewrite way;
// see ts-fpst-del.h.
#include "src-ts/ts-fpst-del.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "src-ts/ts-fpst-del-int.h"
#include "src-ts/ts-fpst-post-util.h"
#include "src-ts/ts-fpst-rewrite.h"
#include "sys/sy-msg.h"

// Keys with fewer posts than this are always rewritten.
#define FPST_MARK_MIN_POSTS 5

// For example, 7, 3, 7 becomes 3, 7 with *m = 2. An empty list still gets a block of one element,
// so success always yields a pointer to free. On failure *out and *m are not set.
int fpst_del_sorted_copy(const T_FPST_WRITER* w, char* msg, const int32_t* rowids, int n, int32_t** out, int* m) {
  int32_t* v = (int32_t*)fpst_work_alloc(w, (size_t)(n > 0 ? n : 1) * 4, __LINE__);
  if (!v) return sy_msg(msg, "insufficient working memory %d (C8195).", n);
  if (n > 0) memcpy(v, rowids, (size_t)n * 4);
  std::sort(v, v + n);
  *m = (int)(std::unique(v, v + n) - v);
  *out = v;
  return 0;
}

// The emptied entry is stored before the chain is freed. If storing fails, the records are still
// there for the head that names them; in the other order a failure could leave the key pointing at
// freed pages. An inline head owns no records, so nothing is freed for it.
int fpst_del_release_emptied(const T_FPST_INDEX* ix, char* msg, int32_t key, T_KEY_POSTS* kp) {
  T_POST_HEAD old = kp->head;
  kp->head = {-1, 0};
  kp->post_count = kp->occurrences = 0;
  if (ix->keys.set(ix->keys.ctx, msg, key, kp) < 0) return -1;
  return old.w0 >= 0 ? fpst_free_key_chain(&ix->pages, msg, old, key) : 0;
}

// Sorts both del and the posts in place, then walks them side by side and closes the gaps in the
// four parallel arrays. Rowids 2, 5, 9 with del 5, 7 leave 2, 9 and *remaining = 2. Entries past
// *remaining are leftovers.
void fpst_filter_out_rowids(int32_t* rowids, uint8_t* counts, uint8_t* classes, uint32_t* handles, int n,
                            int32_t* del, int ndel, int* remaining) {
  std::sort(del, del + ndel);
  int changed;
  fpst_sort_post_arrays_changed(rowids, counts, classes, handles, n, &changed);
  int j = 0, kept = 0;
  for (int i = 0; i < n; i++) {
    while (j < ndel && del[j] < rowids[i]) j++;
    // j stays where it is on a match, so a further post with the same rowid is dropped as well.
    if (j < ndel && del[j] == rowids[i]) continue;
    rowids[kept] = rowids[i];
    counts[kept] = counts[i];
    classes[kept] = classes[i];
    handles[kept] = handles[i];
    kept++;
  }
  *remaining = kept;
}

namespace {

// del sorted ascending, each rowid once; all removes every post.
int remove_sorted_by_rewrite(const T_FPST_WRITER* w, char* msg, int32_t key, T_POST_HEAD head, int32_t* del,
                             int ndel, bool all) {
  T_KEY_POSTS kp;
  if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
  if (kp.post_count <= 0 && head.w0 == -1) return 0;
  if (head.w0 < 0 && head.w0 != -1 && !all) {
    // An inline post: cleared when its rowid is listed.
    int32_t r = fpst_inline_entry_rowid(head.w0) & FPST_ROWID_MASK;
    // The binary search relies on del being sorted, which the copy made by
    // fpst_remove_rowids_by_rewrite provides.
    if (!std::binary_search(del, del + ndel, r)) return 0;
    kp.head = {-1, 0};
    kp.post_count = kp.post_count > 0 ? kp.post_count - 1 : 0;
    kp.occurrences = kp.occurrences > 0 ? kp.occurrences - 1 : 0;
    return fpst_set_key(w, msg, key, &kp);
  }
  T_POST_ARRAYS a;
  // Removing everything never reads the old posts, so room for one is enough; otherwise the arrays
  // are sized by the key's post count.
  if (fpst_post_arrays_alloc(w, msg, &a, all ? 1 : kp.post_count, "C8195") < 0) return -1;
  int rc = 0;
  if (!all) {
    int records, remaining;
    // The posts are read from the head the caller passed, the same one that is handed to the
    // rewrite below.
    kp.head = head;
    rc = fpst_read_disk_post(w, msg, key, &kp, &a, &records);
    if (rc == 0) {
      fpst_filter_out_rowids(a.rowids, a.counts, a.classes, a.handles, a.n, del, ndel, &remaining);
      // When no listed rowid was found, the key's records are left untouched instead of being
      // written again unchanged.
      bool removed = remaining < a.n;
      a.n = remaining;
      if (removed) rc = fpst_rewrite_key_posts(w, msg, key, head, kp.post_count, kp.occurrences, &a);
    }
  } else {
    // An empty set of arrays asks the rewrite for a key without posts.
    a.n = 0;
    rc = fpst_rewrite_key_posts(w, msg, key, head, kp.post_count, kp.occurrences, &a);
  }
  fpst_post_arrays_free(w, &a);
  return rc < 0 ? -1 : 0;
}

}  // namespace

int fpst_remove_rowids_by_rewrite(const T_FPST_WRITER* w, char* msg, int32_t key, T_POST_HEAD head,
                                  const int32_t* rowids, int n) {
  // With FPST_DELETE_ALL the rowids pointer is not read, so it may be null.
  if (n == FPST_DELETE_ALL) return remove_sorted_by_rewrite(w, msg, key, head, nullptr, 0, true);
  if (n <= 0) return 0;
  int32_t* v;
  int m;
  if (fpst_del_sorted_copy(w, msg, rowids, n, &v, &m) < 0) return -1;
  int rc = remove_sorted_by_rewrite(w, msg, key, head, v, m, false);
  fpst_work_free(w, v);
  return rc;
}

static int choose_way(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int n) {
  T_KEY_POSTS kp;
  if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
  if (kp.head.w0 == -1) return 0;
  // Marking is used only for a short list against a longer posting: 3 rowids against 100 posts are
  // marked, while 3 against 4 posts, or 100 against 100, go by rewriting. n counts the list as
  // given, repeated rowids included.
  if (n == FPST_DELETE_ALL || kp.post_count < FPST_MARK_MIN_POSTS || n >= kp.post_count)
    return fpst_remove_rowids_by_rewrite(w, msg, key, kp.head, rowids, n);
  return fpst_mark_rowids_deleted(w, msg, key, kp.head, rowids, n);
}

int fpst_delete_rowids_locked(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int n) {
  if (n <= 0) return 0;
  // Takes the lock itself, and choose_way reads the key entry only after that, so the head and
  // count it decides by are those seen under the lock.
  if (fpst_posting_lock(w, msg, key) < 0) return -1;
  int rc = choose_way(w, msg, key, rowids, n);
  fpst_posting_unlock(w);
  return rc < 0 ? -1 : 0;
}

int fpst_delete_rowids_by_key(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int n) {
  // The abort poll comes before any lock or change, so stopping here leaves nothing to undo.
  if (w->abort_poll && w->abort_poll(w->abort_ctx, msg) < 0) return -1;
  if (n <= 0) return 0;
  // Every post goes by rewriting whatever the strategy: the marking way
  // would read n rowids from a list that is not there.
  if (w->ix->quick_update && n != FPST_DELETE_ALL) return fpst_delete_sorted_rowids_locked(w, msg, key, rowids, n);
  return fpst_delete_rowids_locked(w, msg, key, rowids, n);
}

int fpst_delete_rowids_by_keyword(const T_FPST_WRITER* w, char* msg, const char* text, int len,
                                  const int32_t* rowids, int n) {
  int32_t key;
  T_KEY_POSTS kp;
  int rc = fpst_find_keyword(w, msg, text, len, 1, &key, &kp);
  // A nonzero result of the lookup, error or not, goes back to the caller unchanged.
  if (rc != 0) return rc;
  // This entry was read without the posting lock and serves only for the early exit; the delete
  // reads it again under the lock.
  if (kp.head.w0 == -1) return 0;
  return fpst_delete_rowids_by_key(w, msg, key, rowids, n);
}
