// Deleting rowids from the posts of a key, once per key with the list of
// rowids concerned. Two ways: marking each post deleted in place (bit 6 of
// its first byte; one byte per rowid, nothing freed, the post keeps
// anchoring the next post's delta), or rewriting the key's posting without
// the rowids, which also gives its old pages back.
//
// Text indexes (post type 0): keys with fewer than 5 posts, and lists as
// long as the key's post count, are rewritten; the rest are marked post by
// post. With QUICK_UPDATE every list is marked, grouped by the record that
// covers its rowids. A key whose last live post is marked gives its pages
// back at once, so a key left without posts never holds pages.
//
// Locks: a look-up by keyword holds the index lock (shared) only while it
// finds the key; the posting lock is taken exclusive after it, with the key
// recorded as under update, for the whole removal.
#ifndef SRC_TS_TS_FPST_DEL_H
#define SRC_TS_TS_FPST_DEL_H

#include <stdint.h>

#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-post.h"

// A list length that removes every post of the key.
#define FPST_DELETE_ALL 2147483647

// ---- a sorted rowid list asked in ascending order ---------------------------

// The caller's ascending rowids and a cursor, -1 until the first question:
// T_ROWID_LIST l = {rowids, count, -1};
struct T_ROWID_LIST {
  const int32_t* rowids;
  int count;
  int cursor;
};
// 0 when the rowid is in the list, 1 otherwise. The first question places
// the cursor by bisection (on the rowid, or where it would be); later
// questions in ascending order move it on linearly. A question below the
// one before is placed by bisection again rather than answered wrongly.
int rowid_list_contains(T_ROWID_LIST* list, int32_t rowid);

// ---- by post type -----------------------------------------------------------

// The table layer's delete of rowids from one key of an open index, by the
// index's post type: posts with locations through fpst_delete_rowids_by_key,
// rowid lists through fpst_delete_rowids_of_key, and a UNIQUE-typed key
// loses its rowid when the list names it (a key holding another record's
// rowid, or none, is left as it is). FPST_DELETE_ALL as count empties a
// text key or a UNIQUE-typed key; a rowid list refuses it. Failures are in
// the session's message buffer. Posts with locations and rowid lists are
// refused in bulk mode ("%s is in bulk indexing mode."): the posting cache
// may still hold posts that the delete would miss.
int fpst_delete_rowids(C_POST_DESC* d, int session, int32_t key, const int32_t* rowids, int count);

// ---- posts with locations -----------------------------------------------------

// Finds the key under the index lock (shared) and deletes the rowids from
// it: 0, 1 when the index has no such key, or a failure.
int fpst_delete_rowids_by_keyword(const T_FPST_WRITER* w, char* msg, const char* text, int len,
                                  const int32_t* rowids, int n);
// Deletes the rowids (any order; FPST_DELETE_ALL as n for every post) from
// the key: with QUICK_UPDATE by fpst_delete_sorted_rowids_locked, else by
// fpst_delete_rowids_locked (every post is always removed by rewriting).
// Rowids the key has no post for change nothing. -1 when the task was
// aborted.
int fpst_delete_rowids_by_key(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int n);
// Under the posting lock held exclusive, chooses the way: rewriting for a
// key of fewer than 5 posts or a list as long as its post count, else
// marking rowid by rowid.
int fpst_delete_rowids_locked(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int n);

// Marks fpst_mark_rowid_deleted for each rowid in list order (head as the
// caller read it); the first failure ends the loop. Rowids without a post
// are passed over. The caller holds the posting lock.
int fpst_mark_rowids_deleted(const T_FPST_WRITER* w, char* msg, int32_t key, T_POST_HEAD head,
                             const int32_t* rowids, int n);
// Marks the post of one rowid deleted and lowers both counters by one: 0
// when done or marked already, 1 when the posting holds no post of the
// rowid. A page that cannot be fixed fails with "cannot read page %d (key
// %d, delete %d, first=[%d,%d] curr=[%d,%d]) (C6218)." (also logged).
int fpst_mark_rowid_deleted(const T_FPST_WRITER* w, char* msg, int32_t key, T_POST_HEAD head, int32_t rowid);
// The record and the offset in it (chain header counted) of the first
// post of the rowid, deleted or not: 0 found; 1 with the null address and
// offset -1 when the posting has none (also for a null or inline head).
int fpst_locate_rowid(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t rowid, T_RECORD_ADDR* addr,
                      int* offset);

// Rewrites the key's posting (head as the caller read it) without the
// rowids; FPST_DELETE_ALL as n removes every post and frees the pages. The
// caller holds the posting lock.
int fpst_remove_rowids_by_rewrite(const T_FPST_WRITER* w, char* msg, int32_t key, T_POST_HEAD head,
                                  const int32_t* rowids, int n);

// Removes from the parallel post arrays every post whose rowid is in the
// delete list (both sorted on the way), keeping the order of the rest;
// *remaining gets the number kept.
void fpst_filter_out_rowids(int32_t* rowids, uint8_t* counts, uint8_t* classes, uint32_t* handles, int n,
                            int32_t* del, int ndel, int* remaining);

// ---- marking in place, grouped by record --------------------------------------

// The quick-update delete of post types 0 and 1: under the posting lock
// held exclusive (key under update), the rowids (any order) are sorted and
// each group that one record covers is marked there. An inline head whose
// rowid is not listed logs "Warning: key %d's rowid=%d, where rowid
// %d...(%d) cannot be deleted.\n" and succeeds.
int fpst_delete_sorted_rowids_locked(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids,
                                     int count);
// Marks the ascending rowids in the record at (page, slot) of the given
// kind (ts-fpst-chain.h, fpst_find_chain_page) and, unless it is a single
// record (kind 0), in every overflow record after it; both counters of the
// key drop by the posts newly marked. The caller holds the posting lock.
int fpst_mark_rowids_in_record(const T_FPST_INDEX* ix, char* msg, int32_t key, int32_t page, int slot, int kind,
                               const int32_t* rowids, int count);

#endif
