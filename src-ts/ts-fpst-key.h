// Keys of an open inverted file through its posting descriptor: the key
// directory's words of a key number, look-ups by keyword, and the entry
// points of the rowid-only indexes that name a key by its keyword (create
// the key when it is new, then change or read its list under the locks).
//
// Key data of a key (the key directory's five words, ts-kdir.h):
//   0-1  post head (ts-fpst-chain.h)
//   2    post count
//   3    occurrence counter (equals the post count for post types 1 and 2)
//   4    last rowid of the list (0 for a key made by the B-tree)
// They are read and written through the B-tree's key-data family, which
// serves an attached key cache in a bulk run.
//
// Locks: key look-ups take the index lock shared, key creation exclusive;
// list changes take the posting lock exclusively and record the key under
// update. The index lock is always released before the posting lock is
// taken here, so no two are ever held together. Every wait of the entry
// points is without limit; the locked readers take the posting lock shared
// with POSTING_WAIT_TIME.
//
// The entry points that change lists poll the session's task abort first
// and stop with "aborted by the user." before any change.
//
// Keywords are byte strings with a length (CP949 texts hold no NUL byte).
// Every function takes the session number and writes its failure text into
// the session's message buffer.
#ifndef SRC_TS_TS_FPST_KEY_H
#define SRC_TS_TS_FPST_KEY_H

#include <stdint.h>

#include "src-ts/ts-bitarr.h"
#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-kcond.h"

// ---- key directory through the descriptor ---------------------------------

// 0 with the key number, 1 when the keyword is absent.
int fpst_find_key(C_POST_DESC* d, int session, int32_t* key, const char* keyword, int length);
// The keyword of a key, cut to capacity - 1 bytes and NUL-terminated.
int fpst_key_text(C_POST_DESC* d, int session, int32_t key, char* buffer, int capacity);
int fpst_key_total(C_POST_DESC* d, int session, int32_t* count);
int fpst_key_counts(C_POST_DESC* d, int session, int32_t key, int32_t* post_count, int32_t* occurrences);
int fpst_key_head(C_POST_DESC* d, int session, int32_t key, T_POST_HEAD* head);
int fpst_key_data(C_POST_DESC* d, int session, int32_t key, T_POST_HEAD* head, int32_t* post_count,
                  int32_t* occurrences);
int fpst_set_key_head(C_POST_DESC* d, int session, int32_t key, int32_t w0, int32_t w1);
int fpst_add_key_counts(C_POST_DESC* d, int session, int32_t key, int32_t add_posts, int32_t add_occurrences);
// Fixes and unfixes the page of the key's text, so that it is cached.
int fpst_touch_key_text(C_POST_DESC* d, int session, int32_t key);

// ---- entry points by keyword ---------------------------------------------

// UNIQUE-typed index: a new key takes the rowid in its head; an existing
// key without a rowid takes it; a key that holds one fails with "%s
// duplicated key '%s' (%d) (C1662)" (index name, key_text, rowid).
int fpst_insert_unique_post(C_POST_DESC* d, int session, const char* keyword, int length, const char* key_text,
                            int32_t rowid);
// Rowid-list index: one rowid of one keyword. A new keyword gets an inline
// head with its last rowid; an existing key merges the rowid in (an append
// when it is above the key's last rowid), so a rowid given twice is kept
// once. -1 on every failure.
int fpst_insert_posts_of_keyword(C_POST_DESC* d, int session, const char* keyword, int length, int32_t rowid);
// Rowid-list index: a list of rowids (any order, duplicates allowed) of one
// keyword, merged by the QUICK_UPDATE strategy. An absent keyword is
// created, with a null head when the list is empty.
int fpst_merge_rowids_of_keyword(C_POST_DESC* d, int session, const char* keyword, int length,
                                 const int32_t* rowids, int count);
// Removes rowids from a keyword's list: 1 when the keyword is absent, 0
// when it has no posts or they are removed. With QUICK_UPDATE the rowids
// are marked record by record (fpst_delete_sorted_rowids_locked), else by
// fpst_delete_rowids_in_place.
int fpst_delete_rowids_by_keyword_b(C_POST_DESC* d, int session, const char* keyword, int length,
                                    const int32_t* rowids, int count);
// The same for a key number.
int fpst_delete_rowids_of_key(C_POST_DESC* d, int session, int32_t key, const int32_t* rowids, int count);
// Rowid-list index: fpst_append_posts (ts-fpst-rowid.h) under the posting
// lock with the key under update, after the task abort poll; the posting
// cache's flush hands its gathered posts over this way.
int fpst_append_posts_locked(C_POST_DESC* d, int session, int32_t key, const uint8_t* posts, int length);
// UNIQUE-typed index: removes the keyword's rowid; 1 when the keyword is
// absent or holds none.
int fpst_delete_key_posts(C_POST_DESC* d, int session, const char* keyword);
// Sets a key's head to null and adds -1 to both counters; the locked form
// takes the posting lock and records the key.
int fpst_drop_key_posts(C_POST_DESC* d, int session, int32_t key);
int fpst_drop_key_posts_locked(C_POST_DESC* d, int session, int32_t key);

// ---- readers ----------------------------------------------------------------

// UNIQUE-typed index, by key number: the key's rowid when it lies in [low,
// high] (a negative low or a high below it reads nothing) and, for the
// excluding forms, is not in the exclusion list; *found 0 otherwise. The
// plain forms take no lock; the locked form takes the posting lock shared
// and waits without limit.
int fpst_unique_read_in_range(C_POST_DESC* d, int session, int32_t key, int32_t low, int32_t high, int32_t* rowid,
                              int* found);
int fpst_unique_read_excluding(C_POST_DESC* d, int session, int32_t key, int32_t low, int32_t high,
                               const int32_t* excl, int nexcl, int32_t* rowid, int* found);
int fpst_read_key_posts_locked(C_POST_DESC* d, int session, int32_t key, int32_t low, int32_t high,
                               const int32_t* excl, int nexcl, int32_t* rowid, int* found);
// UNIQUE-typed index: sets the key's rowid in the prepared set when it lies
// in [low, high] (a rowid the set cannot hold is passed over), under the
// shared posting lock; the excluding form then clears the exclusion list
// from the set.
int fpst_unique_set_bit_locked(C_POST_DESC* d, int session, int32_t key, int32_t low, int32_t high,
                               C_BIT_ARRAY* set);
int fpst_unique_set_bit_excluding(C_POST_DESC* d, int session, int32_t key, int32_t low, int32_t high,
                                  const int32_t* excl, int nexcl, C_BIT_ARRAY* set);
// UNIQUE-typed index: the keyword's rowid when it lies in [low, high] and
// is not in the exclusion list; *found 0 otherwise (an absent keyword too).
int fpst_read_posts_by_key_text(C_POST_DESC* d, int session, const char* keyword, int length,
                                const int32_t* excl, int nexcl, int32_t low, int32_t high, int32_t* rowid,
                                int* found);
// Rowid-list index: adds the key's live rowids in [low, high] that the set
// can hold to the prepared set, under the shared posting lock; the collect
// form then clears the exclusion list from the set.
int fpst_read_rowid_list_locked(C_POST_DESC* d, int session, int32_t key, int32_t low, int32_t high,
                                C_BIT_ARRAY* set);
int fpst_collect_posts_locked(C_POST_DESC* d, int session, int32_t key, const int32_t* excl, int nexcl,
                              int32_t low, int32_t high, C_BIT_ARRAY* set);
// The posts of every key of a simple key range (ts-kcond.h) within [low,
// high] into the set, prepared here for the base table's rowid count: 0,
// 1 with an empty set when no key lies in the range, or the first failure.
int fpst_read_posts_by_range(C_POST_DESC* d, int session, C_KEY_CONDITION* c, int32_t low, int32_t high,
                             C_BIT_ARRAY* set);

#endif
