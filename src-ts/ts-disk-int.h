// Shared helpers of the volume-disk sources (not for other layers).
#ifndef SRC_TS_TS_DISK_INT_H
#define SRC_TS_TS_DISK_INT_H

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-disk.h"
#include "src-ts/ts-wsp-env.h"
#include "sys/sy-bytes.h"

// The cache through which the disk's own pages go.
static inline C_BUFFER_CACHE* disk_cache(void) { return wsp_bcache(); }

// A system page of the volume (file number 0), fixed and unfixed in pairs.
static inline int disk_fix(C_DISK* d, int session, int page_id, int mode, C_BUFFER** f) {
  return bcache_fix_page(disk_cache(), session, f, d->volume_id, 0, page_id, mode);
}
static inline void disk_unfix(int session, C_BUFFER* f) { bcache_unfix_page(disk_cache(), session, f); }
static inline void disk_unfix_dirty(int session, C_BUFFER* f) {
  buf_set_dirty(f, 1);
  bcache_unfix_page(disk_cache(), session, f);
}

static inline int16_t dir_head(const C_BUFFER* f, int file_no) {
  return (int16_t)sy_get_le16(f->page + (file_no % DISK_DIR_ENTRIES) * 4);
}
static inline int16_t dir_current(const C_BUFFER* f, int file_no) {
  return (int16_t)sy_get_le16(f->page + (file_no % DISK_DIR_ENTRIES) * 4 + 2);
}
static inline void dir_set(C_BUFFER* f, int file_no, int head, int current) {
  sy_put_le16(f->page + (file_no % DISK_DIR_ENTRIES) * 4, (uint16_t)head);
  sy_put_le16(f->page + (file_no % DISK_DIR_ENTRIES) * 4 + 2, (uint16_t)current);
}
static inline int dir_page(int segment, int file_no) { return disk_page_id(segment, file_no / DISK_DIR_ENTRIES); }

static inline int16_t chain_get(const C_BUFFER* f, int extent) { return (int16_t)sy_get_le16(f->page + extent * 2); }
static inline void chain_set(C_BUFFER* f, int extent, int v) { sy_put_le16(f->page + extent * 2, (uint16_t)v); }

// Bitmap page and bit of a page number of a data segment.
static inline int bitmap_page(int segment, int page) { return disk_bitmap_page_in(segment, page); }
static inline int bitmap_bit(int page) { return disk_bitmap_bit(page); }
static inline int bit_test(const uint8_t* b, int i) { return (b[i / 8] & (0x80 >> (i % 8))) ? 1 : 0; }
static inline void bit_put(uint8_t* b, int i, int v) {
  if (v)
    b[i / 8] |= (uint8_t)(0x80 >> (i % 8));
  else
    b[i / 8] &= (uint8_t)~(0x80 >> (i % 8));
}

// Failure text of a chain value that cannot be right.
int disk_corrupt_chain(C_DISK* d, int session, int segment, int file_no, int value);

// Extent work under the disk lock (ts-disk-alloc).
int disk_release_extent_locked(C_DISK* d, int session, int segment, int file_no, int extent);

// The write queue (ts-disk-queue): its memory reserved (0, or -1 when
// there is none) and given back; every queued image dropped unwritten
// (queue lock held); the slot of a queued page or -1 (queue lock held); 1
// with the queued image of a page copied out, else 0 (takes the lock); the
// queue written out (queue lock held).
int disk_queue_alloc(C_DISK* d);
void disk_queue_free(C_DISK* d);
void disk_queue_drop(C_DISK* d);
int disk_queue_slot(const C_DISK* d, int page_id);
int disk_queue_read(C_DISK* d, int page_id, void* buf);
int disk_flush_queue_locked(C_DISK* d, int session);

// Logs the session's text as an error line before an outer text replaces it.
void disk_log_inner(int session);

#endif
