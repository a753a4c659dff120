// The trash box of a table: the sorted rowids that are deleted but not yet
// wiped out, held in memory and written back to a chain of pages of the
// table's storage file after every change.
//
// Trash-box page "ROWID PG" (4096 bytes, little-endian):
//   0   8 bytes   tag "ROWID PG", no NUL
//   8   int32     total rowids in the box (first page only; 0 elsewhere)
//   12  int32     rowids of this page by the single-page operations; 0 when
//                 formatted, not kept by the box
//   16  int32     next page id, -1 for the last
//   20  4 bytes   not written
//   24  1018 x int32 rowids
//
// The box's rowids, ascending, fill the chain from the first page, 1018 a
// page. Every page a save writes gets a successor, so the chain always ends
// in a page beyond the last one in use; pages are never freed. A save writes
// only the pages from the first one whose rowids changed, and the first
// page's total; the images are those a rewrite of the whole chain makes.
// The rowids change only under the box's exclusive lock; the count and the
// reload mark are read and written atomically, since a record count reads
// them without the lock and a table load marks the box stale without it.
#ifndef SRC_TS_TS_TBOX_H
#define SRC_TS_TS_TBOX_H

#include <stdint.h>

#include "src-ts/ts-lock.h"

#define TBOX_PAGE_ROWIDS 1018
#define TBOX_TOTAL 8
#define TBOX_PAGE_COUNT 12
#define TBOX_NEXT 16
#define TBOX_ROWIDS 24
static_assert(TBOX_ROWIDS + 4 * TBOX_PAGE_ROWIDS == 4096, "rowids fill the page");

struct C_TRASH_BOX {
  C_LOCK_SET lock;
  int32_t volume_id;
  int32_t file_no;
  int32_t first_page;
  int32_t capacity;
  int32_t* rowids;
  int32_t count;
  uint8_t reload;
};

void tbox_init(C_TRASH_BOX* b, int32_t volume_id, int32_t file_no, int32_t first_page);
void tbox_destroy(C_TRASH_BOX* b);
void tbox_format_page(uint8_t* page);
int tbox_load(C_TRASH_BOX* b, int session, int32_t** rowids, int32_t* count);
// 0 added, 1 already present.
int tbox_put(C_TRASH_BOX* b, int session, int32_t rowid);
// 0 removed, 1 not present.
int tbox_remove(C_TRASH_BOX* b, int session, int32_t rowid);
// Shared lock held after success until tbox_unlock.
int tbox_open_shared(C_TRASH_BOX* b, int session);
void tbox_unlock(C_TRASH_BOX* b, int session);
void tbox_get_rowids(C_TRASH_BOX* b, int32_t** rowids, int32_t* count);
// 0 present, 1 absent.
int tbox_contains(C_TRASH_BOX* b, int session, int32_t rowid);
// The count without waiting for a writer (the last one a change left);
// the box is loaded first when it is stale.
int tbox_get_count(C_TRASH_BOX* b, int session, int32_t* count);
// Marks the box stale: the next holder loads it from its pages again. Safe
// without the box's lock.
void tbox_mark_reload(C_TRASH_BOX* b);
// Returns the count and empties the box.
int tbox_take_count(C_TRASH_BOX* b, int session, int32_t* count);

// Single-page operations on a page's own count (offset 12): insert answers
// 1 when the page holds more than 1017 rowids and -1 when the rowid is
// there; remove -1 when absent; take_last copies up to n of the last
// rowids into out and answers how many.
int tbox_page_insert(uint8_t* page, int32_t rowid);
int tbox_page_remove(uint8_t* page, int32_t rowid);
int tbox_page_take_last(uint8_t* page, int n, int32_t* out);

#endif
