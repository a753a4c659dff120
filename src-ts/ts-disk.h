// The volume disk: segment files of 4096-byte pages as one space of page
// ids, the volume header, extents and page allocation.
//
// Page id: bits 17..30 segment number, bits 0..16 page number; the page
// lies at byte page * 4096 of its segment file "ts%05d.vdf". -1 is no page.
//
// Segment 0, the header segment, is exactly 215 pages: page 0 the volume
// header, pages 1..143 the file table, pages 144..214 the name table.
//
// T_VOLUME_HEADER, page 0 of segment 0 (little-endian, other bytes zero):
//   0    int32      magic (random 32 bits drawn at creation)
//   4    char[256]  engine version "3.2.2", NUL-terminated
//   260  8 bytes    creation time stamp
//   268  8 bytes    time stamp of the last advance of the age
//   276  int32      0
//   280  int16      file numbers in use, number 0 included (1 at creation)
//   282  int16      lowest file number freed so far (1 at creation)
//   284  1000 bytes file-number bitmap, bit i = byte i/8 mask 0x80>>(i%8)
//   1284 int32      age (1 at creation)
//   1288 int8       page size in KB (4)
//
// T_TIME_STAMP (8 bytes): int32 seconds since 1970 UTC, int32 sequence.
//
// Data segment s >= 1: whole extents of 64 pages (at most 1600). Extent 0
// is the system extent; pages 0..12 are used, each keeping its own page id
// at offset 4092:
//   pages 0..7  file-extent directory: 1022 entries of (int16 head extent,
//               int16 current extent) per page from offset 0; file f is
//               entry f % 1022 of page f / 1022. Entry 0 is (free-extent
//               count, first free extent).
//   page 8      extent chain: 2044 int16, per extent the next extent of its
//               file's chain, -1 at the end, -2 for a free extent.
//   pages 9..12 page bitmap: 4088 bytes each; page p of the segment is bit
//               p % 32704 of page 9 + p / 32704; 1 = allocated.
//
// The disk lock serialises page and extent allocation and freeing; it is
// held across the cache fixes and file growth those need, so it is a mutex.
//
// Write queue: images the buffer cache writes back (a reused frame's, or a
// synchronisation's) are copied into a queue and reach the file in page
// order, one write per run of neighbouring pages, so that write-back costs
// what a few large writes cost. A queued image is the page's image: reads
// take it from the queue, direct writes of a queued page and every change
// of a segment file first write the queue out, and synchronisation and
// close end with the queue written. A queue write that fails keeps all its
// images and is tried again at the next flush; nothing queued is dropped.
// Every queue write calls the before-file-write hook once, with every page
// it is about to write, before the first of them reaches the file.
//
// Which images may wait together:
// - while the volume's transaction logs (the writes-logged hook says so),
//   any pages, until the queue is full: a kill then rolls the transaction
//   back from its undo log, so which of its images had reached the file,
//   and when, does not change what recovery finds; the hook above forces
//   their before-images first. A queue is full at queue_pages images; when
//   writing it would first have to force something (the force-needed hook
//   says so: before-images or the begin of the transaction not yet on
//   stable storage), it goes on filling up to queue_most images, so that
//   one force covers that many write-backs. Write-backs that need no force
//   (pages free at begin, or whose before-images are forced) cost no wait,
//   and are written at queue_pages, as are those of an unlogged volume.
// - otherwise only a run of neighbouring pages: an image that does not
//   continue the run writes the run out first. Without a log the files are
//   what a kill leaves, and the order and the moment in which write-backs
//   reach them stay those of the cache's evictions.
// The queue's memory is reserved for queue_most images at open and taken
// from the system as slots are first used; an index by page id finds a
// queued page in a few probes however many are queued.
#ifndef SRC_TS_TS_DISK_H
#define SRC_TS_TS_DISK_H

#include <stdint.h>
#include <stdio.h>

#include <mutex>

#include "src-ts/ts-oftab.h"

#define DISK_PAGE_SIZE 4096
#define DISK_EXTENT_PAGES 64
#define DISK_EXTENT_BYTES 262144
#define DISK_MAX_EXTENTS 1600
#define DISK_SEGMENT_MAX_BYTES 419430400
#define DISK_GROW_EXTENTS 32
#define DISK_HEADER_PAGES 215
#define DISK_FIRST_NAME_PAGE 144
#define DISK_MAX_FILES 8000
#define DISK_DIR_ENTRIES 1022
#define DISK_CHAIN_PAGE 8
#define DISK_BITMAP_PAGE 9
#define DISK_BITMAP_BITS 32704
#define DISK_VERSION "3.2.2"

// Header offsets.
#define VH_MAGIC 0
#define VH_VERSION 4
#define VH_CREATED 260
#define VH_ADVANCED 268
#define VH_ZERO 276
#define VH_FILES_IN_USE 280
#define VH_LOWEST_FREED 282
#define VH_FILE_BITMAP 284
#define VH_AGE 1284
#define VH_PAGE_KB 1288

static inline int disk_page_id(int segment, int page) { return (int)((uint32_t)segment << 17 | (uint32_t)page); }
static inline int disk_segment_of(int page_id) { return (int)(((uint32_t)page_id >> 17) & 0x3FFF); }
static inline int disk_page_of(int page_id) { return (int)((uint32_t)page_id & 0x1FFFF); }
// A data segment's allocation bitmap: the page and the bit within it that
// hold page `page`'s allocation bit, and how many bitmap pages follow
// DISK_BITMAP_PAGE in a segment of the largest size.
static inline int disk_bitmap_page_in(int segment, int page) {
  return disk_page_id(segment, DISK_BITMAP_PAGE + page / DISK_BITMAP_BITS);
}
static inline int disk_bitmap_bit(int page) { return page % DISK_BITMAP_BITS; }
#define DISK_BITMAP_PAGES ((DISK_SEGMENT_MAX_BYTES / DISK_PAGE_SIZE + DISK_BITMAP_BITS - 1) / DISK_BITMAP_BITS)
// The bitmap page that holds a data segment page's allocation bit, -1 for
// a page of the header segment (it has no bitmap); and 1 when that bit is
// clear (the page free) in an image of its bitmap page.
static inline int disk_bitmap_page_of(int page_id) {
  int s = disk_segment_of(page_id);
  return s < 1 ? -1 : disk_bitmap_page_in(s, disk_page_of(page_id));
}
static inline int disk_bitmap_says_free(const uint8_t* bitmap, int page_id) {
  int bit = disk_bitmap_bit(disk_page_of(page_id));
  return (bitmap[bit / 8] & (0x80 >> (bit % 8))) == 0;
}

struct T_TIME_STAMP {
  int32_t seconds;
  int32_t sequence;
};
static_assert(sizeof(T_TIME_STAMP) == 8, "time stamps are stored as 8 bytes");

void ts_stamp_now(T_TIME_STAMP* t);
void ts_stamp_clear(T_TIME_STAMP* t);
int ts_stamp_is_zero(const T_TIME_STAMP* t);
// "%04d-%02d-%02d %02d:%02d:%02d" in local time; out has at least 20 bytes.
char* ts_stamp_format(const T_TIME_STAMP* t, char* out);
void ts_stamp_put(void* at, const T_TIME_STAMP* t);
void ts_stamp_get(const void* at, T_TIME_STAMP* t);

// Called before each write of a page image to the volume's disk, so that
// the volume's transaction can save the page's before-image. 0 to go on,
// negative (text in the session's buffer) to refuse the write.
typedef int (*T_DISK_BEFORE_WRITE)(void* ctx, int session, int volume_id, int page_id);
// Called with before_write_ctx right before page images reach a segment
// file (the queue written out, or a direct page write), with the ids of
// those pages in ascending order: the moment after which the old images on
// the file may be gone. The volume's transaction forces the before-images
// saved so far to stable storage here, so that one force covers every page
// of a write-back. 0 to go on, negative (text in the session's buffer) to
// refuse the write.
typedef int (*T_DISK_BEFORE_FILE_WRITE)(void* ctx, int session, const int32_t* page_ids, int count);
// Called with before_write_ctx when a write-back is queued: 1 while every
// image written now is covered by the volume's undo log (a kill rolls it
// back), else 0.
typedef int (*T_DISK_WRITES_LOGGED)(void* ctx);
// Called with before_write_ctx to run a piece of work under the volume's
// log when no transaction runs (disk_begin_logged_work below).
typedef int (*T_DISK_LOGGED_WORK)(void* ctx, int session, int step, int32_t* ticket);
// Called with before_write_ctx, under the queue lock, when a full queue of
// logged write-backs is about to be written: 1 when the before-file-write
// hook would have to force something to stable storage first, else 0.
typedef int (*T_DISK_WRITES_NEED_FORCE)(void* ctx);

struct C_DISK {
  std::mutex lock;
  int volume_id;
  int current_segment;  // where allocation starts looking
  int min_segment_kb;
  int capacity;            // most segments
  uint8_t* full;           // per segment: 1 while known to have no room
  int no_room_segment;     // last (segment, file) a search found no room for
  int no_room_file;
  C_SEGMENT_FILES files;
  char name[64];
  int create_max_sized;    // every data segment gets 1600 extents
  T_DISK_BEFORE_WRITE before_write;  // null: nothing to save
  T_DISK_BEFORE_FILE_WRITE before_file_write;  // null: nothing to force
  T_DISK_WRITES_LOGGED writes_logged;          // null: never logged
  T_DISK_LOGGED_WORK logged_work;              // null: no log to run work under
  T_DISK_WRITES_NEED_FORCE writes_need_force;  // null: a full queue is written at once
  void* before_write_ctx;
  int open;
  // Why the segment files found at open do not make a whole volume (a data
  // segment missing, unreadable or shorter than one extent); empty when
  // they do. Such a volume is attached but not consistent.
  char damage[128];
  std::mutex queue_lock;  // held across the queue's write
  uint8_t* queue;         // DISK_QUEUE_MOST images, slot i at i * 4096
  int32_t* queue_ids;     // page id of each slot; a page is in one slot at most
  int32_t* queue_index;   // DISK_QUEUE_INDEX cells: a slot, or -1 (see ts-disk-queue)
  int32_t* queue_order;   // scratch of the queue's sort, 2 * DISK_QUEUE_MOST
  int queue_count;        // slots in use, 0 .. queue_most
  int queue_pages;        // full (DISK_QUEUE_PAGES; smaller in tests)
  int queue_most;         // full when writing needs a force (DISK_QUEUE_MOST; tests may lower it)
  int queue_low, queue_high;  // lowest and highest queued page id
};

// 1 MB, and 16 MB while writing the queue would wait for a force.
#define DISK_QUEUE_PAGES 256
#define DISK_QUEUE_MOST 4096
#define DISK_QUEUE_INDEX (2 * DISK_QUEUE_MOST)

// Opens the disk of a volume over its device directories (kept by pointer)
// and loads the segments present; registers it under the volume id. A
// created volume whose data segments are not whole opens with the reason in
// damage.
int disk_open(C_DISK* d, char* msg, const char* volume_name, int volume_id,
              const char* const* devices, int device_count, int segment_capacity,
              int min_segment_kb);
// Writes the volume's dirty pages and queued images, drops its frames from
// the cache and closes the files.
void disk_close(C_DISK* d);

// Creates the volume: header segment, then data segments for size_mb.
int disk_create(C_DISK* d, int session, int size_mb, int min_segment_kb);
int disk_is_created(C_DISK* d);
int disk_load_segment(C_DISK* d, int session, int segment);
int disk_init_segment(C_DISK* d, int session, int segment, int extents);
int disk_add_segment(C_DISK* d, int session, int* segment);
int disk_add_segment_at(C_DISK* d, int session, int segment, int64_t bytes);
int disk_expand_segment(C_DISK* d, int session, int segment, int extents);
int disk_grow_to_size(C_DISK* d, int session, int segment, int64_t bytes);
int disk_refresh_segment(C_DISK* d, int session, int segment);
// 0 extents removes the file; more than now creates or extends it; fewer
// changes nothing.
int disk_resize_segment(C_DISK* d, int session, int segment, int extents);
// Recovery of a rolled-back growth: segments from first on are initialised
// again at their size, and the extents of segment first - 1 beyond
// extents_before are counted free.
int disk_reset_grown_segments(C_DISK* d, int session, int first, int extents_before);
int disk_segment_count(const C_DISK* d);
int disk_segment_extents(const C_DISK* d, int segment);

// Pages and extents.
int disk_alloc_page(C_DISK* d, int session, int file_no, int near_page, int* page_id);
int disk_alloc_extent(C_DISK* d, int session, int file_no, int near_page, int* page_id);
int disk_free_page(C_DISK* d, int session, int file_no, int page_id);
int disk_page_owned(C_DISK* d, int session, int file_no, int page_id, int* owned);
int disk_delete_file(C_DISK* d, int session, int file_no);
int disk_next_page_id(int page_id);

// Raw page transfer of the buffer cache.
int disk_read_page(C_DISK* d, int session, int page_id, void* buf);
// Pages first .. first + count - 1 (at most DISK_RUN_MOST, of one segment
// and inside its extents) into bufs[0 .. count - 1] with one read of the
// segment file, each page as disk_read_page gives it: a queued image from
// the write queue, any other checked against its checksum. 0 when every
// page is in place; -1 otherwise, with the text in msg (the caller's, not
// the session's) and nothing logged (a page that fails its checksum marks
// the volume damaged as any read does): the caller then reads the pages one
// by one, which reports what is wrong.
#define DISK_RUN_MOST 32
int disk_read_run(C_DISK* d, char* msg, int session, int first, int count, void* const* bufs);
int disk_write_page(C_DISK* d, int session, int page_id, const void* buf);
// 1 without writing when the page lies beyond its segment's extents.
int disk_write_page_if_inside(C_DISK* d, int session, int page_id, const void* buf);
// Queues a write-back image (see the write queue above); refused in
// read-only mode and for pages outside the segments, like disk_write_page.
int disk_write_page_deferred(C_DISK* d, int session, int page_id, const void* buf);
// Writes the queued images out.
int disk_flush_queue(C_DISK* d, int session);
// Writes the queue out and commits every segment file's data to the disk.
int disk_flush_files(C_DISK* d, int session);

// Work that changes several files whose pages no order of writes keeps
// whole across a kill (the table lifecycle) runs under the volume's log
// even outside a transaction: begin gives 1 when it began a transaction of
// the work's own (the volume's write lock held, *ticket set), 0 when a
// transaction runs already (its log, or its choice of none, stands) or the
// volume has no log; end commits what begin began and gives the lock back,
// rolling the work back when the commit fails.
int disk_begin_logged_work(C_DISK* d, int session, int32_t* ticket);
int disk_end_logged_work(C_DISK* d, int session, int32_t ticket);

// Header.
int vol_get_magic(C_DISK* d, int session, int32_t* magic);
int vol_get_age(C_DISK* d, int session, int32_t* age);
int disk_advance_age(C_DISK* d, int session, int n, int32_t* age);
// version out: 256 bytes; stamps out: 20 bytes each.
int disk_volume_info(C_DISK* d, int session, char* version, char* created, char* advanced,
                     int32_t* magic);
int disk_header_page_size(C_DISK* d, int session, int* bytes);

// Replacing the segment files by the set "ts%05d.<ext>": the present files
// are set aside as "ts%05d.___". *counts = old count << 16 | new count (the
// numbers reached on failure), for the two calls after.
int disk_swap_in_files(C_DISK* d, char* msg, const char* ext, int n, int* counts);
void disk_drop_set_aside(C_DISK* d, int counts);
void disk_restore_set_aside(C_DISK* d, const char* ext, int counts);

// Usage and inspection.
int disk_last_used_page(C_DISK* d, int session, int* page_id);
int disk_last_segment(C_DISK* d, int session, int* segment, int* extent);
int disk_last_used_in_segment(C_DISK* d, int session, int segment, int* page_id);
int disk_last_page_id(C_DISK* d);
int disk_segment_used_bytes(C_DISK* d, int session, int segment, int64_t* bytes);
int disk_segment_used_bytes_by_extent(C_DISK* d, int session, int segment, int64_t* bytes);
int disk_segment_free_stats(C_DISK* d, int session, int segment, int* free_extents, int* free_pages);
int disk_count_free_extents(C_DISK* d, int session, int segment, int* count);
// Stored (free-extent count, first free extent) of a data segment.
int disk_segment_free_entry(C_DISK* d, int session, int segment, int* free_count, int* first_free);
int disk_get_usage(C_DISK* d, int session, int* segments, double* bytes);
int disk_format_usage(C_DISK* d, int session, char* out, int out_size);
void disk_print_usage(C_DISK* d, FILE* out);
int disk_format_page_usage(C_DISK* d, int session, int segment, char* out, int out_size);
int disk_segment_path(C_DISK* d, char* msg, int segment, char* path, int path_size, int64_t* size);
int disk_check_sizes(C_DISK* d, int session);

#endif
