// Rowid lists of an index (post type 1) and UNIQUE-typed keys (post type 2):
// reading a key's rowids whole or by range into arrays or a C_BIT_ARRAY,
// merging rowids in, marking or rewriting them out, and releasing a key.
//
// Key data reach the key directory through T_FPST_KEYS. Every list written
// from scratch goes to fresh records first; the key's head is switched only
// when the new list is complete, and the old records are released after, so
// a failure midway leaves the old list whole.
//
// The caller holds the index's posting lock exclusively around the writers
// and shared around the readers.
#ifndef SRC_TS_TS_FPST_ROWID_H
#define SRC_TS_TS_FPST_ROWID_H

#include <stdint.h>

#include <atomic>

#include "src-ts/ts-bitarr.h"
#include "src-ts/ts-fpst-chain.h"

// A key's entry: post head, post count, occurrence counter, last rowid.
struct T_KEY_POSTS {
  T_POST_HEAD head;
  int32_t post_count;
  int32_t occurrences;
  int32_t last_rowid;
};

struct T_FPST_KEYS {
  void* ctx;
  int (*get)(void* ctx, char* msg, int32_t key, T_KEY_POSTS* out);
  int (*set)(void* ctx, char* msg, int32_t key, const T_KEY_POSTS* in);
};

struct T_FPST_INDEX {
  T_FPST_PAGES pages;
  T_FPST_KEYS keys;
  int post_type;      // FPST_TYPE_ROWID or FPST_TYPE_UNIQUE
  int quick_update;   // QUICK_UPDATE
  char name[32];      // index name for messages
  const T_FPST_EXTENTS* extents;  // may be null
  int reserve_percent;  // POST_RESERVATION_FACTOR, 0..50: part of every area
                        // a rewritten list leaves free
};

// Update statistics of rowid lists, process-wide, raised without a lock
// (relaxed; a lost increment is accepted). The report prints them on its
// lines "P3 I(C/U/R)", "(F-L/S)" and "P3 D(M/R)".
struct T_FPST_UPDATE_STATS {
  std::atomic<int32_t> merge_new;        // C: merges into a key without posts
  std::atomic<int32_t> merge_in_place;   // U: merges that placed every rowid in place
  std::atomic<int32_t> merge_rewrite;    // R: merges that rewrote the list
  std::atomic<int32_t> refused_page;     // F: in-place insertions refused at a ring or last full page
  std::atomic<int32_t> refused_tail;     // L: in-place insertions refused with only the tail found
  std::atomic<int32_t> spare;            // S: printed, never raised
  std::atomic<int32_t> delete_marked;    // M: deletes that marked rowids in place
  std::atomic<int32_t> delete_rebuilt;   // R: deletes that rebuilt the list
};
T_FPST_UPDATE_STATS* fpst_update_stats(void);
void fpst_update_stats_reset(void);

// Reads the live rowids of a key from lowest to highest_wanted (INT32_MAX:
// no bound), leaving out rowids above highest_rowid (negative: no limit) and
// those in the ascending exclusion list. At most cap rowids are stored in out;
// *stored gets their number. A failed page read fails the read, bounded or
// not. A read of the whole list that finds fewer live posts than the key
// counts fails with "%s key %d post chain corrupted (%d+%d=%d, %d).".
int fpst_read_rowids(const T_FPST_INDEX* ix, char* msg, int32_t key, int32_t lowest, int32_t highest_wanted,
                     int32_t highest_rowid, const int32_t* excl, int nexcl, int32_t* out, int cap, int* stored);
// The same into a prepared rowid set (bits are added, none cleared).
int fpst_read_rowid_set(const T_FPST_INDEX* ix, char* msg, int32_t key, int32_t lowest, int32_t highest_wanted,
                        int32_t highest_rowid, const int32_t* excl, int nexcl, C_BIT_ARRAY* set, int* stored);

// Merges rowids (any order, duplicates allowed) into a key's list; rowids
// already present change nothing. Rowids all above the key's last rowid are
// appended at the list's end. Any other list is merged by the strategy
// QUICK_UPDATE picks:
//   on   the rowids are grouped by the record that covers them and each
//        group is merged into its record: a single record or the tail is
//        written anew at the list's end, a ring page is re-encoded, and
//        what no longer fits it goes to new full pages after it in the ring
//        and an overflow record;
//   off  each rowid is inserted in place into its ring page while the
//        page's record has room; the first that finds none sends it and the
//        rest to a rewrite of the whole list. Rowids of the last full page
//        or the tail always go to the rewrite.
int fpst_merge_rowids(const T_FPST_INDEX* ix, char* msg, int32_t key, const int32_t* rowids, int count);
// Removes rowids from a key's list: with QUICK_UPDATE, or a list long
// enough, by marking in place; else by rewriting the list without them.
int fpst_delete_rowid_list(const T_FPST_INDEX* ix, char* msg, int32_t key, const int32_t* rowids, int count);
// Replaces a key's whole list by the rowids of a set.
int fpst_rewrite_from_set(const T_FPST_INDEX* ix, char* msg, int32_t key, const C_BIT_ARRAY* set);
// Gives back every record of a key's list and clears its head and counts.
int fpst_release_key_posts(const T_FPST_INDEX* ix, char* msg, int32_t key);

// UNIQUE-typed keys: the rowid lives in the head itself. A key that holds a
// rowid already fails with "%s duplicated key '%s' (%d) (C1662)".
int fpst_insert_unique_post(const T_FPST_INDEX* ix, char* msg, int32_t key, const char* key_text, int32_t rowid);

#endif
