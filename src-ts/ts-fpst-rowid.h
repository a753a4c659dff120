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
  int32_t rowid_count;  // the base table's rowid count: readers pass over
                        // rowids at or above it; 0 when not known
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

// Lists up to at_most live rowids of a key within [low, high] (INT32_MAX:
// no upper bound) in ascending order into out, leaving out those in the
// ascending exclusion list and those at or above ix->rowid_count when it is
// set; *count gets their number, *pages_read (may be null) the records
// read. A range with a negative low or a high below the low reads nothing.
// A failed page read fails the read, bounded or not. A read of the whole
// list that finds fewer live posts than the key counts fails with "%s key
// %d post chain corrupted (%d+%d=%d, %d).".
int fpst_read_posts_set(const T_FPST_INDEX* ix, char* msg, int32_t key, int at_most, const int32_t* excl, int nexcl,
                        int32_t low, int32_t high, int32_t* out, int* count, int* pages_read);
// The whole list for paging: the first `skip` live rowids (after the
// exclusion) are passed over, then up to at_most are listed into out in
// ascending order; *count gets their number.
int fpst_read_posts_set_b(const T_FPST_INDEX* ix, char* msg, int32_t key, int skip, int at_most,
                          const int32_t* excl, int nexcl, int32_t* out, int* count);
// Decodes one data area of a list read (state in ts-fpst-rowid-int.h):
// posts in order until fewer than 2 bytes or only 0xFF bytes remain, or
// the key's post count has been taken; deleted posts are passed over (the
// rowid still accumulates across them); a rowid above the high bound ends
// the whole read (1), as does a full output; rowids below the low bound,
// beyond the set's bound or excluded are left out. 0 to go on, 1 at the
// read's end, -1 on a corrupt area or a failed set.
struct T_ROWID_READ;
int fpst_decode_rowid_area(T_ROWID_READ* read, char* msg, const uint8_t* area, int length);
// Adds the key's live rowids within [low, high] to a prepared rowid set;
// rowids the set cannot hold are not the table's and are passed over.
// *pages_read (may be null) gets the records read. The caller holds the
// posting lock.
int fpst_read_rowid_list(const T_FPST_INDEX* ix, char* msg, int32_t key, int32_t low, int32_t high,
                         C_BIT_ARRAY* set, int* pages_read);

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
int fpst_merge_rowid_list(const T_FPST_INDEX* ix, char* msg, int32_t key, const int32_t* rowids, int count);
// Appends a run of posts of rowids (4 bytes each, fpst_post_of_rowid) at
// the end of the key's list: an inline head first becomes a single record
// (fpst_inline_to_record), the end record's room is filled, then new data
// areas follow; both counters grow by the posts appended. Posts that are
// not ascending and above the key's last rowid are merged instead, so the
// list stays sorted and holds each rowid once. The caller holds the
// posting lock.
int fpst_append_posts(const T_FPST_INDEX* ix, char* msg, int32_t key, const uint8_t* posts, int length);
// Encodes 4-byte posts into a run of rowid parts in out, from a fresh run
// (the first post takes the 4-byte form), stopping before a post when fewer
// than 4 bytes of room would remain free or when the input is used up.
// *consumed gets the input bytes taken, *written the bytes written, *count
// and the result the posts encoded.
int fpst_encode_rowid_run(const uint8_t* posts, int length, uint8_t* out, int room, int* consumed, int* written,
                          int* count);
// Moves an inline head (length 4: one post) into a single record holding
// that post in the 4-byte form and makes the key's head name it; the
// counters do not change. *new_head gets the record's address.
int fpst_inline_to_record(const T_FPST_INDEX* ix, char* msg, int32_t key, T_POST_HEAD head, int length,
                          T_POST_HEAD* new_head);
// Rewrites a key's list to n = 0 rowids (null head, counters 0) or n = 1
// (inline head of rowid, counters 1); the key is switched first, then the
// old list's records, if any, go. kp is the key's data before.
int fpst_rewrite_small(const T_FPST_INDEX* ix, char* msg, int32_t key, T_KEY_POSTS kp, int n, int32_t rowid);
// Rewrites a key's list sorted, each rowid once, without marked posts;
// nothing for a key of at most one post. The caller holds the key.
int fpst_compact_key_posts(const T_FPST_INDEX* ix, char* msg, int32_t key);
// The two strategies for ascending rowids, each once, that are not all
// above the last rowid of a key that has posts (see above).
int fpst_merge_rowids_quick(const T_FPST_INDEX* ix, char* msg, int32_t key, const int32_t* rowids, int count);
int fpst_merge_rowids_in_place(const T_FPST_INDEX* ix, char* msg, int32_t key, const int32_t* rowids, int count);
// One rowid into its ring page where the page's record has room: 0 placed
// (both counters +1 unless it was there), 1 not placed (nothing changed;
// the refusal is counted), -1 failed. A page with overflow records takes
// none: they hold its higher rowids.
int fpst_insert_rowid_in_place(const T_FPST_INDEX* ix, char* msg, int32_t key, int32_t rowid);
// Re-encodes a data area with one rowid inserted, dropping deleted posts
// and the live post of the same rowid: the rowid goes before the first post
// that is not below it. Each post takes the 2-byte form where its delta
// from the previous one allows. Output goes to pieces of at most `size`
// bytes at out, out + size, ...: a post that would pass a piece's end
// starts the next piece, in the 4-byte form. *pieces gets their number and
// lengths[] their lengths; "re-encoded area takes more than %d pieces." and
// -1 past max_pieces, -1 too when the area is corrupt. *present tells that
// the rowid was there, live, already.
int fpst_reencode_with_rowid(char* msg, const uint8_t* area, int length, int32_t rowid, uint8_t* out, int size,
                             int max_pieces, int* lengths, int* pieces, int* present);
// Packs an ascending list into data areas of 4048 bytes of which the part
// reserve_percent (0..50) of POST_RESERVATION_FACTOR leaves free: every area
// but the last is filled with 0xFF behind its posts, and each starts a run
// of its own. *buf comes from the working memory (the C run time without
// one); the caller gives it back with fpst_free_rewrite_chunks. A buffer
// that cannot be had is tried again every FPST_REWRITE_BUFFER_WAIT_MS, at
// most FPST_REWRITE_BUFFER_RETRIES times, then "insufficient working memory
// %d (C9988)." (its bytes).
#define FPST_REWRITE_BUFFER_RETRIES 500
#define FPST_REWRITE_BUFFER_WAIT_MS 100
void fpst_free_rewrite_chunks(uint8_t* buf);
int fpst_build_rewrite_chunks(char* msg, const int32_t* rowids, int n, int reserve_percent, uint8_t** buf,
                              int* length);
// Removes rowids from a key's list (the strategy without QUICK_UPDATE):
// when the key has at least 5 posts and more than the rowids to remove, by
// marking each in place; else by rewriting the list without them. Rowids the list lacks
// are passed over. A UNIQUE-typed key or an inline head loses its rowid
// when it is among them.
int fpst_delete_rowids_in_place(const T_FPST_INDEX* ix, char* msg, int32_t key, const int32_t* rowids, int count);
// Finds the post of a rowid in a posting list. In a data area the search
// decodes from the area's start and takes the first post whose rowid is the
// one sought, deleted or not: 0 with *offset (1 when none, -1 when the area
// is corrupt). In a chain it starts at first_page (a full page; -1 when the
// list has none), passes whole runs by their SKIP links and pages by NEXT
// while the rowid is at or above the next one's first rowid, then searches
// the page reached with its overflow records, then the tail record (when
// given). 0 with *addr and *offset (counting the 16-byte chain header) when
// found, 0 with *offset -1 when not, -1 on a failed page read. with_locations
// says the posts carry location parts (post type 0).
int fpst_find_rowid_in_list_area(char* msg, const uint8_t* area, int length, int32_t rowid, int* offset);
int fpst_find_rowid_entry_from(const T_FPST_PAGES* pg, char* msg, int with_locations, int32_t first_page,
                               T_RECORD_ADDR tail, int32_t rowid, T_RECORD_ADDR* addr, int* offset);
// The same for a rowid list from its head: a single record is searched
// whole; a null or inline head holds no post on a page.
int fpst_find_rowid_entry(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t rowid, T_RECORD_ADDR* addr,
                          int* offset);
// Marks the post of one rowid deleted, given the key's data (updated when
// the counters change): 1 when nothing changed (no such post, or marked
// already), 0 when marked (both counters -1; the last live post takes the
// list's records with it and leaves a null head), -1 on failure. An inline
// head of that rowid becomes null.
int fpst_mark_list_rowid_deleted(const T_FPST_INDEX* ix, char* msg, int32_t key, T_KEY_POSTS* kp, int32_t rowid);
// Replaces a key's whole list by the rowids of a set.
int fpst_rewrite_from_set(const T_FPST_INDEX* ix, char* msg, int32_t key, const C_BIT_ARRAY* set);
// Gives back every record of a key's list and clears its head and counts.
int fpst_release_key_posts(const T_FPST_INDEX* ix, char* msg, int32_t key);

// UNIQUE-typed keys: the rowid lives in the head itself. A key that holds a
// rowid already fails with "%s duplicated key '%s' (%d) (C1662)".
int fpst_insert_unique_post(const T_FPST_INDEX* ix, char* msg, int32_t key, const char* key_text, int32_t rowid);

#endif
