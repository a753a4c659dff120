// Deleting rowids from text posts; see ts-fpst-del.h.
#include "src-ts/ts-fpst-del.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "src-ts/ts-fpst-post-util.h"
#include "src-ts/ts-fpst-rewrite.h"
#include "src-ts/ts-log.h"
#include "sys/sy-msg.h"

// Keys with fewer posts than this are always rewritten.
#define FPST_MARK_MIN_POSTS 5

void fpst_filter_out_rowids(int32_t* rowids, uint8_t* counts, uint8_t* classes, uint32_t* handles, int n,
                            int32_t* del, int ndel, int* remaining) {
  std::sort(del, del + ndel);
  int changed;
  fpst_sort_post_arrays_changed(rowids, counts, classes, handles, n, &changed);
  int j = 0, kept = 0;
  for (int i = 0; i < n; i++) {
    while (j < ndel && del[j] < rowids[i]) j++;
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

struct MarkCtx {
  const int32_t* rowids;
  int n;
  int marked;
};

int mark_area(void* c, char* msg, uint8_t* area, int length) {
  MarkCtx* m = (MarkCtx*)c;
  int marked;
  if (fpst_mark_rowids_in_area(msg, FPST_TYPE_TEXT, area, length, m->rowids, m->n, &marked) < 0) return -1;
  m->marked += marked;
  return marked ? 2 : 0;
}

// The list ascending, each rowid once, in memory of the caller's to free.
int sorted_copy(const T_FPST_WRITER* w, char* msg, const int32_t* rowids, int n, int32_t** out, int* m) {
  int32_t* v = (int32_t*)fpst_work_alloc(w, (size_t)(n > 0 ? n : 1) * 4, __LINE__);
  if (!v) return sy_msg(msg, "insufficient working memory %d (C8195).", n);
  memcpy(v, rowids, (size_t)n * 4);
  std::sort(v, v + n);
  *m = (int)(std::unique(v, v + n) - v);
  *out = v;
  return 0;
}

int mark_sorted(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int n, int* marked) {
  *marked = 0;
  T_KEY_POSTS kp;
  if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
  if (kp.head.w0 == -1) return 0;
  T_POST_HEAD old = kp.head;
  if (kp.head.w0 < 0) {
    int32_t own = fpst_inline_entry_rowid(kp.head.w0) & FPST_ROWID_MASK;
    if (!std::binary_search(rowids, rowids + n, own)) {
      if (w->ix->quick_update)
        write_log_line_tagged(4, "Warning: key %d's rowid=%d, where rowid %d...(%d) cannot be deleted.\n", key, own,
                              rowids[0], n);
      return 0;
    }
    *marked = 1;
  } else {
    MarkCtx m = {rowids, n, 0};
    if (fpst_walk_areas_for_change(&w->ix->pages, msg, kp.head, mark_area, &m) < 0) return -1;
    *marked = m.marked;
    if (m.marked == 0) return 0;
  }
  kp.post_count -= *marked;
  kp.occurrences = kp.occurrences > *marked ? kp.occurrences - *marked : 0;
  if (kp.post_count > 0) return fpst_set_key(w, msg, key, &kp);
  // No live post is left: the key holds no pages either, or they would
  // never be given back.
  kp.post_count = kp.occurrences = 0;
  kp.head = {-1, 0};
  if (fpst_set_key(w, msg, key, &kp) < 0) return -1;
  return old.w0 >= 0 ? fpst_free_chain(&w->ix->pages, msg, old) : 0;
}

int remove_sorted_by_rewrite(const T_FPST_WRITER* w, char* msg, int32_t key, int32_t* del, int ndel, bool all) {
  T_KEY_POSTS kp;
  if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
  if (kp.post_count <= 0 && kp.head.w0 == -1) return 0;
  if (kp.head.w0 < 0 && kp.head.w0 != -1 && !all) {
    // An inline post: cleared when its rowid is listed.
    int32_t r = fpst_inline_entry_rowid(kp.head.w0) & FPST_ROWID_MASK;
    if (!std::binary_search(del, del + ndel, r)) return 0;
    kp.head = {-1, 0};
    kp.post_count = kp.post_count > 0 ? kp.post_count - 1 : 0;
    kp.occurrences = kp.occurrences > 0 ? kp.occurrences - 1 : 0;
    return fpst_set_key(w, msg, key, &kp);
  }
  T_POST_ARRAYS a;
  if (fpst_post_arrays_alloc(w, msg, &a, all ? 1 : kp.post_count, "C8195") < 0) return -1;
  int rc = 0;
  if (!all) {
    int records, remaining;
    rc = fpst_read_disk_post(w, msg, key, &kp, &a, &records);
    if (rc == 0) {
      fpst_filter_out_rowids(a.rowids, a.counts, a.classes, a.handles, a.n, del, ndel, &remaining);
      bool removed = remaining < a.n;
      a.n = remaining;
      if (removed) rc = fpst_rewrite_key_posts(w, msg, key, kp.head, kp.post_count, kp.occurrences, &a);
    }
  } else {
    a.n = 0;
    rc = fpst_rewrite_key_posts(w, msg, key, kp.head, kp.post_count, kp.occurrences, &a);
  }
  fpst_post_arrays_free(w, &a);
  return rc < 0 ? -1 : 0;
}

}  // namespace

int fpst_mark_rowids_deleted(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int n,
                             int* marked) {
  *marked = 0;
  if (n <= 0) return 0;
  int32_t* v;
  int m;
  if (sorted_copy(w, msg, rowids, n, &v, &m) < 0) return -1;
  int rc = mark_sorted(w, msg, key, v, m, marked);
  fpst_work_free(w, v);
  return rc;
}

int fpst_remove_rowids_by_rewrite(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int n) {
  if (n == FPST_DELETE_ALL) return remove_sorted_by_rewrite(w, msg, key, nullptr, 0, true);
  if (n <= 0) return 0;
  int32_t* v;
  int m;
  if (sorted_copy(w, msg, rowids, n, &v, &m) < 0) return -1;
  int rc = remove_sorted_by_rewrite(w, msg, key, v, m, false);
  fpst_work_free(w, v);
  return rc;
}

static int delete_locked(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int n) {
  T_KEY_POSTS kp;
  if (fpst_get_key(w, msg, key, &kp) < 0) return -1;
  if (kp.head.w0 == -1) return 0;
  if (n == FPST_DELETE_ALL) return fpst_remove_rowids_by_rewrite(w, msg, key, rowids, n);
  if (!w->ix->quick_update && (kp.post_count < FPST_MARK_MIN_POSTS || n >= kp.post_count))
    return fpst_remove_rowids_by_rewrite(w, msg, key, rowids, n);
  int marked;
  return fpst_mark_rowids_deleted(w, msg, key, rowids, n, &marked);
}

int fpst_delete_rowids_by_key(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int n) {
  if (w->abort_poll && w->abort_poll(w->abort_ctx, msg) < 0) return -1;
  if (n <= 0) return 0;
  if (fpst_posting_lock(w, msg, key) < 0) return -1;
  int rc = delete_locked(w, msg, key, rowids, n);
  fpst_posting_unlock(w);
  return rc < 0 ? -1 : 0;
}

int fpst_delete_rowids_by_keyword(const T_FPST_WRITER* w, char* msg, const char* text, int len,
                                  const int32_t* rowids, int n) {
  int32_t key;
  T_KEY_POSTS kp;
  int rc = fpst_find_keyword(w, msg, text, len, 1, &key, &kp);
  if (rc != 0) return rc;
  if (kp.head.w0 == -1) return 0;
  return fpst_delete_rowids_by_key(w, msg, key, rowids, n);
}
