// The posting code's seams (T_FPST_PAGES, T_FPST_KEYS of ts-fpst-chain.h
// and ts-fpst-rowid.h) over an open index storage file: pages through the
// buffer cache, new pages from the volume's page allocation, room from the
// file's free-size list (or its free-space cache while one is attached), key
// data from the key directory of the file's B-tree (or its key cache in a
// bulk run).
//
// Every page the seam fixes must be a record page of this file: its own id
// and file number (bytes 4092 and 4084) must match and its header must be
// sane, else the fix fails with "post page %d corrupt (%s)." and the page is
// given back; a post head or link that names a foreign page never reaches
// the record code.
//
// Free-space bookkeeping: a page's entry follows every change the posting
// code reports. A page that empties is taken off the list before the volume
// gets it back, so the list never names a page another file may own next.
//
// Lists written in runs take whole extents of 64 pages from the volume
// (T_FPST_EXTENTS); their pages are full chain pages and never listed.
// All but the last page of a block, and every single full page of a run,
// are built in a private page image (from the kernel heap, else the C run
// time) and written past the buffer cache with bcache_write_page, which
// drops a cached copy and hands the image to the disk's write-back queue:
// the page's before-image is saved and forced once a queue write, not
// once a page.
//
// A T_FPST_STORE binds the file to one session; it lives on the caller's
// stack, unmoved, for as long as the T_FPST_INDEX made from it is used (the
// index points at its extent seam). Texts of
// failures of the storage layer are copied from the session's message buffer
// into the buffer the posting code passes.
#ifndef SRC_TS_TS_FPST_STORE_H
#define SRC_TS_TS_FPST_STORE_H

#include <stdint.h>

#include "src-ts/ts-fpst-desc.h"
#include "src-ts/ts-fpst-rowid.h"

struct T_FPST_STORE {
  C_STORAGE_FILE* file;  // the index file (held by the caller)
  int session;
  int32_t fresh_page;    // the newest page new_page made, not yet listed
  T_FPST_EXTENTS extents;  // see fpst_store_extents
};

// The extent seam of a store set up by fpst_store_pages or fpst_store_bind:
// extents, and straight writes of full pages (private page images written
// with bcache_write_page).
const T_FPST_EXTENTS* fpst_store_extents(const T_FPST_STORE* s);

// Fills ix with the seams over the index file f (acquired with its
// posting descriptor), the descriptor's post type and index name and the
// configured QUICK_UPDATE. "%d is no open inverted file." when f has no
// descriptor or no B-tree.
int fpst_store_bind(T_FPST_STORE* s, C_STORAGE_FILE* f, int session, T_FPST_INDEX* ix);

// The page seam alone (the key seam needs the B-tree, the page seam not);
// fpst_store_extents(s) is its extent seam.
void fpst_store_pages(T_FPST_STORE* s, C_STORAGE_FILE* f, int session, T_FPST_PAGES* pages);

// Drops a page's cached frame without writing it, before the page is given
// back or rewritten directly.
int fpst_evict_page(char* msg, int volume_id, int32_t page_id);

#endif
