// Appending T_POST_ENTRY runs at the end of a key's posting; see
// ts-fpst-post.h.
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-merge.h"
#include "src-ts/ts-fpst-post-util.h"
#include "src-ts/ts-fpst-post.h"
#include "sys/sy-bytes.h"
#include "sys/sy-msg.h"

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

// Entries that cannot be appended are merged record by record: ordered
// by rowid (of two entries for one rowid the later wins) and handed to the
// merge as rowids with their location parts.
static int merge_entries(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entries, int length,
                         int count) {
  struct Post {
    int32_t rowid;
    const uint8_t* part;
    int len;
  };
  size_t bytes = (size_t)count * (sizeof(Post) + sizeof(int32_t) + sizeof(const uint8_t*) + sizeof(int));
  uint8_t* block = (uint8_t*)fpst_work_alloc(w, bytes > 0 ? bytes : 1, __LINE__);
  if (!block) return sy_msg(msg, "insufficient working memory %d (C1812).", (int)bytes);
  Post* posts = (Post*)(void*)block;
  const uint8_t** locs = (const uint8_t**)(void*)(block + (size_t)count * sizeof(Post));
  int32_t* rowids = (int32_t*)(void*)(block + (size_t)count * (sizeof(Post) + sizeof(const uint8_t*)));
  int* lens = (int*)(void*)(rowids + count);
  int n = 0;
  for (int at = 0; at < length && n < count; n++) {
    const uint8_t* e = entries + at;
    posts[n] = {entry_rowid(e), e + 4, post_entry_tail_length(e)};
    at += post_entry_length(e);
  }
  std::stable_sort(posts, posts + n, [](const Post& a, const Post& b) { return a.rowid < b.rowid; });
  int m = 0;
  for (int i = 0; i < n; i++) {
    if (m > 0 && rowids[m - 1] == posts[i].rowid) m--;
    rowids[m] = posts[i].rowid;
    locs[m] = posts[i].part;
    lens[m] = posts[i].len;
    m++;
  }
  int rc = fpst_add_posts_to_key(w, msg, key, rowids, locs, lens, m);
  fpst_work_free(w, block);
  return rc < 0 ? -1 : 0;
}

int fpst_append_entries(const T_FPST_WRITER* w, char* msg, int32_t key, const uint8_t* entries, int length) {
  if (length <= 0) return fpst_writer_aborted(w, msg);
  T_KEY_POSTS kp;
  if (fpst_writer_aborted(w, msg) < 0 || fpst_get_key(w, msg, key, &kp) < 0) return -1;
  return fpst_append_entries_to(w, msg, key, kp, entries, length);
}

int fpst_append_entries_to(const T_FPST_WRITER* w, char* msg, int32_t key, T_KEY_POSTS kp, const uint8_t* entries,
                           int length) {
  if (length <= 0) return 0;
  int count = 0, ascending = 0;
  int32_t highest;
  int32_t after = kp.head.w0 == -1 ? -1 : kp.last_rowid;
  if (scan_entries(msg, entries, length, after, &count, &ascending, &highest) < 0) return -1;
  // Appending is sound only above every rowid the posting holds; anything
  // else is merged so the posting stays sorted with one post per rowid.
  if (!ascending || kp.head.w0 == -1) return merge_entries(w, msg, key, entries, length, count);
  const T_FPST_PAGES* pg = &w->ix->pages;
  T_POST_HEAD head = kp.head;
  if (head.w0 < 0) {
    uint8_t e[FPST_INLINE_BYTES];
    fpst_head_entry(head, e);
    if (fpst_store_single_post(w, msg, key, e, post_entry_length(e), &head) < 0) return -1;
    kp.head = head;
  }
  // The end record stays fixed from its room to its growth in place, the
  // usual way a post of a short posting goes.
  T_CHAIN_END end;
  if (fpst_chain_end_fix(pg, msg, {head.w0, (int16_t)head.w1}, &end) < 0) return -1;
  int room = end.room;
  // Every pass packs from a fresh run; the first fills the end record's
  // room, the others whole data areas.
  // Packing never grows a post; each pass adds less than one entry of fill,
  // the first up to its whole room.
  size_t cap = (size_t)length + FPST_AREA_SIZE + (size_t)(length / 4000 + 2) * FPST_ENTRY_MAX;
  // The posts of one record fit on the stack.
  uint8_t small[FPST_AREA_SIZE + 4 * FPST_ENTRY_MAX + 512];
  uint8_t* buf = cap <= sizeof small ? small : (uint8_t*)malloc(cap);
  if (!buf) {
    fpst_chain_end_unfix(pg, &end);
    return sy_msg(msg, "insufficient working memory %d (C1815).", (int)cap);
  }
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
  T_POST_HEAD fresh = head;
  int rc = fpst_chain_end_grow(pg, msg, &end, buf, out);
  fpst_chain_end_unfix(pg, &end);
  if (rc == 0) rc = fpst_append_post_data(pg, msg, key, head, buf, out, &fresh);
  if (buf != small) free(buf);
  if (rc < 0) return -1;
  if (fresh.w0 != head.w0 || fresh.w1 != head.w1) {
    if (fpst_head_in_segment0(fresh))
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

