// Free space of storage files: which record pages have room, kept on disk
// as a chain of free-size list pages, or for a while in memory as a
// free-space cache (the accelerator) that groups pages by free size.
//
// Free-size list page (4096 bytes, little-endian):
//   0     8 x count  entries: int32 record page id, int32 recorded free bytes
//   4076  int32      count: entries in this page, at most 509
//   4080  int32      next list page id, -1 for the last
//   4084  int32      file number
//   4088  int32      page kind 0xD000
//   4092  int32      the page's own page id
//
// The first list page is word 10 of the file's entry; further pages are
// chained on demand and never released. Only pages with 128 or more
// recorded free bytes are listed; entries may be stale (the real free space
// smaller), and the search corrects them. While a cache is active the list
// is empty and the four change and search operations use the cache.
//
// Callers of the record layer serialise every change of one file's free
// space; attach and detach hold the file object's spin lock.
#ifndef SRC_TS_TS_FREE_H
#define SRC_TS_TS_FREE_H

#include <stddef.h>
#include <stdint.h>

#include "src-ts/ts-sfile.h"

#define FSL_ENTRIES 0
#define FSL_COUNT 4076
#define FSL_NEXT 4080
#define FSL_FILE_NO 4084
#define FSL_KIND 4088
#define FSL_OWN_ID 4092
#define FSL_MAX_ENTRIES 509
#define FSL_PAGE_KIND 0xD000
#define FSL_MIN_SIZE 128
static_assert(FSL_MAX_ENTRIES * 8 <= FSL_COUNT, "entries end before the count");

// Formats an empty list page.
void fsl_format_page(uint8_t* page, int32_t file_no, int32_t page_id);
// 0, or -1 with "free-size page %d corrupt (%s)." when the page is not one.
int fsl_check_page(char* msg, const uint8_t* page, int32_t page_id);

// One size class of the cache: pages whose free size / 1024 is its number.
struct C_FSP_PART {
  int number;
  int count;
  int threshold;
  int capacity;
  int32_t* page_ids;
  uint16_t* sizes;
};

struct C_FREE_SPACE_CACHE {
  int32_t active;
  int threshold;  // 128 .. 1024 in steps of 128
  C_FSP_PART parts[4];
  C_PAGE_HEAP* heap;
};

int fsp_cache_init(C_FREE_SPACE_CACHE* c, char* msg, int threshold, C_PAGE_HEAP* heap);
void fsp_cache_finalize(C_FREE_SPACE_CACHE* c);
void fsp_cache_clear(C_FREE_SPACE_CACHE* c);
int fsp_cache_add_page(C_FREE_SPACE_CACHE* c, char* msg, int32_t page_id, int size);
int fsp_cache_update(C_FREE_SPACE_CACHE* c, char* msg, int32_t page_id, int old_size, int new_size);
// 0 with a page of at least need bytes (the entry stays), 1 when none.
int fsp_cache_take(C_FREE_SPACE_CACHE* c, int32_t* page_id, int* size, int need);
// 0 removed, 1 absent.
int fsp_part_remove_page(C_FSP_PART* p, int32_t page_id);

// Storage-file level.
// 0 with a page whose real free space is at least need, 1 none.
int sfile_find_free_page(C_STORAGE_FILE* f, int session, int need, int32_t* page_id, int* recorded);
int sfile_freesize_add(C_STORAGE_FILE* f, int session, int32_t page_id, int size);
int sfile_freesize_update(C_STORAGE_FILE* f, int session, int32_t page_id, int old_size, int new_size);
// 1 (with a warning for sizes of 128 and more) when the page is not listed.
int sfile_freesize_remove(C_STORAGE_FILE* f, int session, int32_t page_id, int size);
int sfile_attach_accelerator(C_STORAGE_FILE* f, int session);
int sfile_detach_accelerator(C_STORAGE_FILE* f, int session);
// Frees an attached cache without writing it back.
void sfile_discard_accelerator(C_STORAGE_FILE* f);
int sfile_freesize_histogram(C_STORAGE_FILE* f, int session, int32_t* first_page, int* list_pages,
                             int* entries, double* total, int counts[4]);
// Appends the listing to text (room cap, kept NUL-terminated) when given;
// *length gets the length of the whole listing either way.
int sfile_format_free_pages(C_STORAGE_FILE* f, int session, char* text, size_t cap, int* length);

#endif
