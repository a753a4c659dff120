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

int fpst_writer_aborted(const T_FPST_WRITER* w, char* msg) {
  return w->abort_poll && w->abort_poll(w->abort_ctx, msg) < 0 ? -1 : 0;
}

int fpst_check_rowid(char* msg, int32_t rowid) {
  if (rowid < 0 || rowid > FPST_ROWID_MASK) return sy_msg(msg, "rowid %d out of range.", rowid);
  return 0;
}

int fpst_min_locations(int32_t max_post_size, int32_t occurrences) {
  static const int k_fewest[8] = {0, 2, 3, 4, 6, 8, 10, 11};
  if (max_post_size <= 0 || occurrences < max_post_size) return 0;
  int32_t q = occurrences / max_post_size;
  return k_fewest[q >= 7 ? 7 : q];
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


// Finds a keyword, without the index lock or under it held shared; a
// failing look-up without the lock is tried again after a short pause. The
// key data are read under the posting lock, which every writer of them
// holds: without it the copy could mix two appends' halves (the head of one,
// the counters of the other).
int fpst_find_keyword(const T_FPST_WRITER* w, char* msg, const char* text, int len, int locked, int32_t* key,
                      T_KEY_POSTS* kp) {
  if (locked && fpst_index_lock(w, msg, 0) < 0) return -1;
  int rc = -1;
  for (int attempt = 0; attempt <= (locked ? 0 : FPST_LOOKUP_RETRIES); attempt++) {
    if (attempt > 0) sy_sleep_ms(1);
    rc = w->words.find(w->words.ctx, msg, text, len, key);
    if (rc == 0) {
      if (fpst_posting_lock(w, msg, *key) < 0) {
        rc = -1;
        break;
      }
      rc = fpst_get_key(w, msg, *key, kp);
      fpst_posting_unlock(w);
    }
    if (rc >= 0) break;
  }
  if (locked) fpst_index_unlock(w);
  return rc;
}

int fpst_sorted_rowids(const T_FPST_WRITER* w, char* msg, const int32_t* rowids, int n, int32_t** out, int* m) {
  int32_t* v = (int32_t*)fpst_work_alloc(w, (size_t)(n > 0 ? n : 1) * 4, __LINE__);
  if (!v) return sy_msg(msg, "insufficient working memory (C9128).");
  for (int i = 0; i < n; i++) {
    if (fpst_check_rowid(msg, rowids[i]) < 0) {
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
  if (fpst_sorted_rowids(w, msg, rowids, n, &list, &m) < 0) return -1;
  int rc = 0;
  bool index_held = false;
  if (key == -1) {
    // The posting lock is taken before the key exists: see fpst_insert_post.
    rc = fpst_index_lock(w, msg, 1);
    index_held = rc == 0;
    if (rc == 0 && (rc = fpst_posting_lock(w, msg, -1)) < 0) {
      fpst_index_unlock(w);
      index_held = false;
    }
    T_KEY_POSTS none = {{-1, 0}, 0, 0, -1};
    if (rc == 0 && (rc = w->words.create(w->words.ctx, msg, text, len, &none, &key)) < 0) fpst_posting_unlock(w);
    if (rc >= 0) w->key_under_update->store(key, std::memory_order_relaxed);
  } else {
    rc = fpst_posting_lock(w, msg, key);
  }
  if (rc >= 0) {
    T_KEY_POSTS kp;
    rc = fpst_get_key(w, msg, key, &kp);
    if (rc == 0 && kp.head.w0 != -1) {
      // Another writer gave the key posts meanwhile: merge into them.
      fpst_posting_unlock(w);
      if (index_held) fpst_index_unlock(w);
      index_held = false;
      rc = m > 0 ? fpst_insert_rowids_by_rewrite(w, msg, key, entry, list, m) : 0;
      fpst_work_free(w, list);
      if (rc == 0) *out_key = key;
      return rc < 0 ? -1 : 0;
    }
    if (rc == 0 && m == 1) {
      sy_put_le32(entry, (uint32_t)list[0] | 0x80000000u);
      if (elen <= FPST_INLINE_BYTES) {
        kp.head = fpst_entry_head(entry);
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
        rc = fpst_post_arrays_keep_part(&a, msg, entry + 5, elen - 5, &h);
        if (rc == 0) {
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
  if (fpst_writer_aborted(w, msg) < 0) return -1;
  if (count > FPST_MAX_LOCATIONS) count = FPST_MAX_LOCATIONS;
  if (w->ix->quick_update) return fpst_add_locations_alt(w, msg, text, len, count, klass, locations, rowids, n);
  return fpst_add_locations_by_page(w, msg, text, len, count, klass, locations, rowids, n);
}

// ---- adding one post -------------------------------------------------------

// The usual post of a new record: the keyword has a key with posts, and the
// post is appended. The key is looked up once without a lock and its data
// read once, under the posting lock, for the append itself: 1 appended, 0
// when the post wants the general way (the look-up found nothing or
// failed, the key has no posts, the post is only counted; nothing
// changed), -1 failure.
static int append_to_found_key(const T_FPST_WRITER* w, char* msg, const char* text, int len, const uint8_t* entry,
                               int elen, int32_t& key) {
  if (w->words.find(w->words.ctx, msg, text, len, &key) != 0) return 0;
  if (fpst_posting_lock(w, msg, key) < 0) return -1;
  T_KEY_POSTS kp;
  int rc = 0;
  if (fpst_get_key(w, msg, key, &kp) == 0 && kp.head.w0 != -1 &&
      entry[4] % 16 >= fpst_min_locations(w->max_post_size, kp.occurrences))
    rc = fpst_append_entries_to(w, msg, key, kp, entry, elen) < 0 ? -1 : 1;
  fpst_posting_unlock(w);
  return rc;
}

int fpst_insert_post(const T_FPST_WRITER* w, char* msg, const char* text, int len, int count, int klass,
                     const uint16_t* locations, int32_t rowid) {
  if (fpst_writer_aborted(w, msg) < 0) return -1;
  if (count > FPST_MAX_LOCATIONS) count = FPST_MAX_LOCATIONS;
  if (fpst_check_rowid(msg, rowid) < 0) return -1;
  if (!w->cache && w->rowid_field)
    return fpst_add_post_locations(w, msg, text, len, count, klass, locations, &rowid, 1);
  uint8_t entry[FPST_ENTRY_MAX];
  int elen;
  if (fpst_encode_post(msg, rowid, count, klass, locations, entry, &elen) < 0) return -1;
  return fpst_insert_entry(w, msg, text, len, entry, elen);
}

// fpst_insert_entry, naming the key it posted to in key (-1 when none).
static int insert_entry(const T_FPST_WRITER* w, char* msg, const char* text, int len, const uint8_t* entry, int elen,
                        int32_t& key) {
  const int32_t rowid = (int32_t)(sy_get_le32(entry) & FPST_ROWID_MASK);
  key = -1;
  // Look-ups under the index lock and the posting cache of a bulk run go
  // the general way only.
  if (!w->exclusive_lookup && !w->cache) {
    int done = append_to_found_key(w, msg, text, len, entry, elen, key);
    if (done != 0) return done < 0 ? -1 : 0;
  }
  T_KEY_POSTS kp;
  int rc = fpst_find_keyword(w, msg, text, len, w->exclusive_lookup, &key, &kp);
  if (rc < 0) return -1;
  if (rc == 1 || kp.head.w0 == -1) {
    bool index_held = false;
    if (rc == 1) {
      // A new key is created with its first post in one step, under the
      // index lock, so no reader sees it without its post. The key is in
      // the tree before its data are whole, and a writer that finds it
      // without the index lock goes straight for its posts under the
      // posting lock: so that lock is held from before the key exists, or
      // that writer's post would be overwritten by the first one's data.
      if (fpst_index_lock(w, msg, 1) < 0) return -1;
      if (fpst_posting_lock(w, msg, -1) < 0) {
        fpst_index_unlock(w);
        return -1;
      }
      index_held = true;
      T_KEY_POSTS first = {{-1, 0}, 0, 0, -1};
      if (elen <= FPST_INLINE_BYTES) first = {fpst_entry_head(entry), 1, 1, rowid};
      rc = w->words.create(w->words.ctx, msg, text, len, &first, &key);
      if (rc < 0 || (rc == 0 && elen <= FPST_INLINE_BYTES)) {
        fpst_posting_unlock(w);
        fpst_index_unlock(w);
        return rc < 0 ? -1 : 0;
      }
      w->key_under_update->store(key, std::memory_order_relaxed);
    } else if (fpst_posting_lock(w, msg, key) < 0) {
      return -1;
    }
    rc = fpst_get_key(w, msg, key, &kp);
    bool stored = false;
    if (rc == 0 && kp.head.w0 == -1) {
      if (elen <= FPST_INLINE_BYTES) {
        kp.head = fpst_entry_head(entry);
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

int fpst_insert_entry(const T_FPST_WRITER* w, char* msg, const char* text, int len, const uint8_t* entry,
                      int elen) {
  int32_t key;
  return insert_entry(w, msg, text, len, entry, elen, key);
}

int fpst_insert_entry_run(const T_FPST_WRITER* w, char* msg, const char* text, int len, const uint8_t* entries,
                          int length) {
  if (length <= 0) return 0;
  const int first = post_entry_length(entries);
  if (first > length) return sy_msg(msg, "post entries cut at byte 0 of %d.", length);
  // The first post finds or makes the key exactly as a post of its own.
  int32_t key = -1;
  if (insert_entry(w, msg, text, len, entries, first, key) < 0) return -1;
  if (first == length) return 0;
  T_KEY_POSTS kp;
  int rc = 0;
  if (key < 0) {
    rc = fpst_find_keyword(w, msg, text, len, w->exclusive_lookup, &key, &kp);
    if (rc != 0) return rc < 0 ? -1 : sy_msg(msg, "%s: key of %d bytes lost.", w->ix->name, len);
  }
  if (fpst_posting_lock(w, msg, key) < 0) return -1;
  rc = fpst_get_key(w, msg, key, &kp);
  if (rc < 0) {
    fpst_posting_unlock(w);
    return -1;
  }
  // Each post meets the fewest-locations rule with the occurrence counter
  // it would have met when posted alone: every post before it raised that
  // counter by one, whether it was stored or only counted.
  uint8_t small[4096];
  uint8_t* kept = length - first <= (int)sizeof small ? small : (uint8_t*)fpst_work_alloc(w, (size_t)length, __LINE__);
  if (kept == nullptr) {
    fpst_posting_unlock(w);
    return sy_msg(msg, "insufficient working memory %d (C1815).", length);
  }
  int32_t occurrences = kp.occurrences, counted = 0;
  int n = 0;
  for (int at = first; at < length && rc == 0;) {
    const int e = post_entry_length(entries + at);
    if (e > length - at) {
      rc = sy_msg(msg, "post entries cut at byte %d of %d.", at, length);
      break;
    }
    if (entries[at + 4] % 16 < fpst_min_locations(w->max_post_size, occurrences)) {
      counted++;
    } else {
      memcpy(kept + n, entries + at, (size_t)e);
      n += e;
    }
    occurrences++;
    at += e;
  }
  if (rc == 0) {
    kp.occurrences += counted;
    rc = n > 0 ? fpst_append_entries_to(w, msg, key, kp, kept, n) : fpst_set_key(w, msg, key, &kp);
  }
  if (kept != small) fpst_work_free(w, kept);
  fpst_posting_unlock(w);
  return rc < 0 ? -1 : 0;
}
