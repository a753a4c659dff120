// How the B-tree and its key directory reach pages: the buffer cache's fix
// protocol, the volume disk's page allocation and the page array of the key
// directory, for the volume and file of one tree. Failure texts are in the
// session's message buffer. A fixed page is handed out as its image, which
// maps back to its cache frame (bcache_frame_of).
//
// Every page is fixed in the current workspace's cache (btrio_cache). An
// operation that fixes many pages in a row, such as a look-up, takes the
// cache once and hands it to the _in forms, which are the usual path
// inline; the other forms look it up at each call.
#ifndef SRC_TS_TS_BTRIO_H
#define SRC_TS_TS_BTRIO_H

#include <stdint.h>

#include "src-ts/ts-bcache.h"
#include "src-ts/ts-parr.h"
#include "sys/sy-msg.h"

#define BTRIO_SHARED 0
#define BTRIO_EXCLUSIVE 1

// The cache the tree's pages are fixed in: the current workspace's.
C_BUFFER_CACHE* btrio_cache(void);

// The pages the calling thread holds fixed through these calls, counted in
// the test builds only: a tree operation gives back every page it fixed on
// each of its paths (ts-btr.cpp checks it), so a pin left behind is found
// at the operation that left it, not when the cache runs out of frames.
#if defined(SY_CHECKS)
inline thread_local int t_btrio_pins = 0;
inline int btrio_pins(void) { return t_btrio_pins; }
inline void btrio_count_pin(int n) { t_btrio_pins += n; }
#else
inline int btrio_pins(void) { return 0; }
inline void btrio_count_pin(int) {}
#endif

// A fix in cache c, for a caller that reads near byte near of the page
// first (-1: none; bcache_fix_page_near).
inline int btrio_fix_in(C_BUFFER_CACHE* c, int session, int volume_id, int file_no, int32_t page_id, int mode,
                        int near, uint8_t** page) {
  C_BUFFER* f;
  if (bcache_fix_page_near(c, session, &f, volume_id, file_no, page_id, mode, near) < 0) return TS_FAILED;
  *page = f->page;
  btrio_count_pin(1);
  return TS_OK;
}
inline void btrio_unfix_in(C_BUFFER_CACHE* c, int session, uint8_t* page) {
  btrio_count_pin(-1);
  bcache_unfix_page(c, session, bcache_frame_of(c, page));
}
// The frame's checked mark and image version in cache c (see below).
inline int btrio_checked_in(const C_BUFFER_CACHE* c, const uint8_t* page) { return buf_checked(bcache_frame_of(c, page)); }
inline void btrio_set_checked_in(const C_BUFFER_CACHE* c, uint8_t* page) { buf_set_checked(bcache_frame_of(c, page)); }
inline uint64_t btrio_version_in(const C_BUFFER_CACHE* c, const uint8_t* page) {
  return buf_version(bcache_frame_of(c, page));
}

int btrio_fix(int session, int volume_id, int file_no, int32_t page_id, int mode, uint8_t** page);
// The same fix for a caller that reads near byte near of the page first
// (bcache_fix_page_near).
int btrio_fix_near(int session, int volume_id, int file_no, int32_t page_id, int mode, int near, uint8_t** page);
int btrio_new(int session, int volume_id, int file_no, int32_t page_id, uint8_t** page);
void btrio_unfix(int session, uint8_t* page);
void btrio_dirty(uint8_t* page);
// The frame's checked mark (buf_checked); set it only under a shared fix.
int btrio_checked(const uint8_t* page);
void btrio_set_checked(uint8_t* page);
// The frame's image version (buf_version): what a holder derived from the
// image stays true while the version is the one it saw.
uint64_t btrio_version(const uint8_t* page);
// A page for the file; near is a placement hint or -1.
int btrio_alloc(int session, int volume_id, int file_no, int32_t near, int32_t* page_id);
int btrio_free(int session, int volume_id, int file_no, int32_t page_id);
// The buffer cache's drop count (bcache_drop_count).
uint64_t btrio_drop_count(void);
// Reads a page straight from the volume, past the cache.
int btrio_read_disk(int session, int volume_id, int32_t page_id, uint8_t* buf);

// The key directory's page array (elements of a fixed size). Reads and
// writes take the array's map (ts-parr.h; may be null): an element whose
// data page it knows costs a fix of that page alone.
int btrio_parr_create(int session, int volume_id, int file_no, int elem_size, int32_t* header);
int btrio_parr_count(int session, int volume_id, int file_no, int32_t header, int32_t* count);
// Sets the element count; raises it only when lower.
int btrio_parr_set_count(int session, int volume_id, int file_no, int32_t header, int32_t count);
int btrio_parr_raise_count(int session, int volume_id, int file_no, int32_t header, int32_t count);
// Reads the bytes [from, from + n) of element k; 1 with "rowid %d/%d out of
// range." beyond the count.
int btrio_parr_read(int session, int volume_id, int file_no, int32_t header, T_PARR_MAP* map, int32_t k,
                    int from, void* buf, int n);
// The same reads through a reader that keeps the array's pages fixed from
// one read to the next (T_PARR_READER); closing gives them back.
void btrio_parr_reader_open(T_PARR_READER* r, int session, int volume_id, int file_no, int32_t header,
                            T_PARR_MAP* map);
int btrio_parr_reader_read(T_PARR_READER* r, int32_t k, int from, void* buf, int n);
void btrio_parr_reader_close(T_PARR_READER* r);
// Overwrites bytes [from, from + n) of existing element k, where the range
// either starts the element or ends it.
int btrio_parr_write(int session, int volume_id, int file_no, int32_t header, T_PARR_MAP* map, int32_t k,
                     int from, const void* buf, int n);
// Writes a whole element at k (-1: append at the count); *out its number.
int btrio_parr_put(int session, int volume_id, int file_no, int32_t header, T_PARR_MAP* map, int32_t k,
                   const void* elem, int elem_size, int32_t* out);

#endif
