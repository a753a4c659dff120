// Key walks of an index and key-range scans: the B-tree cursors
// (ts-btrcur.h) of the index file under its posting descriptor's index
// lock, the counters of a keyword, the posts of every key of a key
// condition in one rowid set, and C_POST_SCAN, which hands out the keys of
// a range in batches of 1024 key numbers with the current key's posts as a
// bit array (rowid-only indexes).
//
// Results: 0, 1 when there is no such key or the walk has ended, negative
// on failure with the text in the session's message buffer.
//
// Locks: every walk step takes the index lock shared on its own, waiting
// at most INDEX_WAIT_TIME ("index busy."); between steps other sessions
// may change the index. Posts are read under the posting lock, never under
// the index lock.
#ifndef SRC_TS_TS_FPST_WALK_H
#define SRC_TS_TS_FPST_WALK_H

#include <stdint.h>

#include "src-ts/ts-bitarr.h"
#include "src-ts/ts-btrcur.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-kcond.h"

#define FPST_SCAN_BATCH 1024

// First or last key that satisfies the condition, its text copied into
// text when given (BTR_MAX_KEY_LEN + 1 bytes). With an exact-key condition
// the cursor is ended at once, so the walk yields that one key.
int fpst_key_first(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c, C_BTREE_CURSOR* cur);
int fpst_key_last(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c, C_BTREE_CURSOR* cur);
// The next (previous) satisfying key; 1 at once, without the lock, when the
// cursor is ended.
int fpst_key_next(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c, C_BTREE_CURSOR* cur);
int fpst_key_prev(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c, C_BTREE_CURSOR* cur);
// Puts the cursor on the key of that text (a walk goes on from it), under
// the index lock; 1 when there is no such key.
int fpst_key_seek(C_POST_DESC* d, int session, const char* text, C_BTREE_CURSOR* cur);
// Up to n following (preceding) key numbers, ending after the stop key.
int fpst_key_next_n(C_POST_DESC* d, int session, int32_t stop_key, C_BTREE_CURSOR* cur, int32_t* keys, int n,
                    int* count);
int fpst_key_prev_n(C_POST_DESC* d, int session, int32_t stop_key, C_BTREE_CURSOR* cur, int32_t* keys, int n,
                    int* count);

// The same cursor calls without the lock.
int fpst_cursor_first(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c,
                      C_BTREE_CURSOR* cur);
int fpst_cursor_last(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c,
                     C_BTREE_CURSOR* cur);
int fpst_cursor_next(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c,
                     C_BTREE_CURSOR* cur);
int fpst_cursor_prev(C_POST_DESC* d, int session, char* text, int32_t* key, C_KEY_CONDITION* c,
                     C_BTREE_CURSOR* cur);
int fpst_cursor_next_n(C_POST_DESC* d, int session, int32_t stop_key, C_BTREE_CURSOR* cur, int32_t* keys, int n,
                       int* count);
int fpst_cursor_prev_n(C_POST_DESC* d, int session, int32_t stop_key, C_BTREE_CURSOR* cur, int32_t* keys, int n,
                       int* count);

// The two counters of a keyword (both 0 first; 1 when it is absent) or of
// a key number.
int fpst_find_key_counts(C_POST_DESC* d, int session, const char* keyword, int length, int32_t* post_count,
                         int32_t* occurrences);
int fpst_key_counts_api(C_POST_DESC* d, int session, int32_t key, int32_t* post_count, int32_t* occurrences);

// The posts of every key that matches the condition, within [low, high],
// into the set (prepared here for the base table's rowid count), minus the
// exclusion list. 1 with an empty set when no key matches.
int fpst_read_posts_by_condition(C_POST_DESC* d, int session, C_KEY_CONDITION* c, const int32_t* excl, int nexcl,
                                 int32_t low, int32_t high, C_BIT_ARRAY* set);

struct C_POST_SCAN {
  C_BTREE_CURSOR begin;
  C_BTREE_CURSOR end;
  int32_t first_key;
  int32_t last_key;
  int32_t batch[FPST_SCAN_BATCH];  // entry 0 holds the current key before the first step
  int32_t batch_index;             // -1 before the first step
  int32_t batch_count;
  const int32_t* excl;             // rowids the posts must not contain
  int32_t nexcl;
  int32_t descending;
};

// Starts a scan over the keys of the condition: the current key is the
// first (descending: the last) and its posts are in the bit array, which
// the caller has prepared (text indexes leave it empty: their caller reads
// the posts itself). 1 when the range is empty.
int fpst_scan_begin(C_POST_DESC* d, int session, C_KEY_CONDITION* c, const int32_t* excl, int nexcl, int descending,
                    C_BIT_ARRAY* bits, C_POST_SCAN* scan);
// Moves to the next key of the range and fills the bit array with its
// posts; 1 at the end.
int fpst_scan_next(C_POST_DESC* d, int session, C_BIT_ARRAY* bits, C_POST_SCAN* scan);
// The current key of a scan.
int32_t fpst_scan_key(const C_POST_SCAN* scan);

void post_scan_copy_position(C_BTREE_CURSOR* to, const C_BTREE_CURSOR* from);

#endif
