// Posting lists on record pages: classification of a post head into its
// chain form, the store of a new post buffer as a single record or as chain
// pages, the walk over a list's data areas in reading order, and the release
// of a list's records and pages.
//
// Forms (the head names the list's last record):
//   1 none        head word 0 == -1
//   2 inline      head word 0 negative
//   3 single      record without the CHAIN flag: one data area, < 4048 bytes
//   4 self ring   chain record whose NEXT is its own page
//   5 tail + one  tail record; NEXT -> the only full page, whose NEXT is itself
//   6 full pages  full chain page (4064 bytes) ending a ring of >= 2; its
//                 NEXT is the first page
//   7 tail + ring tail record; NEXT -> last full page -> first page of a
//                 ring of >= 2
// A full chain page holds one record of 4064 bytes in slot 0 (16-byte header
// of ts-fpst-code.h, 4048 data bytes) and nothing else. Reading order: the
// ring from its first page, each page followed by its overflow records, then
// the tail.
//
// Pages are reached through T_FPST_PAGES, the seam to the index's storage
// file: its fix protocol, page allocation and free-space list. The caller
// holds the index's posting lock around every change.
#ifndef SRC_TS_TS_FPST_CHAIN_H
#define SRC_TS_TS_FPST_CHAIN_H

#include <stdint.h>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-fpst-code.h"
#include "src-ts/ts-fpst-collect.h"
#include "src-ts/ts-rpage.h"

// The CHAIN flag of a slot's length word.
#define FPST_CHAIN_FLAG 0x8000

struct T_FPST_PAGES {
  void* ctx;
  // Fixes a page of the index file (exclusive when changing it).
  int (*fix)(void* ctx, char* msg, int32_t page_id, int exclusive, C_BUFFER** out);
  void (*unfix)(void* ctx, C_BUFFER* frame);
  // Allocates a page near `near` (-1: anywhere), formats it as an empty
  // record page with its own id and hands it back fixed exclusively.
  int (*new_page)(void* ctx, char* msg, int32_t near_page, C_BUFFER** out);
  // Gives a page back to the file; the caller holds it no more.
  int (*free_page)(void* ctx, char* msg, int32_t page_id);
  // A page of the file's free-space list with at least `need` bytes free,
  // -1 when none.
  int32_t (*find_room)(void* ctx, int need);
  // Tells the free-space list a page's free bytes after a change.
  void (*note_free)(void* ctx, int32_t page_id, int free_bytes);
};

// Optional extent allocation of a page seam, for lists written in runs:
// allocates an extent of 64 consecutive pages near `near` (its pages not
// yet formatted) and gives its first id; takes one allocated page as a new
// frame, formatted as an empty record page with its own id and fixed
// exclusively; gives a whole extent back. Without it blocks of a run are
// allocated page by page near each other.
//
// Straight writes, optional in turn (all four set, or none): full chain
// pages of a run are then built in a private page image and written to the
// disk past the buffer cache, and never take a frame. alloc_page allocates
// one page near `near` without a frame; new_image gives a private image
// (null without memory) whose header names the file, page id -1, for
// free_image to give back; write_image writes an image as page_id of the
// file, dropping any cached copy of the page first. Without them every
// page goes through the cache.
struct T_FPST_EXTENTS {
  void* ctx;
  int (*new_extent)(void* ctx, char* msg, int32_t near_page, int32_t* first);
  int (*fix_new)(void* ctx, char* msg, int32_t page_id, C_BUFFER** out);
  int (*free_extent)(void* ctx, char* msg, int32_t first);
  int (*alloc_page)(void* ctx, char* msg, int32_t near_page, int32_t* id);
  C_BUFFER* (*new_image)(void* ctx);
  void (*free_image)(void* ctx, C_BUFFER* image);
  int (*write_image)(void* ctx, char* msg, int32_t page_id, const C_BUFFER* image);
};

struct T_POST_HEAD {
  int32_t w0;
  int32_t w1;
};

// 1 when a head names a page of segment 0, where no posting record lives:
// such a head means the writer's bookkeeping went wrong.
static inline int fpst_head_in_segment0(T_POST_HEAD h) { return h.w0 >= 0 && ((h.w0 >> 17) & 0x3FFF) == 0; }

struct T_CHAIN_FORM {
  int type;             // 1..7
  int32_t first;        // first full page, -1 when none
  int32_t last;         // last full page, -1 when none
  T_RECORD_ADDR tail;   // tail or single record, (-1, -1) when none
};

// Classifies a head; "no such chain type %d." for a head record that fits no
// form, "page %d slot range error %d/%d." for a head slot the page lacks.
int fpst_chain_type(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, T_CHAIN_FORM* form);

// Stores a post buffer: below 4048 bytes one single record, else full chain
// pages of 4048-byte pieces and a tail record for the rest. The caller packs
// the buffer by data areas (every piece begins with a whole post in the full
// form). *head gets the address the post head must name.
int fpst_store_post_data(const T_FPST_PAGES* pg, char* msg, const uint8_t* data, int length, T_POST_HEAD* head);

// Writes chain pieces after the last full page `last` of a ring whose first
// page is `first` (both -1 for a new list): whole 4048-byte pieces become
// full pages linked into the ring, a shorter rest becomes the tail record.
int fpst_write_chain_pieces(const T_FPST_PAGES* pg, char* msg, int32_t first, int32_t last, const uint8_t* data,
                            int length, T_POST_HEAD* head);

// Called for every data area in reading order: 0 to go on, 1 to stop, -1 to
// fail (message in msg).
typedef int (*fpst_area_fn)(void* ctx, char* msg, const uint8_t* area, int length);
// Walks the list's data areas; a failing page read or callback ends the walk
// with its failure. 0 when done or stopped.
int fpst_walk_areas(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, fpst_area_fn fn, void* ctx);
// The same from the record that covers rowid `lowest` on (found by SKIP
// and NEXT links and the pages' first rowids), so that a range read skips
// the pages below its range; 0 walks from the first.
int fpst_walk_areas_from(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t lowest, fpst_area_fn fn,
                         void* ctx);
// The same, handing the callback writable areas of exclusively fixed pages;
// a callback that changed an area returns 2 (the page is marked dirty) or 3
// (dirty, then stop).
int fpst_walk_areas_for_change(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head,
                               int (*fn)(void* ctx, char* msg, uint8_t* area, int length), void* ctx);

// Deletes one record; a page left empty goes back to the file.
int fpst_delete_record(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR addr);
// Releases a whole list: full chain pages go back to the file; the tail,
// single and overflow records are deleted as records, so pages that hold
// other keys' records stay.
// Inline heads and none need nothing. `key` names the list in messages.
int fpst_free_key_chain(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t key);

// Records the pages of a list in reading order into an initialised
// collector: pages that hold nothing but the list's record as pages (runs
// of 64 fold into extents), records that share a page as records, the tail
// or single record as the last record. Nothing is changed.
int fpst_collect_chain(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t key,
                       C_CHAIN_PAGE_COLLECTOR* c);
// Gives back what a collector holds from its cursors on: extents (whole
// through ext when given, else page by page), pages, shared records, then
// the last record. The collector keeps its lists.
int fpst_free_collected_pages(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg,
                              C_CHAIN_PAGE_COLLECTOR* c);

// Writes a list from scratch in runs: blocks of 64 full pages (an extent
// each where the seam allocates extents) while 64 full data areas are
// ready, then one run of single full pages, then the tail record for the
// rest. The first page of every run names the first page of the next run
// in SKIP; every other SKIP is -1. A buffer shorter than one data area
// becomes a single record. The data are packed by areas as for
// fpst_store_post_data. Everything goes to fresh pages, so the list that
// the key names meanwhile stays whole; on failure the pages written so far
// are given back and *head is not set. Blocks are whole extents where ext
// is given, else pages allocated one by one near each other. This is the
// one entry point for writing a whole list; the steps below serve it.
int fpst_write_runs(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, const uint8_t* data, int length,
                    T_POST_HEAD* head);

// ---- steps of writing a list in runs ------------------------------------
// The ring under construction is closed after every step: its last
// written page (*last, -1 before the first) names its first page (*ring,
// -1 likewise) in NEXT. A step that fails gives back every page it took
// (from the collector or new) and leaves the ring as it was; only the SKIP
// of the previous run's first page (prev_run, -1 for none) may then name a
// page given back, which matters nothing to a list that is thrown away.
// A collector (may be null) lends pages of a list nobody names any more:
// its extents for blocks, its single pages for single full pages.

// Writes one block of 64 full pages holding the 64 data areas at data: the
// collector's next extent, else a new extent near *last (page by page
// without an extent seam). The block follows *last in the ring and its
// last page names *ring (the block's own first page for a new ring).
// *block gets the block's first page, which prev_run names in SKIP.
int fpst_write_extent(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, C_CHAIN_PAGE_COLLECTOR* c,
                      int32_t prev_run, int32_t* ring, int32_t* block, int32_t* last, const uint8_t* data);
// Writes the 64 consecutive pages from `first` of an allocated extent,
// page i holding area i and naming page i + 1 in NEXT, the last naming
// last_next; pages 0 to 62 straight to the disk where the seam can, the
// last (whose NEXT may change again) through the cache. Then link_from
// (-1: none) names `first` in NEXT, its SKIP and OVERFLOW -1. "insufficient
// working memory (C9182)." without memory for the page image.
int fpst_write_extent_pages(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, const uint8_t* data,
                            int32_t first, int32_t last_next, int32_t link_from);
// Writes length / 4048 data areas as single full pages after *last: the
// collector's single pages, else pages allocated near their predecessor;
// the last names *ring (the first of these for a new ring) and prev_run
// names the first in SKIP. *bytes gets the bytes written (0 for less than
// one area, which changes nothing).
int fpst_write_full_pages(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, C_CHAIN_PAGE_COLLECTOR* c,
                          int32_t prev_run, int32_t* ring, int32_t* last, const uint8_t* data, int length,
                          int* bytes);
// Writes one full chain page holding the 4048 bytes at data and naming
// `next`: as page `page` (an allocated page of the file, any old contents
// and cached copy dropped), or a new page near link_from when page is -1;
// straight to the disk where the seam can. Then link_from (-1: none) names
// it in NEXT, its SKIP and OVERFLOW -1. *out gets the page. A page this
// call allocated goes back on failure. "insufficient working memory
// (C9183)." without memory for the page image.
int fpst_write_full_page(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, const uint8_t* data,
                         int32_t page, int32_t link_from, int32_t next, int32_t* out);

// The record that covers a rowid, with its bounds (inclusive):
//   kind 0  the single record                       [0, INT_MAX]
//   kind 1  a ring page before the last full page  [its first rowid (0 for
//           the first page), the next page's first rowid - 1]
//   kind 2  the last full page (or the self ring)   [its first rowid (0 for
//           the first page), the tail's first rowid - 1; INT_MAX - 1
//           without a tail; INT_MAX for the self ring]
//   kind 3  the tail record                         [its first rowid, INT_MAX]
// Runs are passed over by their SKIP links, then pages by NEXT. "no data
// page (%d.%d)\n" for a head without records.
struct T_CHAIN_SPOT {
  T_RECORD_ADDR addr;
  int kind;
  int32_t lower;
  int32_t upper;
  T_CHAIN_FORM form;
};
int fpst_find_chain_page(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t rowid, T_CHAIN_SPOT* spot);
// Sets SKIP of a full chain page.
int fpst_set_skip_link(const T_FPST_PAGES* pg, char* msg, int32_t page, int32_t skip);

// ---- small steps of writing a list ------------------------------------

// Stores one record in a page of the free-space list with room (or a fresh
// page): the bytes as given, with the CHAIN flag when with_chain (the data
// then begin with their 16-byte chain header). *addr gets its address.
int fpst_store_single_record(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR* addr, const uint8_t* data,
                             int length, int with_chain);
// Stores a post buffer of at least one data area as a new list of full
// chain pages and a tail for the rest; *addr gets the record the post head
// must name (the last full page, slot 0, or the tail).
int fpst_store_chain_pages(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR* addr, const uint8_t* data, int length);

// The bytes the record that ends a list still takes before its data area
// is a whole 4048-byte area: 4064 (chain record) or 4048 (single record)
// minus its length, and 4048 when it is exactly full. A chain record that
// has overflow records counts as full: posts appended to its own area would
// come before the overflow's in reading order.
int fpst_chain_record_room(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR rec, int* room);

// The record that ends a list, held under an exclusive fix of its page, so
// that an append sizes its data by the record's room and, where the list
// ends in a single record whose page has room, grows it in the same fix
// (the common append of a short posting). The caller holds the posting
// lock, so the page cannot change between the two steps.
struct T_CHAIN_END {
  C_BUFFER* frame;
  T_RECORD_ADDR at;
  int room;  // fpst_chain_record_room's answer
};
// Fixes the end record's page exclusive and fills *e; on failure nothing
// stays fixed.
int fpst_chain_end_fix(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR at, T_CHAIN_END* e);
// Grows the held record by data exactly where fpst_append_post_data would
// grow it in place (a single record that stays below one area, with room in
// its page for the data and 16 bytes more): 1 grown, 0 not (nothing
// changed; the caller goes on with fpst_append_post_data), -1 failure. The
// fix is held either way.
int fpst_chain_end_grow(const T_FPST_PAGES* pg, char* msg, T_CHAIN_END* e, const uint8_t* data, int length);
void fpst_chain_end_unfix(const T_FPST_PAGES* pg, T_CHAIN_END* e);

// Links the full chain page `page` into a ring after `before`: the page
// takes over before's NEXT first, then before names it, so the ring is
// whole at every step.
int fpst_ring_insert_after(const T_FPST_PAGES* pg, char* msg, int32_t page, int32_t before);

// The record a post of `rowid` goes to, seen from the head, with the SKIP
// and NEXT links: 1 when the key has no records (none or inline head).
// Outputs: *chain_flag 1 when the head record is a chain record; *last the
// list's last full page and *tail its tail or single record (-1 where
// absent); *ring the ring page found before the ring's end, else -1. The
// post goes to *ring when set, else to *tail when set, else to *last.
// *lower/*upper get the found page's bounds; at the ring's end they are
// left as they were, and below the first page's first rowid they are
// [rowid, INT_MAX].
int fpst_seek_chain_page(const T_FPST_PAGES* pg, char* msg, T_POST_HEAD head, int32_t rowid, int32_t* lower,
                         int32_t* upper, int32_t* ring, int32_t* last, T_RECORD_ADDR* tail, int* chain_flag);

// Appends packed posts at the end of the key's list whose head is given
// (the data's first piece sized by fpst_chain_record_room, then whole
// areas): a single record grows in place while it stays below one area and
// its page has room for the data and 16 bytes more, else it moves or turns
// into chain pages; a chain record goes to fpst_append_to_chain_tail.
// *new_head gets the record that now ends the list; the caller stores it.
// On failure the list is as it was.
int fpst_append_post_data(const T_FPST_PAGES* pg, char* msg, int32_t key, T_POST_HEAD head, const uint8_t* data,
                          int length, T_POST_HEAD* new_head);
// The same for a chain record at `at` (tail or self ring, or a full last
// page): grows it in place where it fits (a tail that then fills its page
// alone is linked into the ring as the last page), else writes its area and
// the data to new records and deletes it; data after a full page become
// pieces after it. *out gets the record that now ends the list.
int fpst_append_to_chain_tail(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR* out, T_RECORD_ADDR at,
                              const uint8_t* data, int length);

// NEXT value of fpst_write_tail_record and fpst_put_tail_record that asks
// for an overflow record: a chain header whose NEXT is -1. (Page 1 lies in
// segment 0, which never holds records.)
#define FPST_TAIL_OVERFLOW 1

struct T_FPST_INDEX;
// Puts a tail record: the data behind a chain header {next, -1, -1, 0}
// (FPST_TAIL_OVERFLOW: NEXT -1), or the bare data when next is -1. A reuse
// address (page -1: none) whose page has room for the growth is resized in
// place, its CHAIN flag set or cleared to match; otherwise that record is
// deleted and the new one stored as a single record. *addr gets the
// record's address.
int fpst_put_tail_record(const T_FPST_INDEX* ix, char* msg, const uint8_t* data, int length, int32_t next,
                         int32_t reuse_page, int16_t reuse_slot, T_RECORD_ADDR* addr);
// Writes the tail record of a list (or an overflow record) of fewer than
// 4048 bytes, reusing the collector's last record when it holds one (c may
// be null). "%s C19724." (the index name) for 4048 bytes or more.
int fpst_write_tail_record(const T_FPST_INDEX* ix, char* msg, C_CHAIN_PAGE_COLLECTOR* c, int32_t next,
                           const uint8_t* data, int length, T_RECORD_ADDR* addr);

#endif
