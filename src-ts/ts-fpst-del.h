// Deleting rowids from the posts of a text index (post type 0), once per
// key with the list of rowids concerned. Two ways: marking each post
// deleted in place (bit 6 of its first byte; one byte per rowid, nothing
// freed, the post keeps anchoring the next post's delta), or rewriting the
// key's posting without the rowids, which also gives its old pages back.
//
// Keys with fewer than 5 posts, and lists as long as the key's post count,
// are rewritten; the rest are marked (always marked with QUICK_UPDATE).
// A key whose last live post is marked gives its pages back at once, so a
// key left without posts never holds pages.
#ifndef SRC_TS_TS_FPST_DEL_H
#define SRC_TS_TS_FPST_DEL_H

#include <stdint.h>

#include "src-ts/ts-fpst-post.h"

// A list length that removes every post of the key.
#define FPST_DELETE_ALL 2147483647

// Finds the key under the index lock (shared) and deletes the rowids from
// it: 0, 1 when the index has no such key, or a failure.
int fpst_delete_rowids_by_keyword(const T_FPST_WRITER* w, char* msg, const char* text, int len,
                                  const int32_t* rowids, int n);
// Deletes the rowids (any order; FPST_DELETE_ALL as n for every post) from
// the key under the posting lock held exclusive. Rowids the key has no post
// for change nothing.
int fpst_delete_rowids_by_key(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int n);

// Marks the posts of the rowids deleted; the caller holds the posting
// lock. *marked counts posts newly marked (a post marked already, or a
// rowid without a post, counts nothing).
int fpst_mark_rowids_deleted(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int n,
                             int* marked);
// Rewrites the key's posting without the rowids; the caller holds the
// posting lock.
int fpst_remove_rowids_by_rewrite(const T_FPST_WRITER* w, char* msg, int32_t key, const int32_t* rowids, int n);

// Removes from the parallel post arrays every post whose rowid is in the
// delete list (both sorted on the way), keeping the order of the rest;
// *remaining gets the number kept.
void fpst_filter_out_rowids(int32_t* rowids, uint8_t* counts, uint8_t* classes, uint32_t* handles, int n,
                            int32_t* del, int ndel, int* remaining);

#endif
