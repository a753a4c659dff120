// C_CHAIN_PAGE_COLLECTOR: the pages a post chain occupies, gathered while
// the chain is walked, so that it can be released page by page or extent
// by extent once nothing names it any more.
//
// Pages are added in walking order. Whenever the page list ends with 64
// consecutive page ids whose last one closes an aligned extent (its id plus
// one is a multiple of 64), those 64 leave the page list and their first id
// joins the extent list. Records that share their page with other keys'
// records (shorter overflow records) are kept apart as record addresses:
// they are deleted as records, never freed with their page. The list's last
// record (a tail or single record) is noted on its own.
//
// Lists grow by one element at a time into blocks of the kernel heap (the
// C run time when there is none), whose rounding to whole heap pages gives
// the room; a failed growth keeps the old list. Owned by its user; not to
// be copied (a copy would share the lists).
#ifndef SRC_TS_TS_FPST_COLLECT_H
#define SRC_TS_TS_FPST_COLLECT_H

#include <stdint.h>

#include "src-ts/ts-rpage.h"

struct C_PAGE_HEAP;

#define CHAIN_EXTENT_PAGES 64

struct T_COLLECT_LIST {
  int32_t* v;
  int32_t count;
  int32_t capacity;
};

struct C_CHAIN_PAGE_COLLECTOR {
  T_COLLECT_LIST extents;  // first page id of each extent
  T_COLLECT_LIST pages;    // single page ids
  T_COLLECT_LIST records;  // page id and slot of each shared record, in pairs
  int32_t extent_cursor;
  int32_t page_cursor;
  T_RECORD_ADDR last;      // (-1, -1) when none
  C_PAGE_HEAP* heap;       // where the lists live; set at the first growth
  int32_t heap_set;
};

// Empties the lists and their cursors and sets the last record null.
void chain_collect_init(C_CHAIN_PAGE_COLLECTOR* c);
// Frees the lists' memory; the collector is empty again.
void chain_collect_free(C_CHAIN_PAGE_COLLECTOR* c);
// Appends a page, folding an aligned run of 64 into an extent. 0, or -1
// with "insufficient working memory %d,%d,%d (C5913)." (old capacity,
// count, bytes asked).
int chain_collect_add_page(C_CHAIN_PAGE_COLLECTOR* c, char* msg, int32_t page_id);
// Appends the first page of an extent of 64 pages; 0 or -1 as above.
int chain_collect_add_extent(C_CHAIN_PAGE_COLLECTOR* c, char* msg, int32_t first_page);
// Notes a record that shares its page; 0 or -1 as above.
int chain_collect_add_record(C_CHAIN_PAGE_COLLECTOR* c, char* msg, T_RECORD_ADDR addr);
// Sets the last record; always 0.
int chain_collect_set_last(C_CHAIN_PAGE_COLLECTOR* c, char* msg, T_RECORD_ADDR addr);
// The next extent or page at the cursor, advancing it; -1 at the end (and
// after it).
int32_t chain_collect_next_extent(C_CHAIN_PAGE_COLLECTOR* c);
int32_t chain_collect_next_page(C_CHAIN_PAGE_COLLECTOR* c);
// The last record, which becomes null.
T_RECORD_ADDR chain_collect_take_last(C_CHAIN_PAGE_COLLECTOR* c);

#endif
