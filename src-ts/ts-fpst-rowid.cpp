// Rowid lists and UNIQUE-typed keys; see ts-fpst-rowid.h.
#include "src-ts/ts-fpst-rowid.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "src-ts/ts-fpst-rowid-int.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-clock.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

using namespace fpst_rowid;

namespace {

// Tells whether r is on the exclusion list. The cursor starts at -1, is placed by one binary
// search on first use and then only moves forward, so the rowids of one read must come in
// ascending order, as must excl itself.
bool excluded(T_ROWID_READ* c, int32_t r) {
  if (c->nexcl <= 0) return false;
  if (c->excl_pos < 0) c->excl_pos = (int)(std::lower_bound(c->excl, c->excl + c->nexcl, r) - c->excl);
  while (c->excl_pos < c->nexcl && c->excl[c->excl_pos] < r) c->excl_pos++;
  return c->excl_pos < c->nexcl && c->excl[c->excl_pos] == r;
}

// 0 stored or left out, 1 stop.
int take(T_ROWID_READ* c, char* msg, int32_t r) {
  // INT32_MAX means no upper limit. The first rowid above a real limit ends the read, which relies
  // on the list being ascending.
  if (c->highest_wanted != INT32_MAX && r > c->highest_wanted) return 1;
  // A post below the range is passed over without being counted, which is why the readers compare
  // their totals with the post count only when the range is unrestricted.
  if (r < c->lowest) return 0;
  // Posts beyond the bound and excluded posts count as skipped, so that stored + skipped can still
  // reach the key's post count.
  if (c->highest_rowid >= 0 && r > c->highest_rowid) {
    c->skipped++;
    return 0;
  }
  if (excluded(c, r)) {
    c->skipped++;
    return 0;
  }
  // Tested before anything is written, so out needs room for exactly cap entries.
  if (c->stored >= c->cap) return 1;
  if (c->out) c->out[c->stored] = r;
  if (c->set && barr_set(c->set, msg, r, nullptr) < 0) return -1;
  if (c->all && c->all->push(msg, r) < 0) return -1;
  c->stored++;
  return 0;
}

int decode_area(void* ctx, char* msg, const uint8_t* area, int length) {
  return fpst_decode_rowid_area((T_ROWID_READ*)ctx, msg, area, length);
}

// Reads a key in whichever form its head has: none (-1), the plain rowid of a UNIQUE key, an
// inline rowid (other negative values) or a record chain. A stop from take is a normal end here,
// so its 1 is turned into 0 and only failures come back as -1.
int read_key(const T_FPST_INDEX* ix, char* msg, int32_t key, const T_KEY_POSTS& kp, T_ROWID_READ* c) {
  T_POST_HEAD h = kp.head;
  if (h.w0 == -1 || c->cap <= 0) return 0;
  if (ix->post_type == FPST_TYPE_UNIQUE) return take(c, msg, h.w0) < 0 ? -1 : 0;
  if (h.w0 < 0) {
    int32_t r = fpst_inline_rowid(h.w0);
    // Unlike a list's posts, an inline rowid the set cannot hold is not
    // passed over: the set refuses it and the read fails.
    if (c->set && r >= c->lowest && r <= c->highest_wanted) {
      // take would count this rowid as skipped, because the set's reader passes m_prepared - 1 as
      // the bound; the test therefore has to come before the call.
      if (r >= c->set->m_prepared)
        return sy_msg(msg, "entry %d out of range (%d,%d).", r, r / BARR_CHUNK_BITS, c->set->m_dir_cap);
      if (barr_set(c->set, msg, r, nullptr) < 0) return -1;
      c->stored++;
      return 0;
    }
    return take(c, msg, r) < 0 ? -1 : 0;
  }
  if (fpst_walk_areas_from(&ix->pages, msg, h, c->lowest, decode_area, c) < 0) return -1;
  (void)key;
  return 0;
}

T_ROWID_READ whole_read(RowidVec* all) {
  // No range, no bound and no exclusions, with only the vector as target. The values follow the
  // field order of T_ROWID_READ, so a change to that struct must be matched here.
  T_ROWID_READ c = {0, INT32_MAX, -1, nullptr, 0, -1, nullptr, INT32_MAX, nullptr, all, 0, 0, 0, INT32_MAX};
  return c;
}

}  // namespace

// Feeds one area's live posts to take. Returns 0 to go on with the next area, 1 to stop and -1 on
// failure. The rowid run starts afresh with the area, so nothing is carried over from the one
// before.
int fpst_decode_rowid_area(T_ROWID_READ* c, char* msg, const uint8_t* area, int length) {
  c->pages++;
  int pos = 0, rc;
  int32_t prev = FPST_RUN_START;
  T_AREA_POST p;
  while ((rc = fpst_next_area_post(msg, FPST_TYPE_ROWID, area, length, &pos, &prev, &p)) == 0) {
    // The key's posts are all taken: what follows is no post of the list.
    if (c->stored + c->skipped >= c->post_count) return 1;
    if (p.deleted) continue;
    int t = take(c, msg, p.rowid);
    if (t != 0) return t;
  }
  return rc < 0 ? -1 : 0;
}

namespace fpst_rowid {

// Writes a list to fresh records; the key is not touched.
int write_list(const T_FPST_INDEX* ix, char* msg, const int32_t* rowids, int n, T_POST_HEAD* head) {
  if (n == 0) {
    *head = {-1, 0};
    return 0;
  }
  // A single rowid needs no record: it is kept in the head with bit 31 set, so 5 becomes
  // 0x80000005. The largest allowed rowid, 2^30-1, gives 0xBFFFFFFF, which cannot be mistaken for
  // the -1 of an empty key.
  if (n == 1) {
    *head = {(int32_t)((uint32_t)rowids[0] | 0x80000000u), 0};
    return 0;
  }
  uint8_t* buf;
  int len;
  // A list written from scratch leaves part of every area free, so that
  // later rowids fit in place.
  if (fpst_build_rewrite_chunks(msg, rowids, n, ix->reserve_percent, &buf, &len) < 0) return -1;
  int rc = fpst_write_runs(&ix->pages, ix->extents, msg, buf, len, head);
  fpst_free_rewrite_chunks(buf);
  return rc;
}

// Switches the key to a complete new list, then releases the old one.
int replace_list(const T_FPST_INDEX* ix, char* msg, int32_t key, T_KEY_POSTS kp, const int32_t* rowids, int n) {
  // An empty or one-post result needs no chain and takes the short way; -1 stands for no rowid.
  if (n <= 1 && kp.post_count >= 0) return fpst_rewrite_small(ix, msg, key, kp, n, n ? rowids[0] : -1);
  T_POST_HEAD old = kp.head;
  T_POST_HEAD fresh;
  if (write_list(ix, msg, rowids, n, &fresh) < 0) return -1;
  kp.head = fresh;
  // occurrences moves by the same difference as the post count: with 10 posts and 10 occurrences
  // before and 12 rowids now, both end at 12. Callers must therefore pass a post_count that
  // matches what they read.
  int added = n - kp.post_count;
  kp.post_count = n;
  kp.occurrences += added;
  if (n == 0) kp.occurrences = 0;
  kp.last_rowid = n ? rowids[n - 1] : -1;
  // Until this succeeds the key still points to the old list, so on failure the fresh records are
  // given back and the old list stays in use.
  if (ix->keys.set(ix->keys.ctx, msg, key, &kp) < 0) {
    fpst_free_key_chain(&ix->pages, msg, fresh, key);
    return -1;
  }
  // Only a head of 0 or more refers to records; an inline rowid or an empty key has nothing to
  // release.
  if (old.w0 >= 0) return fpst_free_key_chain(&ix->pages, msg, old, key);
  return 0;
}

int read_all(const T_FPST_INDEX* ix, char* msg, int32_t key, const T_KEY_POSTS& kp, RowidVec* all) {
  T_ROWID_READ c = whole_read(all);
  c.post_count = kp.post_count;
  if (all->reserve(msg, kp.post_count + 1) < 0) return -1;
  return read_key(ix, msg, key, kp, &c);
}

// The merges and deletes rely on this order, since they use set_union, set_difference and
// binary_search. The range check also keeps bits 30 and 31 clear for the post and head forms.
int sorted_unique(char* msg, const int32_t* rowids, int count, RowidVec* out) {
  if (out->reserve(msg, count) < 0) return -1;
  for (int i = 0; i < count; i++) {
    if (rowids[i] < 0 || rowids[i] > FPST_ROWID_MASK) return sy_msg(msg, "rowid %d out of range.", rowids[i]);
    out->v[i] = rowids[i];
  }
  std::sort(out->v, out->v + count);
  out->n = (int)(std::unique(out->v, out->v + count) - out->v);
  return 0;
}

// Both inputs must be ascending for set_union. A union no longer than the old list means nothing
// is new, and then neither records nor key are written.
int merge_path(const T_FPST_INDEX* ix, char* msg, int32_t key, const T_KEY_POSTS& kp, const RowidVec& add) {
  RowidVec old, all;
  if (read_all(ix, msg, key, kp, &old) < 0) return -1;
  if (all.reserve(msg, old.n + add.n) < 0) return -1;
  all.n = (int)(std::set_union(old.v, old.v + old.n, add.v, add.v + add.n, all.v) - all.v);
  if (all.n == old.n) return 0;  // every rowid was there already
  T_KEY_POSTS k = kp;
  k.post_count = old.n;  // marked posts are dropped by the rewrite
  // Lowered by as much as post_count, so that replace_list afterwards adds only the rowids that
  // are really new.
  k.occurrences = kp.occurrences - (kp.post_count - old.n);
  return replace_list(ix, msg, key, k, all.v, all.n);
}

}  // namespace fpst_rowid

namespace {

constexpr char kChunkSite[] = "src-ts/ts-fpst-rowid";

}  // namespace

// Makes the same choice between heap and malloc as fpst_build_rewrite_chunks, so wsp_heap() must
// give the same answer at both calls. Null is accepted, which lets callers release after a failed
// build.
void fpst_free_rewrite_chunks(uint8_t* buf) {
  if (!buf) return;
  C_PAGE_HEAP* heap = wsp_heap();
  if (heap)
    sy_heap_free(heap, buf);
  else
    free(buf);
}

// Packs ascending rowids into consecutive areas of FPST_AREA_SIZE bytes. On success the caller
// owns *buf and releases it with fpst_free_rewrite_chunks; on failure *buf is not set.
int fpst_build_rewrite_chunks(char* msg, const int32_t* rowids, int n, int reserve_percent, uint8_t** buf,
                              int* length) {
  // A percentage outside 0..50 is not refused but counts as no reserve.
  if (reserve_percent < 0 || reserve_percent > 50) reserve_percent = 0;
  int usable = FPST_AREA_SIZE - (int)((int64_t)reserve_percent * FPST_AREA_SIZE / 100);
  // A post takes at most 4 bytes, so usable / 4 posts fit in an area at worst. With 400 usable
  // bytes and 250 rowids this gives 250 / 100 + 2 = 4 areas where 3 suffice; the addition covers
  // the rounded-down part and leaves one spare.
  int areas = n / (usable / 4) + 2;
  size_t bytes = (size_t)areas * FPST_AREA_SIZE;
  // Working memory that other writers hold now is given back soon: the
  // buffer is waited for, within a bound, before the rewrite gives up.
  C_PAGE_HEAP* heap = wsp_heap();
  uint8_t* b = nullptr;
  for (int retry = 0;; retry++) {
    b = (uint8_t*)(heap ? sy_heap_alloc_at(heap, kChunkSite, __LINE__, bytes) : malloc(bytes));
    if (b) break;
    // The count starts at 0, so there are FPST_REWRITE_BUFFER_RETRIES + 1 attempts, with a pause
    // between them.
    if (retry == FPST_REWRITE_BUFFER_RETRIES)
      return sy_msg(msg, "insufficient working memory %d (C9988).", (int)bytes);
    sy_sleep_ms(FPST_REWRITE_BUFFER_WAIT_MS);
  }
  int i = 0, at = 0;
  while (i < n) {
    uint8_t* area = b + at;
    // Bytes behind the last post stay 0xFF, the same filling the in-place insert puts behind its
    // posts.
    memset(area, 0xFF, FPST_AREA_SIZE);
    int used;
    i += fpst_pack_rowid_posts(rowids + i, nullptr, nullptr, n - i, area, usable, &used, nullptr);
    // Areas before the last count at full size, including their reserved space, so each starts at
    // a multiple of FPST_AREA_SIZE. The last adds only its used bytes: two full areas and 40 bytes
    // give 2 * FPST_AREA_SIZE + 40.
    at += i < n ? FPST_AREA_SIZE : used;
  }
  *buf = b;
  *length = at;
  return 0;
}

// Shared by all indexes of the process. The counters are atomic but independent, so a reset during
// updates can leave a mixture of old and new values.
static T_FPST_UPDATE_STATS g_update_stats;

T_FPST_UPDATE_STATS* fpst_update_stats(void) { return &g_update_stats; }

void fpst_update_stats_reset(void) {
  T_FPST_UPDATE_STATS& s = g_update_stats;
  for (std::atomic<int32_t>* c : {&s.merge_new, &s.merge_in_place, &s.merge_rewrite, &s.refused_page,
                                  &s.refused_tail, &s.spare, &s.delete_marked, &s.delete_rebuilt})
    c->store(0, std::memory_order_relaxed);
}

int fpst_read_posts_set(const T_FPST_INDEX* ix, char* msg, int32_t key, int at_most, const int32_t* excl, int nexcl,
                        int32_t low, int32_t high, int32_t* out, int* count, int* pages_read) {
  *count = 0;
  if (pages_read) *pages_read = 0;
  // An impossible range is an empty result, not an error.
  if (low < 0 || low > high) return 0;
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  T_ROWID_READ c = {low, high, ix->rowid_count - 1, excl, nexcl, -1, out, at_most, nullptr, nullptr, 0, 0, 0,
                    kp.post_count};
  if (read_key(ix, msg, key, kp, &c) < 0) return -1;
  *count = c.stored;
  if (pages_read) *pages_read = c.pages;
  // A read cut short by at_most owes only that many posts: with 10 posts and at_most 4, 4 are
  // expected. Without the limit, 8 stored and 2 skipped account for all 10.
  int expect = std::min(at_most, kp.post_count);
  if (low == 0 && high == INT32_MAX && c.stored + c.skipped < expect)
    return sy_msg(msg, "%s key %d post chain corrupted (%d+%d=%d, %d).", ix->name, key, c.stored, c.skipped,
                  c.stored + c.skipped, expect);
  return 0;
}

// skip counts posts that remain after the exclusions, so the list is read whole first and the
// window is copied out afterwards. For posts 3, 5, 8, 9 with 5 excluded, skip 1 and at_most 1 give
// 8.
int fpst_read_posts_set_b(const T_FPST_INDEX* ix, char* msg, int32_t key, int skip, int at_most,
                          const int32_t* excl, int nexcl, int32_t* out, int* count) {
  *count = 0;
  if (skip < 0 || at_most <= 0) return 0;
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  RowidVec all;
  if (all.reserve(msg, std::max(kp.post_count, 0) + 1) < 0) return -1;
  int n = 0;
  if (fpst_read_posts_set(ix, msg, key, all.cap, excl, nexcl, 0, INT32_MAX, all.v, &n, nullptr) < 0) return -1;
  for (int i = skip; i < n && *count < at_most; i++) out[(*count)++] = all.v[i];
  return 0;
}

int fpst_read_rowid_list(const T_FPST_INDEX* ix, char* msg, int32_t key, int32_t low, int32_t high,
                         C_BIT_ARRAY* set, int* pages_read) {
  if (pages_read) *pages_read = 0;
  if (low < 0 || low > high) return 0;
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  // The set's prepared size is the bound: list posts beyond it are left out but counted, so the
  // check below still adds up.
  T_ROWID_READ c = {low, high, set->m_prepared - 1, nullptr, 0, -1, nullptr, INT32_MAX, set, nullptr, 0, 0, 0,
                    kp.post_count};
  if (read_key(ix, msg, key, kp, &c) < 0) return -1;
  if (pages_read) *pages_read = c.pages;
  if (low == 0 && high == INT32_MAX && c.stored + c.skipped < kp.post_count)
    return sy_msg(msg, "%s key %d post chain corrupted (%d+%d=%d, %d).", ix->name, key, c.stored, c.skipped,
                  c.stored + c.skipped, kp.post_count);
  return 0;
}

int fpst_merge_rowid_list(const T_FPST_INDEX* ix, char* msg, int32_t key, const int32_t* rowids, int count) {
  if (ix->post_type != FPST_TYPE_ROWID) return sy_msg(msg, "%s is no rowid-list index.", ix->name);
  if (count <= 0) return 0;
  RowidVec add;
  if (sorted_unique(msg, rowids, count, &add) < 0) return -1;
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  if (kp.head.w0 == -1) {
    if (!ix->quick_update) fpst_update_stats()->merge_new.fetch_add(1, std::memory_order_relaxed);
    // Cleared because replace_list derives the change in occurrences from the old post count.
    kp.post_count = 0;
    kp.occurrences = 0;
    return replace_list(ix, msg, key, kp, add.v, add.n);
  }
  // Appending is sound only above the key's last rowid; anything else
  // (a duplicate, a rowid out of order) is merged so the list stays sorted
  // and holds each rowid once.
  if (add.v[0] > kp.last_rowid) {
    RowidVec posts;
    if (posts.reserve(msg, add.n) < 0) return -1;
    for (int i = 0; i < add.n; i++) fpst_post_of_rowid((uint8_t*)(posts.v + i), add.v[i]);
    return fpst_append_posts(ix, msg, key, (const uint8_t*)posts.v, add.n * 4);
  }
  if (ix->quick_update) return fpst_merge_rowids_quick(ix, msg, key, add.v, add.n);
  return fpst_merge_rowids_in_place(ix, msg, key, add.v, add.n);
}

// Rowids the key does not hold are ignored. Depending on the key's form and size it is emptied,
// its posts are marked, or its list is rebuilt.
int fpst_delete_rowids_in_place(const T_FPST_INDEX* ix, char* msg, int32_t key, const int32_t* rowids, int count) {
  if (count <= 0) return 0;
  RowidVec del;
  if (sorted_unique(msg, rowids, count, &del) < 0) return -1;
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  if (kp.head.w0 == -1) return 0;
  if (ix->post_type == FPST_TYPE_UNIQUE || kp.head.w0 < 0) {
    int32_t r = ix->post_type == FPST_TYPE_UNIQUE ? kp.head.w0 : fpst_inline_rowid(kp.head.w0);
    if (!std::binary_search(del.v, del.v + del.n, r)) return 0;
    kp.head = {-1, 0};
    kp.post_count = kp.occurrences = 0;
    kp.last_rowid = -1;
    return ix->keys.set(ix->keys.ctx, msg, key, &kp);
  }
  // Marking needs at least 5 posts and fewer deletions than posts. Deleting 3 of 10 marks;
  // deleting 1 of 4, or 10 of 10, rebuilds.
  int by_marking = kp.post_count >= 5 && del.n < kp.post_count;
  (by_marking ? fpst_update_stats()->delete_marked : fpst_update_stats()->delete_rebuilt)
      .fetch_add(1, std::memory_order_relaxed);
  if (by_marking) {
    // Each call updates the key and kp, so a failure midway leaves the earlier deletions in force.
    // Marking the last live post releases the list and sets the head to -1, which ends the loop.
    for (int i = 0; i < del.n && kp.head.w0 != -1; i++)
      if (fpst_mark_list_rowid_deleted(ix, msg, key, &kp, del.v[i]) < 0) return -1;
    return 0;
  }
  RowidVec old, keep;
  if (read_all(ix, msg, key, kp, &old) < 0) return -1;
  if (keep.reserve(msg, old.n + 1) < 0) return -1;
  keep.n = (int)(std::set_difference(old.v, old.v + old.n, del.v, del.v + del.n, keep.v) - keep.v);
  // None of the rowids was in the list, so it stays as it is.
  if (keep.n == old.n) return 0;
  T_KEY_POSTS k = kp;
  k.occurrences = kp.occurrences - (kp.post_count - old.n);
  k.post_count = old.n;
  return replace_list(ix, msg, key, k, keep.v, keep.n);
}

// Replaces the key's posts with the set's members without reading the old list. The listing must
// be ascending, because replace_list takes its last entry as last_rowid.
int fpst_rewrite_from_set(const T_FPST_INDEX* ix, char* msg, int32_t key, const C_BIT_ARRAY* set) {
  RowidVec all;
  int32_t n = barr_count(set);
  if (all.reserve(msg, n + 1) < 0) return -1;
  int32_t got = 0;
  if (barr_list_all(set, all.v, &got) < 0) return sy_msg(msg, "cannot list rowid set.");
  all.n = got;
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  return replace_list(ix, msg, key, kp, all.v, all.n);
}

int fpst_release_key_posts(const T_FPST_INDEX* ix, char* msg, int32_t key) {
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  T_POST_HEAD old = kp.head;
  kp.head = {-1, 0};
  kp.post_count = kp.occurrences = 0;
  kp.last_rowid = -1;
  // The key is emptied before its records are released, so it never points to freed ones; if this
  // write fails, the list is still whole.
  if (ix->keys.set(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  // A UNIQUE head is a rowid and must not be followed as a page number.
  if (ix->post_type != FPST_TYPE_UNIQUE && old.w0 >= 0) return fpst_free_key_chain(&ix->pages, msg, old, key);
  return 0;
}

int fpst_insert_unique_post(const T_FPST_INDEX* ix, char* msg, int32_t key, const char* key_text, int32_t rowid) {
  T_KEY_POSTS kp;
  if (ix->keys.get(ix->keys.ctx, msg, key, &kp) < 0) return -1;
  // Any head but -1 means the key is taken; the existing post is left untouched.
  if (kp.head.w0 != -1) return sy_msg(msg, "%s duplicated key '%s' (%d) (C1662)", ix->name, key_text, rowid);
  kp.head = {rowid, 0};
  kp.post_count = kp.occurrences = 1;
  kp.last_rowid = rowid;
  return ix->keys.set(ix->keys.ctx, msg, key, &kp);
}
