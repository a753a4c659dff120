// Rewriting a key's posts (post type 0) from posts held in memory: the
// new posting has no deleted posts, ascending rowids, every chain page
// filled up to the configured reserve, and the old posting's pages go back
// to the file. The new posting is written to fresh records first; the key's
// head is switched only when it is complete, and the old records are
// released after, so a failure midway leaves the old posting whole. The
// posts are packed by data areas into one work area, then written in runs
// of 64 chain pages linked by SKIP (ts-fpst-chain.h).
//
// Posts in memory are four parallel arrays (rowid, location count, markup
// class, handle of the location part in a C_LOCATION_BYTES). Location
// parts stay encoded: a post read from the old posting is written to the
// new one by a copy of its bytes, never decoded and encoded again.
//
// Data areas of a rewritten posting (4048 bytes each, reserve r =
// POST_RESERVATION_FACTOR% of 4048):
//
//   0 .. used       posts packed from a fresh run (first in the full form),
//                   used <= 4048 - r
//   used .. 4048    0xFF, on every area but the last; the last area is the
//                   tail record (or the single record) and ends at used
#ifndef SRC_TS_TS_FPST_REWRITE_H
#define SRC_TS_TS_FPST_REWRITE_H

#include <stdint.h>

#include "src-ts/ts-fpst-locbytes.h"
#include "src-ts/ts-fpst-post.h"

// A sorted posting spread over this many records or more is rewritten by
// the reorder all the same.
#define FPST_REORDER_RECORDS 64
// Attempts at working memory before a rewrite gives up.
#define FPST_ALLOC_ATTEMPTS 50

// Posts of one key in memory, with the locations they refer to.
struct T_POST_ARRAYS {
  int32_t* rowids;
  uint8_t* counts;
  uint8_t* classes;
  uint32_t* handles;
  int n;
  int cap;
  C_LOCATION_BYTES locs;
};

// Room for cap posts (50 attempts, then the message
// "insufficient working memory %d (%s)." with cap and the site code).
int fpst_post_arrays_alloc(const T_FPST_WRITER* w, char* msg, T_POST_ARRAYS* a, int cap, const char* site);
void fpst_post_arrays_free(const T_FPST_WRITER* w, T_POST_ARRAYS* a);
// Keeps the location part of a new post (n delta bytes, as a T_POST_ENTRY
// holds them after its count byte); *handle names it for the arrays. Posts
// that share one location part may share its handle.
int fpst_post_arrays_keep_part(T_POST_ARRAYS* a, char* msg, const uint8_t* deltas, int n, uint32_t* handle);
// Reads every live post of the key into the arrays (sized for at least the
// key's post count); *records gets the records read. The caller holds the
// posting lock. A failed read (a page that cannot be read, a chain that
// holds fewer live posts than the count without IGNORE_POST_CORRUPTION) is
// logged as "failed to read disk post (%d,%d)." (count, counter) and
// returned with the reader's message. A key that counts posts but has none
// is accepted with 0 posts when IGNORE_POST_CORRUPTION is on; otherwise it
// logs "key %d data corrupted (%d,%d)." and fails with "%s key %d(%s): data
// corrupted (%d,%d)-(%d,%d)." (index name, key, its text, count, counter,
// posts, records) unless msg holds a message already.
int fpst_read_disk_post(const T_FPST_WRITER* w, char* msg, int32_t key, const T_KEY_POSTS* kp, T_POST_ARRAYS* a,
                        int* records);

// Sorts the arrays by rowid together (insertion sort: stable, cheap on
// nearly sorted input); *changed tells whether an entry moved.
void fpst_sort_post_arrays_changed(int32_t* rowids, uint8_t* counts, uint8_t* classes, uint32_t* handles, int n,
                                   int* changed);

// Packs posts from *next on into one data area of at most room bytes from a
// fresh run; *next advances past the posts packed and *used gets the bytes.
// Rowids are masked to 30 bits in the array. The area must have
// LOCBYTES_PART_MAX bytes more behind room: the bytes past *used are
// written (the fill of the area's rest is the caller's).
int fpst_pack_post_arrays(T_POST_ARRAYS* a, int* next, uint8_t* area, int room, int* used);

// Replaces the key's posting by the n posts of the arrays (rowids
// ascending). old_* are the key data the caller read. The key's last rowid
// becomes rowids[n - 1]; its occurrence counter old_occ + n - old_count (0
// when n is 0 or the sum is negative). The caller holds the posting lock.
int fpst_rewrite_key_posts(const T_FPST_WRITER* w, char* msg, int32_t key, T_POST_HEAD old_head,
                           int32_t old_count, int32_t old_occ, T_POST_ARRAYS* a);

// The rest of a replacement once the new posting is written (head; fresh
// when it lies in records of its own, named when the key already names
// them): checks the head, sets the key's head, post count n, occurrence
// counter old_occ + n - old_count (0 when n is 0 or the sum is negative)
// and last rowid (when n >= 1), then gives the old posting's records back.
// On a failure before the key is set the new records are given back.
int fpst_switch_key_posting(const T_FPST_WRITER* w, char* msg, int32_t key, T_POST_HEAD old_head,
                            int32_t old_count, int32_t old_occ, T_POST_HEAD head, bool fresh, bool named, int n,
                            int32_t last_rowid);
// Bytes a rewritten data area is filled to at most (the reserve of
// POST_RESERVATION_FACTOR, 0..50 percent, kept free).
int fpst_rewrite_room(const T_FPST_WRITER* w);

// Adds rowids (n, ascending, each once) with the location part of entry to
// a key of two posts or more in records (kp: its data, as the caller read
// them) by one walk over its areas, the old posts' bytes copied in runs
// into the new posting, which is byte for byte what
// fpst_insert_rowids_by_arrays writes. 0 done; 1 when the posting is not
// one this way takes (posts out of order or counted otherwise, a damaged
// area, a page that cannot be read, a rowid the key holds while the writer
// does not replace, too little memory): nothing is written, msg is left
// as it was, and the caller takes the arrays' way; -1 a failure of the
// write. The caller holds the posting lock exclusive.
int fpst_insert_rowids_by_runs(const T_FPST_WRITER* w, char* msg, int32_t key, const T_KEY_POSTS* kp,
                               const uint8_t* entry, const int32_t* rowids, int n);

// Reads the key's posts and rewrites them when they are out of order or
// span 64 records or more, under the posting lock held exclusive; the
// occurrence counter stays as it was.
int fpst_reorder_key_posts(const T_FPST_WRITER* w, char* msg, int32_t key);

// Puts a key's gathered posts in order: reorders a text key, compacts a
// rowid list (post type 1), nothing for UNIQUE-typed keys. Both hold the
// posting lock exclusive for the whole rewrite, which also keeps two
// sessions from putting keys of one index in order at once (the task of
// the descriptor's store lock, a spin lock that must not be held across
// page I/O). 0 or a failure.
int fpst_store_key_posts(const T_FPST_WRITER* w, char* msg, int32_t key);

#endif
