// Rewriting, reordering and storing a key's posts; see ts-fpst-rewrite.h.
#include "src-ts/ts-fpst-rewrite.h"

#include <stdlib.h>
#include <string.h>

#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-post-util.h"
#include "src-ts/ts-fpst-text.h"
#include "src-ts/ts-log.h"
#include "sys/sy-bytes.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

// Where the log says a failed read of this family came from.
#define FPST_REWRITE_SITE "src-ts/ts-fpst2"
// Room for a key's text in a message.
#define FPST_KEY_TEXT_MAX 256

int fpst_post_arrays_alloc(const T_FPST_WRITER* w, char* msg, T_POST_ARRAYS* a, int cap, const char* site) {
  memset(a, 0, sizeof *a);
  int c = cap > 0 ? cap : 1;
  for (int attempt = 0; attempt < FPST_ALLOC_ATTEMPTS; attempt++) {
    a->rowids = (int32_t*)fpst_work_alloc(w, (size_t)c * 4, __LINE__);
    a->counts = (uint8_t*)fpst_work_alloc(w, (size_t)c, __LINE__);
    a->classes = (uint8_t*)fpst_work_alloc(w, (size_t)c, __LINE__);
    a->handles = (uint32_t*)fpst_work_alloc(w, (size_t)c * 4, __LINE__);
    if (a->rowids && a->counts && a->classes && a->handles) {
      a->cap = c;
      // Most posts of a text key carry one or two short deltas.
      fpst_locbytes_init(&a->locs, (uint32_t)c * 4);
      return 0;
    }
    fpst_post_arrays_free(w, a);
    // Another session may give memory back meanwhile.
    sy_sleep_ms(1);
  }
  return sy_msg(msg, "insufficient working memory %d (%s).", cap, site);
}

void fpst_post_arrays_free(const T_FPST_WRITER* w, T_POST_ARRAYS* a) {
  fpst_work_free(w, a->rowids);
  fpst_work_free(w, a->counts);
  fpst_work_free(w, a->classes);
  fpst_work_free(w, a->handles);
  fpst_locbytes_free(&a->locs);
  memset(a, 0, sizeof *a);
}

int fpst_post_arrays_keep_part(T_POST_ARRAYS* a, char* msg, const uint8_t* deltas, int n, uint32_t* handle) {
  return fpst_locbytes_keep(&a->locs, msg, deltas, n, handle);
}

// The key's text for a message; empty when the keyword seam cannot give it.
static void key_text(const T_FPST_WRITER* w, int32_t key, char* buf, int size) {
  char ignored[SY_MSG_SIZE] = "";
  buf[0] = '\0';
  if (w->key_text == nullptr || w->key_text(w->words.ctx, ignored, key, buf, size) < 0) buf[0] = '\0';
}

int fpst_read_disk_post(const T_FPST_WRITER* w, char* msg, int32_t key, const T_KEY_POSTS* kp, T_POST_ARRAYS* a,
                        int* records) {
  T_POST_READ rd = {};
  rd.rowids = a->rowids;
  rd.counts = a->counts;
  rd.classes = a->classes;
  rd.handles = a->handles;
  rd.locbytes = &a->locs;
  rd.capacity = a->cap;
  rd.highest_rowid = -1;
  a->n = 0;
  *records = 0;
  // A cut read would drop the posts beyond the room, and the rewrite that
  // follows would lose them for good.
  if (kp->post_count > a->cap)
    return sy_msg(msg, "%s key %d: %d posts for %d places.", w->ix->name, key, kp->post_count, a->cap);
  int rc = fpst_read_chain_posts(w->ix, msg, key, kp->head, kp->post_count, 0, INT32_MAX, &rd);
  if (rc < 0) {
    log_error_site(msg, FPST_REWRITE_SITE, __LINE__);
    write_log_line(LOG_ERROR, "cannot read post data (key %d) (C6220).\n", key);
    write_log_line_tagged(LOG_ERROR, "failed to read disk post (%d,%d).\n", kp->post_count, kp->occurrences);
    return rc;
  }
  // A key that counts posts it does not hold: with the switch on, the
  // change goes on with the posts found, and a rewrite then counts those.
  if (rc > 0 && !conf_live(ts_conf()->ignore_post_corruption)) {
    write_log_line_tagged(LOG_ERROR, "key %d data corrupted (%d,%d).\n", key, kp->post_count, kp->occurrences);
    if (msg[0] == '\0') {
      char text[FPST_KEY_TEXT_MAX];
      key_text(w, key, text, (int)sizeof text);
      sy_msg(msg, "%s key %d(%s): data corrupted (%d,%d)-(%d,%d).", w->ix->name, key, text, kp->post_count,
             kp->occurrences, rd.stored, rd.pages_read);
    }
    return -1;
  }
  a->n = rd.stored;
  *records = rd.pages_read;
  return 0;
}

void fpst_sort_post_arrays_changed(int32_t* rowids, uint8_t* counts, uint8_t* classes, uint32_t* handles, int n,
                                   int* changed) {
  *changed = 0;
  for (int i = 1; i < n; i++) {
    int32_t r = rowids[i];
    if (rowids[i - 1] <= r) continue;
    uint8_t c = counts[i], k = classes[i];
    uint32_t h = handles[i];
    int j = i;
    for (; j > 0 && rowids[j - 1] > r; j--) {
      rowids[j] = rowids[j - 1];
      counts[j] = counts[j - 1];
      classes[j] = classes[j - 1];
      handles[j] = handles[j - 1];
    }
    rowids[j] = r;
    counts[j] = c;
    classes[j] = k;
    handles[j] = h;
    *changed = 1;
  }
}

int fpst_pack_post_arrays(T_POST_ARRAYS* a, int* next, uint8_t* area, int room, int* used) {
  int32_t prev = FPST_RUN_START;
  int at = 0, i = *next, packed = 0;
  for (; i < a->n; i++) {
    int count = a->counts[i] & 15;
    int lb;
    const uint8_t* loc = fpst_locbytes_item(&a->locs, a->handles[i], &lb);
    // Room for the full form is kept, as the entry packer does.
    if (at + 5 + lb > room) break;
    a->rowids[i] &= FPST_ROWID_MASK;
    at += fpst_put_rowid_part(area + at, a->rowids[i], &prev);
    area[at++] = (uint8_t)(count | (a->classes[i] & 7) << 4);
    // One copy of fixed length: the store and the area have the room
    // behind, and the bytes past lb are the next post's to overwrite.
    memcpy(area + at, loc, LOCBYTES_PART_MAX);
    at += lb;
    packed++;
  }
  *next = i;
  *used = at;
  return packed;
}


int fpst_rewrite_room(const T_FPST_WRITER* w) {
  int factor = w->reservation_factor < 0 ? 0 : w->reservation_factor > 50 ? 50 : w->reservation_factor;
  return FPST_AREA_SIZE - factor * FPST_AREA_SIZE / 100;
}

// Writes n >= 2 posts as a new posting of fresh records, in runs of 64
// full chain pages linked by SKIP, then the last full pages and the tail
// record; posts that fit one area become a single record.

static int build_posting(const T_FPST_WRITER* w, char* msg, T_POST_ARRAYS* a, T_POST_HEAD* head) {
  const int room = fpst_rewrite_room(w);
  // Areas enough for the posts: each takes at most 5 bytes and two per
  // location, and an area ends less than one post short of its room.
  int64_t bytes_max = 0;
  for (int i = 0; i < a->n; i++) bytes_max += 5 + 2 * (a->counts[i] & 15);
  int64_t areas_max = bytes_max / (room - FPST_ENTRY_MAX) + 2;
  if (areas_max * FPST_AREA_SIZE > INT32_MAX / 2) return sy_msg(msg, "%s: %d posts too many to rewrite.", w->ix->name, a->n);
  size_t bytes = (size_t)areas_max * FPST_AREA_SIZE + 1024;
  uint8_t* work = nullptr;
  // The work area is retried for a while and then given up, so a heap that
  // stays full fails the rewrite instead of stalling the writer for good.
  for (int attempt = 0; attempt < FPST_ALLOC_ATTEMPTS && !work; attempt++) {
    work = (uint8_t*)fpst_work_alloc(w, bytes, __LINE__);
    if (!work) sy_sleep_ms(10);
  }
  if (!work) return sy_msg(msg, "insufficient working memory %d (rewrite work area).", (int)bytes);
  int next = 0, len = 0, rc = 0;
  while (next < a->n) {
    uint8_t* area = work + len;
    int used, from = next;
    fpst_pack_post_arrays(a, &next, area, room, &used);
    if (next == from || len + FPST_AREA_SIZE > (int64_t)areas_max * FPST_AREA_SIZE) {
      rc = sy_msg(msg, "%s post %d does not fit a data area.", w->ix->name, a->rowids[from]);
      break;
    }
    if (next < a->n || used == FPST_AREA_SIZE) {
      memset(area + used, 0xFF, (size_t)(FPST_AREA_SIZE - used));
      len += FPST_AREA_SIZE;
    } else {
      len += used;
    }
  }
  if (rc == 0) rc = fpst_write_runs(&w->ix->pages, w->ix->extents, msg, work, len, head);
  fpst_work_free(w, work);
  return rc < 0 ? -1 : 0;
}

// Gives the records of a new posting back after a failure. A key whose
// head names them already is first pointed at its old posting again; when
// that fails they stay, named by the key, rather than leave it dangling.
static void drop_new_posting(const T_FPST_WRITER* w, int32_t key, T_POST_HEAD old_head, T_POST_HEAD head,
                             bool named) {
  char ignored[SY_MSG_SIZE];
  if (named) {
    T_KEY_POSTS kp;
    if (w->ix->keys.get(w->ix->keys.ctx, ignored, key, &kp) < 0) return;
    kp.head = old_head;
    if (w->ix->keys.set(w->ix->keys.ctx, ignored, key, &kp) < 0) return;
  }
  fpst_free_key_chain(&w->ix->pages, ignored, head, key);
}

int fpst_rewrite_key_posts(const T_FPST_WRITER* w, char* msg, int32_t key, T_POST_HEAD old_head,
                           int32_t old_count, int32_t old_occ, T_POST_ARRAYS* a) {
  if (w->abort_poll && w->abort_poll(w->abort_ctx, msg) < 0) return -1;
  int n = a->n;
  T_POST_HEAD head = {-1, 0};
  bool fresh = false, named = false;
  if (n == 1) {
    // The T_POST_ENTRY of the one post, zero past its bytes (an inline
    // head keeps all eight).
    uint8_t entry[FPST_ENTRY_MAX] = {};
    int lb;
    const uint8_t* loc = fpst_locbytes_item(&a->locs, a->handles[0], &lb);
    sy_put_le32(entry, (uint32_t)(a->rowids[0] & FPST_ROWID_MASK) | 0x80000000u);
    entry[4] = (uint8_t)((a->counts[0] & 15) | (a->classes[0] & 7) << 4);
    memcpy(entry + 5, loc, (size_t)lb);
    const int len = 5 + lb;
    if (len <= FPST_INLINE_BYTES) {
      head = {(int32_t)sy_get_le32(entry), (int32_t)sy_get_le32(entry + 4)};
    } else {
      if (fpst_store_single_post(w, msg, key, entry, len, &head) < 0) return -1;
      fresh = named = true;
    }
  } else if (n >= 2) {
    if (build_posting(w, msg, a, &head) < 0) return -1;
    fresh = true;
  }
  return fpst_switch_key_posting(w, msg, key, old_head, old_count, old_occ, head, fresh, named, n,
                                 n >= 1 ? a->rowids[n - 1] : 0);
}

int fpst_switch_key_posting(const T_FPST_WRITER* w, char* msg, int32_t key, T_POST_HEAD old_head,
                            int32_t old_count, int32_t old_occ, T_POST_HEAD head, bool fresh, bool named, int n,
                            int32_t last_rowid) {
  const T_FPST_PAGES* pg = &w->ix->pages;
  if (fresh && (head.w0 != old_head.w0 || head.w1 != old_head.w1) && fpst_head_in_segment0(head)) {
    sy_msg(msg, "%s POST ERROR2-2: key %d ([%d.%d]=>[%d.%d], %d=>%d).", w->ix->name, key, old_head.w0,
           old_head.w1, head.w0, head.w1, old_count, n);
    drop_new_posting(w, key, old_head, head, named);
    return -1;
  }
  T_KEY_POSTS kp;
  if (w->ix->keys.get(w->ix->keys.ctx, msg, key, &kp) < 0) {
    if (fresh) drop_new_posting(w, key, old_head, head, named);
    return -1;
  }
  int64_t occ = (int64_t)old_occ + n - old_count;
  kp.head = head;
  kp.post_count = n;
  kp.occurrences = n == 0 || occ < 0 ? 0 : (int32_t)occ;
  if (n >= 1) kp.last_rowid = last_rowid;
  if (w->ix->keys.set(w->ix->keys.ctx, msg, key, &kp) < 0) {
    if (fresh) drop_new_posting(w, key, old_head, head, named);
    return -1;
  }
  if (old_head.w0 >= 0 && old_count > 0) return fpst_free_key_chain(pg, msg, old_head, key);
  return 0;
}

static int reorder_locked(const T_FPST_WRITER* w, char* msg, int32_t key) {
  T_KEY_POSTS kp;
  if (w->ix->keys.get(w->ix->keys.ctx, msg, key, &kp) < 0) return -1;
  if (kp.post_count <= 1) return 0;
  T_POST_ARRAYS a;
  if (fpst_post_arrays_alloc(w, msg, &a, kp.post_count, "C8193") < 0) return -1;
  int records, changed, rc;
  rc = fpst_read_disk_post(w, msg, key, &kp, &a, &records);
  if (rc == 0) {
    fpst_sort_post_arrays_changed(a.rowids, a.counts, a.classes, a.handles, a.n, &changed);
    if (changed || records >= FPST_REORDER_RECORDS)
      rc = fpst_rewrite_key_posts(w, msg, key, kp.head, a.n, kp.occurrences, &a);
  }
  fpst_post_arrays_free(w, &a);
  return rc;
}

int fpst_reorder_key_posts(const T_FPST_WRITER* w, char* msg, int32_t key) {
  if (w->abort_poll && w->abort_poll(w->abort_ctx, msg) < 0) return -1;
  // Readers and writers of the key wait while its posting is replaced: a
  // reader must never walk pages that the rewrite is giving back.
  if (fpst_posting_lock(w, msg, key) < 0) return -1;
  int rc = reorder_locked(w, msg, key);
  fpst_posting_unlock(w);
  return rc;
}

int fpst_store_key_posts(const T_FPST_WRITER* w, char* msg, int32_t key) {
  int type = w->ix->post_type;
  if (type == FPST_TYPE_UNIQUE) return 0;
  int rc;
  if (type == FPST_TYPE_TEXT) {
    rc = fpst_reorder_key_posts(w, msg, key);
  } else {
    rc = fpst_posting_lock(w, msg, key);
    if (rc == 0) {
      rc = fpst_compact_key_posts(w->ix, msg, key);
      fpst_posting_unlock(w);
    }
  }
  return rc < 0 ? rc : 0;
}
