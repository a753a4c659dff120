// Reading text posts through the posting descriptor: by key number, under
// the posting lock, with copies, and the preloads; see ts-fpst-text.h.
#include <stdint.h>
#include <string.h>

#include <algorithm>

#include "src-ts/ts-abort.h"
#include "src-ts/ts-fpst-key.h"
#include "src-ts/ts-fpst-text-int.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

namespace {

// Reads the posts of one key for callers that have a posting descriptor and a session. The public
// readers pack their limits into a KeyRead; read_key binds the index seams, looks up the key's
// head and count, and passes them with the caller's arrays to a chain reader. The locked forms do
// this under the shared posting lock, while the plain forms take no lock themselves. The copying
// reader and the preloads use fpst_read_post_data with temporary arrays from T_TEXT_WORK. A read
// result of 1 means that the key's count promises posts but its head is empty.
const char kSite[] = "src-ts/ts-fpst2";

char* smsg(int session) { return session_message_buffer(session); }

template <typename T>
T* work_array(int n) {
  // The cast makes the product a size_t: 600,000,000 posts of 4 bytes need 2,400,000,000 bytes,
  // more than an int holds.
  return (T*)sfile_mem_alloc(wsp_heap(), kSite, __LINE__, (size_t)n * sizeof(T));
}

// Holds the posting lock shared with a given wait, released on every path.
struct SharedPosting {
  C_POST_DESC* d;
  int session;
  int rc;
  SharedPosting(C_POST_DESC* dd, int s, int32_t wait_s) : d(dd), session(s) {
    // A negative wait selects the plain lock call; zero or more is passed on as the wait. Callers
    // must test rc, since the constructor cannot return the failure.
    rc = wait_s < 0 ? fpst_lock_posting(d, session, 0) : fpst_lock_posting_wait(d, session, 0, wait_s);
  }
  ~SharedPosting() {
    // Only a lock that was obtained is given back; after a failed attempt there is nothing to
    // release.
    if (rc == 0) fpst_unlock_posting(d, session);
  }
  // A copy would release the same lock a second time.
  SharedPosting(const SharedPosting&) = delete;
  SharedPosting& operator=(const SharedPosting&) = delete;
};

}  // namespace

// The session number is the pointer value of ctx itself, as read_key packs it into abort_ctx;
// nothing is dereferenced.
int fpst_text_abort_poll(void* ctx, char* msg) {
  return task_abort_poll(task_abort_record(), msg, (int)(intptr_t)ctx);
}

int fpst_text_work_alloc(T_TEXT_WORK* w, int n) {
  // Cleared first, because a failed attempt goes through fpst_text_work_free, which tests each
  // pointer.
  memset(w, 0, sizeof *w);
  // A key without posts still gets arrays of one element, so n ends up as at least 1.
  const int c = n > 0 ? n : 1;
  for (int attempt = 0; attempt < FPST_TEXT_ALLOC_ATTEMPTS; attempt++) {
    w->rowids = work_array<int32_t>(c);
    w->counts = work_array<uint8_t>(c);
    w->classes = work_array<uint8_t>(c);
    w->handles = work_array<uint32_t>(c);
    if (w->rowids && w->counts && w->classes && w->handles) {
      w->n = c;
      fpst_locbuf_init(&w->locbuf, c);
      return 0;
    }
    // Gives back whatever part of the set was obtained and clears the pointers, so that the next
    // attempt leaks nothing. After the last attempt w is empty and the caller has nothing to free.
    fpst_text_work_free(w);
    // Another session may give memory back meanwhile.
    sy_sleep_ms(1);
  }
  return -1;
}

void fpst_text_work_free(T_TEXT_WORK* w) {
  C_PAGE_HEAP* h = wsp_heap();
  if (w->rowids) sfile_mem_free(h, w->rowids);
  if (w->counts) sfile_mem_free(h, w->counts);
  if (w->classes) sfile_mem_free(h, w->classes);
  if (w->handles) sfile_mem_free(h, w->handles);
  fpst_locbuf_free(&w->locbuf);
  // Clearing the pointers keeps a second call from freeing the same arrays again.
  memset(w, 0, sizeof *w);
}

namespace {

// What a key read asks beyond its arrays: the whole key from lowest to
// highest_wanted, or the posts of the candidates among.
struct KeyRead {
  // Room in the caller's arrays, in posts; it becomes the capacity of the read.
  int wanted;
  int32_t counter_cap, record_count, highest_rowid;
  const int32_t* excl;
  int nexcl;
  // Both bounds are inclusive.
  int32_t lowest, highest_wanted;
  const int32_t* among;  // null: the whole read
  int namong;
};

int read_key(C_POST_DESC* d, int session, int32_t key, const KeyRead& q, C_LOCATION_BUFFER* locbuf,
             int32_t* rowids, uint8_t* counts, uint8_t* classes, uint32_t* handles, int* stored, int* pages_read) {
  char* msg = smsg(session);
  *stored = *pages_read = 0;
  // An empty or negative range is a successful read of nothing, decided before the key is looked
  // up.
  if (q.lowest < 0 || q.lowest > q.highest_wanted) return 0;
  T_FPST_STORE store;
  T_FPST_INDEX ix;
  if (fpst_store_bind(&store, d->file, session, &ix) < 0) return -1;
  T_KEY_POSTS kp;
  if (ix.keys.get(ix.keys.ctx, msg, key, &kp) < 0) return -1;
  T_POST_READ rd = {};
  rd.excl = q.excl;
  rd.nexcl = q.excl != nullptr ? q.nexcl : 0;
  rd.among = q.among;
  rd.namong = q.among != nullptr ? q.namong : 0;
  rd.rowids = rowids;
  rd.counts = counts;
  rd.classes = classes;
  // Without a location buffer the handles are dropped too, so the chain reader leaves that array
  // untouched. The zeroed rd has no locbytes, so locations that are wanted arrive decoded in
  // locbuf.
  rd.handles = locbuf != nullptr ? handles : nullptr;
  rd.locbuf = locbuf;
  // The chain reader lowers this further to the key's post count: wanted 10 with a count of 7
  // reads at most 7.
  rd.capacity = q.wanted > 0 ? q.wanted : 0;
  rd.highest_rowid = q.highest_rowid;
  rd.counter_cap = q.counter_cap;
  rd.record_count = q.record_count;
  rd.abort_poll = fpst_text_abort_poll;
  rd.abort_ctx = (void*)(intptr_t)session;
  const int rc = q.among != nullptr
                     ? fpst_read_chain_posts_among(&ix, msg, key, kp.head, kp.post_count, q.highest_wanted, &rd)
                     : fpst_read_chain_posts(&ix, msg, key, kp.head, kp.post_count, q.lowest, q.highest_wanted, &rd);
  *stored = rd.stored;
  *pages_read = rd.pages_read;
  // Only failures of the chain read are logged here. A result of 1 goes to the caller in silence,
  // and failures of the bind or the key look-up return earlier with just their message.
  if (rc < 0) {
    log_error_site(msg, kSite, __LINE__);
    write_log_line(LOG_ERROR, "cannot read post data (key %d) (C6220).\n", key);
  }
  return rc;
}

int read_key_locked(C_POST_DESC* d, int session, int32_t key, const KeyRead& q, C_LOCATION_BUFFER* locbuf,
                    int32_t* rowids, uint8_t* counts, uint8_t* classes, uint32_t* handles, int* stored,
                    int* pages_read) {
  *stored = *pages_read = 0;
  SharedPosting hold(d, session, -1);
  if (hold.rc < 0) return hold.rc;
  const int rc = read_key(d, session, key, q, locbuf, rowids, counts, classes, handles, stored, pages_read);
  // Folds the empty-head result 1 into 0, so callers of the locked forms see it as a read with
  // *stored 0.
  return rc < 0 ? rc : 0;
}

}  // namespace

// With wanted above 0, an inline head fills element 0 of the arrays even when its post is filtered
// out, so rely on *stored and not on the contents. A read from 0 to INT32_MAX also checks the
// list: when stored and skipped posts together fall short of the smaller of wanted and the post
// count, it fails as corrupted, unless the configuration ignores that.
int fpst_read_post_data(C_POST_DESC* d, int session, int32_t key, int wanted, int32_t counter_cap,
                        int32_t record_count, int32_t highest_rowid, const int32_t* excl, int nexcl, int32_t lowest,
                        int32_t highest_wanted, C_LOCATION_BUFFER* locbuf, int32_t* rowids, uint8_t* counts,
                        uint8_t* classes, uint32_t* handles, int* stored, int* pages_read) {
  const KeyRead q = {wanted, counter_cap, record_count, highest_rowid, excl, nexcl, lowest, highest_wanted, nullptr, 0};
  return read_key(d, session, key, q, locbuf, rowids, counts, classes, handles, stored, pages_read);
}

int fpst_read_post_data_locked(C_POST_DESC* d, int session, int32_t key, int wanted, int32_t counter_cap,
                               int32_t record_count, int32_t highest_rowid, const int32_t* excl, int nexcl,
                               int32_t lowest, int32_t highest_wanted, C_LOCATION_BUFFER* locbuf, int32_t* rowids,
                               uint8_t* counts, uint8_t* classes, uint32_t* handles, int* stored, int* pages_read) {
  const KeyRead q = {wanted, counter_cap, record_count, highest_rowid, excl, nexcl, lowest, highest_wanted, nullptr, 0};
  return read_key_locked(d, session, key, q, locbuf, rowids, counts, classes, handles, stored, pages_read);
}

// The candidates must be in ascending order, since the reader's cursor over them only moves
// forward. Room for namong posts is enough, as each candidate matches at most one post of an
// ascending list. A null among turns this into an ordinary read from rowid 0.
int fpst_read_post_data_among(C_POST_DESC* d, int session, int32_t key, const int32_t* among, int namong,
                              int32_t highest_rowid, const int32_t* excl, int nexcl, int32_t highest_wanted,
                              C_LOCATION_BUFFER* locbuf, int32_t* rowids, uint8_t* counts, uint8_t* classes,
                              uint32_t* handles, int* stored, int* pages_read) {
  const KeyRead q = {namong, 0, 0, highest_rowid, excl, nexcl, 0, highest_wanted, among, namong};
  return read_key(d, session, key, q, locbuf, rowids, counts, classes, handles, stored, pages_read);
}

int fpst_read_post_data_among_locked(C_POST_DESC* d, int session, int32_t key, const int32_t* among, int namong,
                                     int32_t highest_rowid, const int32_t* excl, int nexcl, int32_t highest_wanted,
                                     C_LOCATION_BUFFER* locbuf, int32_t* rowids, uint8_t* counts, uint8_t* classes,
                                     uint32_t* handles, int* stored, int* pages_read) {
  const KeyRead q = {namong, 0, 0, highest_rowid, excl, nexcl, 0, highest_wanted, among, namong};
  return read_key_locked(d, session, key, q, locbuf, rowids, counts, classes, handles, stored, pages_read);
}

// Copies a slice of the key's posts into the caller's arrays. first_index counts the posts left
// after the highest_rowid and excl filters, not positions in the stored list.
int fpst_read_posts_locked(C_POST_DESC* d, int session, int32_t key, int first_index, int at_most,
                           int32_t highest_rowid, const int32_t* excl, int nexcl, int32_t* rowids, uint8_t* counts,
                           uint8_t* classes, uint16_t** location_ptrs, uint16_t* locations, int location_cells,
                           int* number) {
  char* msg = smsg(session);
  *number = 0;
  // Held from the count to the end of the copy, so that the arrays sized by n still fit the list
  // that is read.
  SharedPosting hold(d, session, -1);
  if (hold.rc < 0) return hold.rc;
  int32_t n = 0, occurrences = 0;
  if (fpst_key_counts(d, session, key, &n, &occurrences) < 0) return -1;
  T_TEXT_WORK w;
  if (fpst_text_work_alloc(&w, n) < 0) return sy_msg(msg, "insufficient working memory %d (C8177).", n);
  int stored = 0, pages = 0;
  const bool want_locations = locations != nullptr || location_ptrs != nullptr;
  int rc = fpst_read_post_data(d, session, key, n, occurrences, 0, highest_rowid, excl, nexcl, 0, INT32_MAX,
                               want_locations ? &w.locbuf : nullptr, w.rowids, w.counts, w.classes,
                               want_locations ? w.handles : nullptr, &stored, &pages);
  if (rc == 1) rc = sy_msg(msg, "%s post read error (C8178)", fpst_index_name(d));
  int take = 0;
  // With 5 posts stored, first_index 2 and at_most 10 take 3. An index outside the stored posts or
  // a negative at_most takes none, which is no error.
  if (rc == 0 && first_index >= 0 && first_index < stored) take = std::min(stored - first_index, std::max(at_most, 0));
  if (rc == 0 && locations != nullptr) {
    // The cells are summed before anything is copied, so a location array that is too small fails
    // with the caller's arrays untouched and *number 0.
    int64_t cells = 0;
    for (int j = 0; j < take; j++) cells += w.counts[first_index + j];
    if (cells > location_cells)
      rc = sy_msg(msg, "%s key %d: %d locations for %d cells (C8179).", fpst_index_name(d), key, (int)cells,
                  location_cells);
  }
  if (rc == 0) {
    int at = 0;
    for (int j = 0; j < take; j++) {
      const int i = first_index + j;
      if (rowids) rowids[j] = w.rowids[i];
      if (counts) counts[j] = w.counts[i];
      if (classes) classes[j] = w.classes[i];
      if (want_locations) {
        const uint16_t* from = fpst_locbuf_item(&w.locbuf, w.handles[i]);
        uint16_t* to = locations != nullptr ? locations + at : nullptr;
        if (to != nullptr) memcpy(to, from, (size_t)w.counts[i] * sizeof(uint16_t));
        if (location_ptrs) location_ptrs[j] = to;
        // Locations are packed without gaps: counts of 3, 0 and 2 start at cells 0, 3 and 3.
        at += w.counts[i];
      }
    }
    *number = take;
  }
  fpst_text_work_free(&w);
  return rc;
}

// Reads the whole list and throws the posts away; what remains is the pages the read brought
// through the buffer cache. No highest rowid, exclusions or locations are asked for.
int fpst_preload_key_posts(C_POST_DESC* d, int session, int32_t key, int32_t post_count, int32_t counter,
                           int32_t record_count) {
  char* msg = smsg(session);
  T_TEXT_WORK w;
  // Allocated before the lock is taken, so that the retries and their sleeps do not hold up
  // writers.
  if (fpst_text_work_alloc(&w, post_count) < 0)
    return sy_msg(msg, "insufficient working memory %d (C8197).", post_count);
  int rc;
  {
    // The inner block ends the lock before the arrays are freed.
    SharedPosting hold(d, session, -1);
    rc = hold.rc;
    int stored = 0, pages = 0;
    if (rc == 0)
      rc = fpst_read_post_data(d, session, key, post_count, counter, record_count, -1, nullptr, 0, 0, INT32_MAX,
                               nullptr, w.rowids, w.counts, w.classes, nullptr, &stored, &pages);
    if (rc == 1) rc = sy_msg(msg, "%s post read error (C8198)", fpst_index_name(d));
  }
  fpst_text_work_free(&w);
  return rc;
}

// Returns 1 when preloading is switched off, and 0 when the limit is too low, the posts are not
// text posts or the pass is complete. The first failure ends the pass.
int fpst_preload_large_keys(C_POST_DESC* d, int session, int32_t record_count) {
  if (!d->preload_switch) return 1;
  if (d->preload_limit < FPST_PRELOAD_MIN_LIMIT || d->post_type != FPST_TYPE_TEXT) return 0;
  int32_t total = 0;
  if (fpst_key_total(d, session, &total) < 0) return -1;
  int32_t read = 0;
  for (int32_t key = 0; key < total && read < d->preload_limit; key++) {
    int32_t posts = 0, counter = 0;
    if (fpst_key_counts(d, session, key, &posts, &counter) < 0) return -1;
    // Small keys are passed over without using up preload_limit, which counts only the keys
    // actually read.
    if (posts < FPST_PRELOAD_LARGE_POSTS) continue;
    const int rc = fpst_preload_key_posts(d, session, key, posts, counter, record_count);
    if (rc < 0) {
      log_error_site(smsg(session), kSite, __LINE__);
      return rc;
    }
    read++;
  }
  return 0;
}
