// Keys of an open inverted file through its descriptor, and the keyword
// entry points of the rowid-only indexes.
#include "src-ts/ts-fpst-key.h"

#include <string.h>

#include <vector>

#include "src-ts/ts-abort.h"
#include "src-ts/ts-btr.h"
#include "src-ts/ts-btrcode.h"
#include "src-ts/ts-conf.h"
#include "src-ts/ts-fpst-bulk.h"
#include "src-ts/ts-fpst-del.h"
#include "src-ts/ts-fpst-post-bind.h"
#include "src-ts/ts-fpst-rowid.h"
#include "src-ts/ts-fpst-store.h"
#include "src-ts/ts-kdir.h"
#include "src-ts/ts-log.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-clock.h"
#include "sys/sy-msg.h"

static const char kSite[] = "src-ts/ts-fpst1";

static char* smsg(int session) { return session_message_buffer(session); }

static C_BTREE* tree_of(C_POST_DESC* d, int session) {
  C_BTREE* t = d->file != nullptr ? d->file->btree : nullptr;
  if (t == nullptr) sy_msg(smsg(session), "%s is not open as an index.", d->index_name);
  return t;
}

// ---- key directory --------------------------------------------------------

int fpst_find_key(C_POST_DESC* d, int session, int32_t* key, const char* keyword, int length) {
  C_BTREE* t = tree_of(d, session);
  if (t == nullptr) return -1;
  if (length <= 0) return sy_msg(smsg(session), "cannot look up a null keyword (%d).", length);
  if (length > BTR_MAX_KEY_LEN) return sy_msg(smsg(session), "key too long (%d).", length);
  // The tree compares NUL-terminated texts; a keyword with a NUL inside
  // cannot be a key of it.
  if (memchr(keyword, 0, (size_t)length) != nullptr) return 1;
  char text[BTR_MAX_KEY_LEN + 1];
  memcpy(text, keyword, (size_t)length);
  text[length] = 0;
  return btr_lookup(session, t, text, key);
}

int fpst_key_text(C_POST_DESC* d, int session, int32_t key, char* buffer, int capacity) {
  C_BTREE* t = tree_of(d, session);
  return t == nullptr ? -1 : btr_key_get_text(session, t, key, buffer, capacity);
}

int fpst_key_total(C_POST_DESC* d, int session, int32_t* count) {
  C_BTREE* t = tree_of(d, session);
  return t == nullptr ? -1 : btr_key_count(session, t, count);
}

int fpst_key_counts(C_POST_DESC* d, int session, int32_t key, int32_t* post_count, int32_t* occurrences) {
  C_BTREE* t = tree_of(d, session);
  return t == nullptr ? -1 : btr_keydata_get_pair(session, t, key, post_count, occurrences);
}

int fpst_key_data(C_POST_DESC* d, int session, int32_t key, T_POST_HEAD* head, int32_t* post_count,
                  int32_t* occurrences) {
  C_BTREE* t = tree_of(d, session);
  if (t == nullptr) return -1;
  // Word 1 carries location bytes of an inline text post, not only a slot:
  // read the words whole.
  T_KEY_DATA kd;
  if (btr_keydata_get_all(session, t, key, &kd) < 0) return -1;
  head->w0 = kd.w[0];
  head->w1 = kd.w[1];
  if (post_count != nullptr) *post_count = kd.w[2];
  if (occurrences != nullptr) *occurrences = kd.w[3];
  return 0;
}

int fpst_key_head(C_POST_DESC* d, int session, int32_t key, T_POST_HEAD* head) {
  return fpst_key_data(d, session, key, head, nullptr, nullptr);
}

int fpst_set_key_head(C_POST_DESC* d, int session, int32_t key, int32_t w0, int32_t w1) {
  C_BTREE* t = tree_of(d, session);
  return t == nullptr ? -1 : btr_keydata_set_post_addr(session, t, key, w0, w1);
}

int fpst_add_key_counts(C_POST_DESC* d, int session, int32_t key, int32_t add_posts, int32_t add_occurrences) {
  C_BTREE* t = tree_of(d, session);
  return t == nullptr ? -1 : btr_keydata_add(session, t, key, add_posts, add_occurrences);
}

int fpst_touch_key_text(C_POST_DESC* d, int session, int32_t key) {
  C_BTREE* t = tree_of(d, session);
  return t == nullptr ? -1 : btr_keydata_touch_page(session, t, key);
}

// ---- helpers of the entry points ------------------------------------------

// Looks the keyword up under the shared index lock (waiting without limit):
// 0 found, 1 absent, negative failure.
static int lookup_shared(C_POST_DESC* d, int session, const char* keyword, int length, int32_t* key) {
  if (fpst_lock_index_wait(d, session, 0, LOCKSET_NO_LIMIT) < 0) return -1;
  int r = fpst_find_key(d, session, key, keyword, length);
  fpst_unlock_index(d, session);
  return r;
}

// Creates the key under the exclusive index lock with the given head,
// counters and last rowid; 0 new, 1 when it existed (another session made
// it meanwhile), negative failure. *key gets its number either way. The last
// rowid is written before the locks go: the tree starts it at 0, and a
// session that found the key in between would append a lower rowid after
// the new key's own, out of order. A session that finds the key without
// the index lock changes its list under the posting lock, so that lock is
// held too, from before the key is in the tree until its data are whole.
static int create_key(C_POST_DESC* d, int session, const char* keyword, int length, T_POST_HEAD head,
                      int32_t count, int32_t last_rowid, int32_t* key) {
  C_BTREE* t = tree_of(d, session);
  if (t == nullptr) return -1;
  if (fpst_lock_index_wait(d, session, 1, LOCKSET_NO_LIMIT) < 0) return -1;
  if (fpst_lock_posting_wait(d, session, 1, LOCKSET_NO_LIMIT) < 0) {
    fpst_unlock_index(d, session);
    return -1;
  }
  int r = btr_insert(session, t, keyword, length, head.w0, head.w1, count, count, key, nullptr, nullptr);
  if (r == 0 && last_rowid != 0 && btr_keydata_set_word4(session, t, *key, last_rowid) < 0) r = -1;
  fpst_unlock_posting(d, session);
  fpst_unlock_index(d, session);
  return r;
}

// Finds or creates a key with a null head and counters 0.
static int find_or_create(C_POST_DESC* d, int session, const char* keyword, int length, int32_t* key) {
  int r = lookup_shared(d, session, keyword, length, key);
  if (r != 1) return r;
  r = create_key(d, session, keyword, length, {-1, 0}, 0, 0, key);
  return r < 0 ? r : 0;
}

// Runs a change of one key's list under the exclusive posting lock with the
// key recorded as under update.
template <typename F>
static int under_update(C_POST_DESC* d, int session, int32_t key, F change) {
  if (fpst_hold_key_for_update(d, session, key) < 0) return -1;
  T_FPST_STORE store;
  T_FPST_INDEX ix;
  int r = fpst_store_bind(&store, d->file, session, &ix);
  if (r == 0) r = change(&ix, smsg(session));
  if (r < 0) log_error_site(smsg(session), kSite, __LINE__);
  fpst_release_key_update(d, session);
  return r;
}

// Every entry point that changes a list stops before any change when the
// session's task was aborted.
static int abort_poll(int session) { return task_abort_poll(task_abort_record(), smsg(session), session); }

static int need_type(C_POST_DESC* d, int session, int type) {
  if (d->post_type == type) return 0;
  return sy_msg(smsg(session), "%s: post type %d expected, index has %d.", d->index_name, type, d->post_type);
}

// A delete would write the list itself and miss the posts the bulk run's
// posting cache still holds for the key: it is refused in bulk mode.
static int no_cache(C_POST_DESC* d, int session) {
  if (d->post_cache == nullptr) return 0;
  return sy_msg(smsg(session), "%s is in bulk indexing mode.", d->index_name);
}

// Offers a rowid of an existing key to the posting cache of bulk mode: 0
// held, 1 when it must be merged directly (no cache, or not taken),
// negative failure.
static int offer_rowid(C_POST_DESC* d, int session, int32_t key, int32_t rowid) {
  if (d->post_cache == nullptr) return 1;
  T_FPST_ROWID_SINK s;
  fpst_rowid_sink_init(&s, d, session);
  int r = fpst_bulk_offer_rowid(d, session, &s.sink, key, rowid);
  if (r < 0) log_error_site(smsg(session), kSite, __LINE__);
  return r;
}

// ---- entry points by keyword ---------------------------------------------

int fpst_insert_unique_post(C_POST_DESC* d, int session, const char* keyword, int length, const char* key_text,
                            int32_t rowid) {
  if (abort_poll(session) < 0 || need_type(d, session, FPST_TYPE_UNIQUE) < 0) return -1;
  if (rowid < 0 || rowid > FPST_ROWID_MASK) return sy_msg(smsg(session), "rowid %d out of range.", rowid);
  int32_t key = -1;
  int r = create_key(d, session, keyword, length, {rowid, 0}, 1, 0, &key);
  if (r <= 0) return r < 0 ? -1 : 0;
  return under_update(d, session, key, [&](T_FPST_INDEX* ix, char* msg) {
    return fpst_insert_unique_post(ix, msg, key, key_text, rowid);
  }) < 0 ? -1 : 0;
}

int fpst_insert_posts_of_keyword(C_POST_DESC* d, int session, const char* keyword, int length, int32_t rowid) {
  if (abort_poll(session) < 0) return -1;
  if (need_type(d, session, FPST_TYPE_ROWID) < 0) return -1;
  if (rowid < 0 || rowid > FPST_ROWID_MASK) return sy_msg(smsg(session), "rowid %d out of range.", rowid);
  // Rowids of a table with a ROWID field need not come in order: each is
  // merged into its place.
  if (d->post_cache == nullptr && d->rowid_field >= 0)
    return fpst_merge_rowids_of_keyword(d, session, keyword, length, &rowid, 1) < 0 ? -1 : 0;
  int32_t key = -1;
  int r;
  if (ts_conf()->exclusive_keyword_lookup) {
    r = lookup_shared(d, session, keyword, length, &key);
  } else {
    // Without the index lock a look-up may meet a page that a concurrent
    // key creation is splitting; it is simply tried again.
    r = fpst_find_key(d, session, &key, keyword, length);
    for (int retry = 0; r < 0 && retry < 3; retry++) {
      sy_sleep_ms(1);
      r = fpst_find_key(d, session, &key, keyword, length);
    }
  }
  if (r < 0) return -1;
  if (r == 1) {
    r = create_key(d, session, keyword, length, {(int32_t)((uint32_t)rowid | 0x80000000u), 0}, 1, rowid, &key);
    if (r < 0) return -1;
    if (r == 0) return 0;
  }
  r = offer_rowid(d, session, key, rowid);
  if (r <= 0) return r < 0 ? -1 : 0;
  uint8_t post[4];
  fpst_post_of_rowid(post, rowid);
  return under_update(d, session, key, [&](T_FPST_INDEX* ix, char* msg) {
    return fpst_append_posts(ix, msg, key, post, 4);
  }) < 0 ? -1 : 0;
}

int fpst_append_posts_locked(C_POST_DESC* d, int session, int32_t key, const uint8_t* posts, int length) {
  if (abort_poll(session) < 0 || need_type(d, session, FPST_TYPE_ROWID) < 0) return -1;
  return under_update(d, session, key, [&](T_FPST_INDEX* ix, char* msg) {
    return fpst_append_posts(ix, msg, key, posts, length);
  });
}

int fpst_merge_rowids_of_keyword(C_POST_DESC* d, int session, const char* keyword, int length,
                                 const int32_t* rowids, int count) {
  if (abort_poll(session) < 0) return -1;
  if (need_type(d, session, FPST_TYPE_ROWID) < 0) return -1;
  int32_t key = -1;
  int r = find_or_create(d, session, keyword, length, &key);
  if (r < 0 || count <= 0) return r;
  if (d->post_cache == nullptr)
    return under_update(d, session, key, [&](T_FPST_INDEX* ix, char* msg) {
      return fpst_merge_rowid_list(ix, msg, key, rowids, count);
    });
  // Bulk mode: the rowids the cache does not take are merged in one call.
  // Every rowid is checked before the cache holds any of them.
  for (int i = 0; i < count; i++)
    if (rowids[i] < 0 || rowids[i] > FPST_ROWID_MASK) return sy_msg(smsg(session), "rowid %d out of range.", rowids[i]);
  std::vector<int32_t> rest;
  for (int i = 0; i < count; i++) {
    r = offer_rowid(d, session, key, rowids[i]);
    if (r < 0) return -1;
    if (r == 1) rest.push_back(rowids[i]);
  }
  if (rest.empty()) return 0;
  return under_update(d, session, key, [&](T_FPST_INDEX* ix, char* msg) {
    return fpst_merge_rowid_list(ix, msg, key, rest.data(), (int)rest.size());
  });
}

int fpst_delete_rowids_of_key(C_POST_DESC* d, int session, int32_t key, const int32_t* rowids, int count) {
  if (abort_poll(session) < 0) return -1;
  if (d->post_type == FPST_TYPE_TEXT) return need_type(d, session, FPST_TYPE_ROWID);
  if (no_cache(d, session) < 0) return -1;
  if (conf_live(ts_conf()->quick_update)) {
    // The quick delete marks the rowids record by record under its own hold
    // of the key.
    T_FPST_STORE store;
    T_FPST_INDEX ix;
    if (fpst_store_bind(&store, d->file, session, &ix) < 0) return -1;
    T_FPST_DESC_WRITER dw;
    fpst_writer_bind(&dw, &ix, d, session);
    int r = fpst_delete_sorted_rowids_locked(&dw.w, smsg(session), key, rowids, count);
    if (r < 0) log_error_site(smsg(session), kSite, __LINE__);
    return r;
  }
  return under_update(d, session, key, [&](T_FPST_INDEX* ix, char* msg) {
    return fpst_delete_rowids_in_place(ix, msg, key, rowids, count);
  });
}

int fpst_delete_rowids_by_keyword_b(C_POST_DESC* d, int session, const char* keyword, int length,
                                    const int32_t* rowids, int count) {
  if (abort_poll(session) < 0) return -1;
  int32_t key = -1;
  int r = lookup_shared(d, session, keyword, length, &key);
  if (r != 0) return r;
  T_POST_HEAD head;
  if (fpst_key_head(d, session, key, &head) < 0) return -1;
  if (head.w0 == -1) return 0;
  return fpst_delete_rowids_of_key(d, session, key, rowids, count);
}

int fpst_drop_key_posts(C_POST_DESC* d, int session, int32_t key) {
  C_BTREE* t = tree_of(d, session);
  if (t == nullptr) return -1;
  T_KEY_DATA kd;
  if (btr_keydata_get_all(session, t, key, &kd) < 0) return -1;
  kd.w[0] = -1;
  kd.w[1] = 0;
  kd.w[2] -= 1;
  kd.w[3] -= 1;
  return btr_keydata_set_all(session, t, key, &kd);
}

int fpst_drop_key_posts_locked(C_POST_DESC* d, int session, int32_t key) {
  return under_update(d, session, key, [&](T_FPST_INDEX*, char*) { return fpst_drop_key_posts(d, session, key); });
}

int fpst_delete_key_posts(C_POST_DESC* d, int session, const char* keyword) {
  if (abort_poll(session) < 0) return -1;
  if (need_type(d, session, FPST_TYPE_UNIQUE) < 0) return -1;
  int32_t key = -1;
  int r = lookup_shared(d, session, keyword, (int)strlen(keyword), &key);
  if (r != 0) return r < 0 ? -1 : 1;
  T_POST_HEAD head;
  if (fpst_key_head(d, session, key, &head) < 0) return -1;
  if (head.w0 == -1) return 1;
  // Read again under the lock: another session may have removed it.
  return under_update(d, session, key, [&](T_FPST_INDEX*, char*) {
    T_POST_HEAD now;
    if (fpst_key_head(d, session, key, &now) < 0) return -1;
    return now.w0 == -1 ? 1 : fpst_drop_key_posts(d, session, key);
  });
}

// ---- readers ----------------------------------------------------------------

static bool excluded(const int32_t* excl, int nexcl, int32_t rowid) {
  for (int i = 0; i < nexcl; i++)
    if (excl[i] == rowid) return true;
  return false;
}

// The rowid a UNIQUE-typed head holds when it lies in [low, high] and is
// not excluded. The stored rowid has bit 31 clear: it is used as it stands.
static void unique_pick(T_POST_HEAD head, int32_t low, int32_t high, const int32_t* excl, int nexcl, int32_t* rowid,
                        int* found) {
  *found = 0;
  if (head.w0 < 0 || low < 0 || high < low || head.w0 < low || head.w0 > high) return;
  if (excluded(excl, nexcl, head.w0)) return;
  *rowid = head.w0;
  *found = 1;
}

int fpst_unique_read_in_range(C_POST_DESC* d, int session, int32_t key, int32_t low, int32_t high, int32_t* rowid,
                              int* found) {
  return fpst_unique_read_excluding(d, session, key, low, high, nullptr, 0, rowid, found);
}

int fpst_unique_read_excluding(C_POST_DESC* d, int session, int32_t key, int32_t low, int32_t high,
                               const int32_t* excl, int nexcl, int32_t* rowid, int* found) {
  *found = 0;
  if (need_type(d, session, FPST_TYPE_UNIQUE) < 0) return -1;
  T_POST_HEAD head;
  if (fpst_key_head(d, session, key, &head) < 0) return -1;
  unique_pick(head, low, high, excl, nexcl, rowid, found);
  return 0;
}

int fpst_read_key_posts_locked(C_POST_DESC* d, int session, int32_t key, int32_t low, int32_t high,
                               const int32_t* excl, int nexcl, int32_t* rowid, int* found) {
  *found = 0;
  if (fpst_lock_posting_wait(d, session, 0, LOCKSET_NO_LIMIT) < 0) return -1;
  int r = fpst_unique_read_excluding(d, session, key, low, high, excl, nexcl, rowid, found);
  fpst_unlock_posting(d, session);
  return r;
}

int fpst_unique_set_bit_locked(C_POST_DESC* d, int session, int32_t key, int32_t low, int32_t high,
                               C_BIT_ARRAY* set) {
  int32_t rowid = -1;
  int found = 0;
  if (fpst_read_key_posts_locked(d, session, key, low, high, nullptr, 0, &rowid, &found) < 0) return -1;
  // A rowid the set cannot hold is not the table's.
  if (!found || rowid >= set->m_prepared) return 0;
  if (barr_set(set, smsg(session), rowid, nullptr) < 0) {
    log_error_site(smsg(session), "src-ts/ts-fpst3", __LINE__);
    return -1;
  }
  return 0;
}

int fpst_unique_set_bit_excluding(C_POST_DESC* d, int session, int32_t key, int32_t low, int32_t high,
                                  const int32_t* excl, int nexcl, C_BIT_ARRAY* set) {
  if (fpst_unique_set_bit_locked(d, session, key, low, high, set) < 0) return -1;
  if (nexcl > 0) barr_clear_list(set, excl, nexcl, nullptr);
  return 0;
}

int fpst_read_posts_by_key_text(C_POST_DESC* d, int session, const char* keyword, int length,
                                const int32_t* excl, int nexcl, int32_t low, int32_t high, int32_t* rowid,
                                int* found) {
  *found = 0;
  if (need_type(d, session, FPST_TYPE_UNIQUE) < 0) return -1;
  if (fpst_lock_index_wait(d, session, 0, LOCKSET_NO_LIMIT) < 0) return -1;
  int32_t key = -1;
  T_POST_HEAD head = {-1, 0};
  int r = fpst_find_key(d, session, &key, keyword, length);
  if (r == 0) r = fpst_key_head(d, session, key, &head);
  fpst_unlock_index(d, session);
  if (r != 0) return r < 0 ? -1 : 0;
  unique_pick(head, low, high, excl, nexcl, rowid, found);
  return 0;
}

static int read_list_locked(C_POST_DESC* d, int session, int32_t key, const int32_t* excl, int nexcl,
                            int32_t low, int32_t high, C_BIT_ARRAY* set) {
  if (need_type(d, session, FPST_TYPE_ROWID) < 0) return -1;
  if (fpst_lock_posting(d, session, 0) < 0) return -1;
  T_FPST_STORE store;
  T_FPST_INDEX ix;
  int r = fpst_store_bind(&store, d->file, session, &ix);
  // Rowids the set cannot hold are not the table's: they are passed over.
  if (r == 0) r = fpst_read_rowid_list(&ix, smsg(session), key, low, high, set, nullptr);
  fpst_unlock_posting(d, session);
  if (r < 0) log_error_site(smsg(session), "src-ts/ts-fpst3", __LINE__);
  if (r == 0 && nexcl > 0) barr_clear_list(set, excl, nexcl, nullptr);
  return r;
}

int fpst_read_rowid_list_locked(C_POST_DESC* d, int session, int32_t key, int32_t low, int32_t high,
                                C_BIT_ARRAY* set) {
  return read_list_locked(d, session, key, nullptr, 0, low, high, set);
}

int fpst_collect_posts_locked(C_POST_DESC* d, int session, int32_t key, const int32_t* excl, int nexcl,
                              int32_t low, int32_t high, C_BIT_ARRAY* set) {
  return read_list_locked(d, session, key, excl, nexcl, low, high, set);
}
