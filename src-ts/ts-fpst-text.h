// Reading the posts of one key of a text index (post type 0): rowids,
// location counts, markup classes and, on request, the locations into a
// C_LOCATION_BUFFER, from an inline post head, a single record or a chain.
// Posts are filtered on the way: deleted posts, rowids above the table's
// highest rowid, rowids in the caller's exclusion list, rowids outside the
// wanted range and, for a read among candidates, rowids the candidate list
// lacks. A read among candidates stores exactly what the whole read would
// store of those rowids, and leaves unread the chain pages (with their
// overflow records) whose rowid range holds no candidate.
//
// Locks: fpst_read_post_data, fpst_read_chain_posts and fpst_read_data_area
// take none; their callers hold the index's posting lock shared. The
// _locked forms, the verification and the preloads take it themselves.
// Every page is fixed and unfixed one at a time, but for the read among
// candidates, which holds a ring page and the next one (see
// ts-fpst-read-skip.h); no path leaves one fixed,
// and every working array is freed on every path.
//
// Results: 0, 1 where said (a key that counts posts it does not hold, or a
// rowid above the wanted range), negative on failure with the text in the
// message buffer (the session's for the descriptor forms).
#ifndef SRC_TS_TS_FPST_TEXT_H
#define SRC_TS_TS_FPST_TEXT_H

#include <stdint.h>

#include "src-ts/ts-fpst-chain.h"
#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-locbuf.h"
#include "src-ts/ts-fpst-locbytes.h"
#include "src-ts/ts-fpst-rowid.h"

// Keys with at least this many posts are the large keys a preload reads.
#define FPST_PRELOAD_LARGE_POSTS 50000
// A preload limit below this reads nothing.
#define FPST_PRELOAD_MIN_LIMIT 100

// The reading context: the caller's arrays (counts, classes, handles,
// locbuf and locbytes may be null) and what a read leaves in it. With
// handles, locbytes takes each post's location part as it is stored (a
// writer copies it back unchanged), else locbuf its decoded locations. It owns nothing; zero
// is a valid start for every member the caller does not set.
struct T_POST_READ {
  const int32_t* excl;  // ascending rowids to leave out
  int nexcl;
  int excl_cursor;      // -1 before the first lookup
  // Ascending, unique rowids a read among candidates keeps (null: every
  // rowid); among_cursor the first that no post read so far has passed.
  const int32_t* among;
  int namong;
  int among_cursor;
  int32_t* rowids;
  uint8_t* counts;
  uint8_t* classes;
  uint32_t* handles;    // locations wanted when given (with locbuf or locbytes)
  C_LOCATION_BUFFER* locbuf;
  C_LOCATION_BYTES* locbytes;
  int capacity;
  int capacity_cut;     // the caller asked for fewer posts than the key has
  int32_t highest_rowid;  // negative: no limit
  int stored;
  int skipped;          // beyond the table or excluded
  int pages_read;
  int32_t counter_cap;    // carried for the caller; the read ignores them
  int32_t record_count;
  // Polled before a chain and every data area is read: -1 with "aborted by
  // the user." to stop. Null: never aborted.
  int (*abort_poll)(void* ctx, char* msg);
  void* abort_ctx;
};

// Reads the posts of a key whose head and post count the caller read.
// rd->capacity is how many posts the arrays hold: a smaller number than
// post_count cuts the read there, a larger one is lowered to post_count.
// Only rowids in [lowest, highest_wanted] are stored; nothing when lowest
// is negative or above highest_wanted. A null head, or a capacity of 0,
// stores nothing and answers 1 when the key counts posts. An inline head
// gives element 0 of the arrays (stored only when its rowid is wanted). A
// chain is walked from the record that can hold lowest on; a read of the
// whole range that finds fewer than the capacity fails with "%s key %d post
// chain corrupted (%d+%d=%d, %d)." unless IGNORE_POST_CORRUPTION is set. A
// page that cannot be read fails the read, bounded or not: a part of the
// posts is never handed out as the whole of a range.
int fpst_read_chain_posts(const T_FPST_INDEX* ix, char* msg, int32_t key, T_POST_HEAD head, int32_t post_count,
                          int32_t lowest, int32_t highest_wanted, T_POST_READ* rd);
// The same for the posts whose rowids are in rd->among (rd->namong of
// them, ascending and unique; none: nothing stored): the capacity is
// lowered to the candidates' number, the walk passes over the ring pages
// whose range holds none of them (fpst_walk_areas_among) and ends at the
// last candidate. No read among candidates sees all the posts, so none is
// checked against the post count.
int fpst_read_chain_posts_among(const T_FPST_INDEX* ix, char* msg, int32_t key, T_POST_HEAD head,
                                int32_t post_count, int32_t highest_wanted, T_POST_READ* rd);
// Decodes one data area into the context: 0 at its end, 1 at a rowid above
// highest_wanted or when the capacity is reached, -1 on failure.
// *consumed gets the bytes of the posts looked at.
int fpst_read_data_area(char* msg, const uint8_t* data, int length, int32_t lowest, int32_t highest_wanted,
                        T_POST_READ* rd, int* consumed);

// Reads a key by its number into the caller's arrays (rowids for
// min(wanted, post count) posts; counts, classes and handles may be null;
// locations are decoded into locbuf only when handles are given). The
// counter cap and the record count are carried, not used. 0 or 1 as
// fpst_read_chain_posts, with *stored and *pages_read; a failure is logged
// as "cannot read post data (key %d) (C6220).".
int fpst_read_post_data(C_POST_DESC* d, int session, int32_t key, int wanted, int32_t counter_cap,
                        int32_t record_count, int32_t highest_rowid, const int32_t* excl, int nexcl, int32_t lowest,
                        int32_t highest_wanted, C_LOCATION_BUFFER* locbuf, int32_t* rowids, uint8_t* counts,
                        uint8_t* classes, uint32_t* handles, int* stored, int* pages_read);
// The same under the posting lock held shared (POSTING_WAIT_TIME; "posting
// busy." and the lock's result when it cannot be had). 0 whenever the read
// did not fail, also when it answered 1 (then with 0 posts).
int fpst_read_post_data_locked(C_POST_DESC* d, int session, int32_t key, int wanted, int32_t counter_cap,
                               int32_t record_count, int32_t highest_rowid, const int32_t* excl, int nexcl,
                               int32_t lowest, int32_t highest_wanted, C_LOCATION_BUFFER* locbuf, int32_t* rowids,
                               uint8_t* counts, uint8_t* classes, uint32_t* handles, int* stored, int* pages_read);

// fpst_read_post_data and its _locked form for the posts of the rowids in
// among (namong ascending, unique rowids): the arrays take min(namong, post
// count) posts; everything else as there, lowest 0.
int fpst_read_post_data_among(C_POST_DESC* d, int session, int32_t key, const int32_t* among, int namong,
                              int32_t highest_rowid, const int32_t* excl, int nexcl, int32_t highest_wanted,
                              C_LOCATION_BUFFER* locbuf, int32_t* rowids, uint8_t* counts, uint8_t* classes,
                              uint32_t* handles, int* stored, int* pages_read);
int fpst_read_post_data_among_locked(C_POST_DESC* d, int session, int32_t key, const int32_t* among, int namong,
                                     int32_t highest_rowid, const int32_t* excl, int nexcl, int32_t highest_wanted,
                                     C_LOCATION_BUFFER* locbuf, int32_t* rowids, uint8_t* counts, uint8_t* classes,
                                     uint32_t* handles, int* stored, int* pages_read);

// Reads all posts of the key under the posting lock (shared,
// POSTING_WAIT_TIME) into working arrays of its own and copies those from
// first_index on, at most at_most of them, into the caller's arrays (each
// may be null); *number gets how many. With locations given, post j's
// locations are copied there one after the other (location_cells is the
// room of that array, in 16-bit cells) and location_ptrs[j] names where
// they begin. "%s post read error (C8178)" for a key that counts posts it
// does not hold; "insufficient working memory %d (C8177)." after 50
// attempts at the arrays; "%s key %d: %d locations for %d cells (C8179)."
// when the locations would not fit (nothing copied then).
int fpst_read_posts_locked(C_POST_DESC* d, int session, int32_t key, int first_index, int at_most,
                           int32_t highest_rowid, const int32_t* excl, int nexcl, int32_t* rowids, uint8_t* counts,
                           uint8_t* classes, uint16_t** location_ptrs, uint16_t* locations, int location_cells,
                           int* number);

// Checks one key of a text or rowid-list index: a post count of 0 needs a
// null head (else 1 with "%s key %d: post count=%d but post_rid=[%d.%d]\n");
// otherwise the key must hold exactly as many live posts as it counts, in
// ascending order, each from 0 to highest_rowid (negative: no limit), the
// exclusion list left out. When the descriptor knows its base table every
// stored rowid's state is looked up there, and a failing lookup ends the
// check with its failure. 0 sound, -1 with the message otherwise. The
// caller holds the posting lock; the _locked form takes it shared, waiting
// without limit.
int fpst_verify_key_posts(C_POST_DESC* d, int session, int32_t key, int32_t highest_rowid, const int32_t* excl,
                          int nexcl);
int fpst_verify_key_posts_locked(C_POST_DESC* d, int session, int32_t key, int32_t highest_rowid,
                                 const int32_t* excl, int nexcl);

// Reads all posts of one key once, under the posting lock held shared, so
// that its pages come into the buffer cache. "insufficient working memory
// %d (C8197)." after 50 attempts; "%s post read error (C8198)" for a key
// that counts posts it does not hold.
int fpst_preload_key_posts(C_POST_DESC* d, int session, int32_t key, int32_t post_count, int32_t counter,
                           int32_t record_count);
// The preload of the large keys of a text index: 1 when the descriptor's
// preload switch is off, 0 at once when its preload limit is below 100;
// else the keys of FPST_PRELOAD_LARGE_POSTS posts or more, from key 0 on,
// until the limit of keys has been read. Other post types have no posts
// to read this way: 0.
int fpst_preload_large_keys(C_POST_DESC* d, int session, int32_t record_count);

#endif
