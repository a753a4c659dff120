// Merging sorted posts into a key's posting list record by record, and
// adding posts at the end of a list: the batch path of posts with
// locations (QUICK_UPDATE) ends here.
//
// A merge takes the new posts as three parallel arrays, the merge arrays:
// rowids ascending, and for post type 0 a pointer to each post's location
// part (the count byte, then the location deltas) with its length. Rowid
// lists (post type 1) pass null location parts and lengths.
//
// The list is merged group by group: the new rowids that fall into one
// record's bounds (fpst_find_chain_page) are merged with that record's
// posts (deleted posts dropped, a stored post of an equal rowid takes the
// new location part) and the record is written again:
//
//   single record or tail   the merged posts are written after what comes
//                           before them (nothing, or the last full page):
//                           new records first, then the key's head, then
//                           the old record is deleted
//   ring page P             P keeps its place and header; what no longer
//                           fits it goes behind it, written before P
//                           changes:
//                             before  ... -> P -> Q ...
//                             after   ... -> P -> F1 -> .. -> Fm -> Q ...
//                                     Fm (or P without new pages) names
//                                     the overflow record O in OVERFLOW
//                           for the last full page Fm becomes the last
//                           page: the head, or the tail's NEXT, names it
//
// Old overflow records are deleted as records (a page that empties goes
// back to the file), never freed as pages: they may share their page with
// other keys' records.
//
// The caller of everything but fpst_merge_posts_locked holds the index's
// posting lock exclusively.
#ifndef SRC_TS_TS_FPST_MERGE_H
#define SRC_TS_TS_FPST_MERGE_H

#include <stdint.h>

#include "src-ts/ts-fpst-post.h"

// Merges of up to this many posts use no heap.
#define FPST_MERGE_OWN_POSTS 64
// The smallest post a data area can hold: a type-0 post without locations
// is a 2-byte rowid delta and its count byte.
#define FPST_MERGE_MIN_TEXT_POST 3

// The merge arrays. Not to be copied while they use their own storage.
struct T_MERGE_ARRAYS {
  int32_t* rowids;
  const uint8_t** locs;  // null without locations
  int* lens;             // null without locations
  int capacity;
  int owned;             // 1: heap memory of this merge, freed with it
  int32_t own_rowids[FPST_MERGE_OWN_POSTS];
  const uint8_t* own_locs[FPST_MERGE_OWN_POSTS];
  int own_lens[FPST_MERGE_OWN_POSTS];
};

// The posting cache's scratch slot of a session (-1 for none).
int session_scratch_index(int session);

// Merge arrays for capacity posts: the arrays' own storage up to 64, else
// the session's scratch arrays of the writer's posting cache when they are
// large enough, else the writer's heap ("insufficient working memory %d
// (C1813)." with the bytes of one array, "insufficient working memory
// %d,%d (C1812)." with the with-locations flag and the capacity).
int fpst_alloc_post_arrays(const T_FPST_WRITER* w, char* msg, int with_locations, int capacity,
                           T_MERGE_ARRAYS* a);
// Gives back heap arrays; own and borrowed ones stay.
void fpst_free_post_arrays(const T_FPST_WRITER* w, T_MERGE_ARRAYS* a);

// Merges count new posts (rowids ascending) into the stored posts that
// a->rowids[at .. at + stored) hold (ascending), writing the result from
// index 0: an equal rowid takes the new location part and adds nothing, a
// smaller new rowid goes before the stored one, the rest follows. at must
// be at least count, so the result never overtakes the posts still to be
// read. The result is the number of merged posts.
int fpst_merge_sorted_posts(T_MERGE_ARRAYS* a, int at, int stored, const int32_t* rowids,
                            const uint8_t* const* locs, const int* lens, int count);

// Adds posts (rowids ascending) at the end of the key's posting list and
// both counters by their number; a list without posts gets them as a new
// post buffer, an inline post becomes a single record first. Posts whose
// first rowid is not above the key's last rowid cannot be appended without
// breaking the list's order: they are merged instead.
int fpst_add_posts_to_key(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids,
                          const uint8_t* const* locs, const int* lens, int count);
// Packs one data area of posts from the start of the arrays and stores it
// as a new post buffer; *head gets its address and *packed the posts it
// took. The key is not changed.
int fpst_store_first_posts(const T_FPST_WRITER* w, char* msg, const int32_t* rowids, const uint8_t* const* locs,
                           const int* lens, int count, T_POST_HEAD* head, int* packed);
// Appends posts after the record that head names (the list's end): the
// first piece fills that record's room, the next ones whole data areas.
// *new_head gets the record that ends the list now. The key is not changed.
int fpst_append_packed_posts(const T_FPST_WRITER* w, char* msg, T_POST_HEAD head, const int32_t* rowids,
                             const uint8_t* const* locs, const int* lens, int count, T_POST_HEAD* new_head);

// Merges posts (rowids ascending) into the key's list group by group under
// the posting lock held exclusive (without a wait limit; "posting busy."),
// naming the key as the key under update. The groups merged before a
// failure stay merged, with the key's head and counters updated for them.
int fpst_merge_posts_locked(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids,
                            const uint8_t* const* locs, const int* lens, int count);

// Merges one group (rowids within the bounds of the record at page/slot of
// the given kind, 0 single, 1 ring page, 2 last full page, 3 tail) into
// that record; the key's head and counters follow. *net gets the posts
// added (merged minus read).
int fpst_merge_into_chain_page(const T_FPST_WRITER* w, char* msg, int32_t key, int32_t page, int16_t slot,
                               int kind, const int32_t* rowids, const uint8_t* const* locs, const int* lens,
                               int count, int* net);

// Rewrites the ring page at page/slot (kind 1, or 2 for the last full page)
// with the given posts, the whole of its posts after the merge: what does
// not fit its data area goes to new full pages after it in the ring and an
// overflow record (see the picture above); its old overflow records are
// deleted after. head is the key's head; *new_head gets the head the key
// must have now (it changes when a new page becomes the last full page of
// a list without tail).
int fpst_rewrite_chain_page(const T_FPST_WRITER* w, char* msg, T_POST_HEAD head, int32_t page, int16_t slot,
                            int kind, const int32_t* rowids, const uint8_t* const* locs, const int* lens,
                            int count, T_POST_HEAD* new_head);

#endif
