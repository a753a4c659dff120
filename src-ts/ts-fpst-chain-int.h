// Record helpers shared by the chain sources; not for other callers.
#ifndef SRC_TS_TS_FPST_CHAIN_INT_H
#define SRC_TS_TS_FPST_CHAIN_INT_H

#include "src-ts/ts-fpst-chain.h"

// No ring of a real index comes near this many pages; a longer walk means a
// NEXT or OVERFLOW link that loops.
#define FPST_WALK_LIMIT (1 << 22)

// The record of a fixed page's slot with its length and CHAIN flag, checked
// against the page: "page %d slot range error %d/%d." and the like.
int fpst_chain_record(char* msg, uint8_t* page, int32_t page_id, int slot, uint8_t** rec, int* len, int* chain);
// fpst_chain_record_room's answer for an end record of len bytes (chain:
// with the CHAIN flag, h its header).
static inline int fpst_end_record_room(int len, int chain, const T_CHAIN_HEADER& h) {
  int left = (chain ? FPST_FULL_RECORD : FPST_AREA_SIZE) - len;
  return left <= 0 || h.overflow_page != -1 ? FPST_AREA_SIZE : left;
}
// Adds a chain record (h given) or a plain record to a page of the
// free-space list with room, else to a fresh page near near_page.
int fpst_put_record(const T_FPST_PAGES* pg, char* msg, const T_CHAIN_HEADER* h, const uint8_t* data, int length,
                    int32_t near_page, T_RECORD_ADDR* addr);
// Reads (get) or rewrites (set) the header of the chain record in a slot.
int fpst_get_links(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, T_CHAIN_HEADER* h, int* length);
int fpst_set_links(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, const T_CHAIN_HEADER* h);
// First rowid of a record's data area (its first four bytes, big-endian,
// masked); -1 with a message when the area is shorter.
int fpst_area_first_rowid(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, int chain, int32_t* rowid);

// Calls the area function (fn, or mfn on an exclusively fixed page) on the
// data area of one record (want_chain: a chain record, whose header goes
// to *links; else links all -1); *stop is set when the function asked to
// stop. The page is fixed for the call only.
typedef int (*fpst_area_mut_fn)(void* ctx, char* msg, uint8_t* area, int length);
int fpst_visit_record(const T_FPST_PAGES* pg, char* msg, T_RECORD_ADDR a, int want_chain, int exclusive,
                      fpst_area_fn fn, fpst_area_mut_fn mfn, void* ctx, T_CHAIN_HEADER* links, int* stop);
// The end of every visit, with rc the area function's result: the page f
// is marked dirty when the function changed the area (2 or 3) and let go;
// -1 when the function failed, else 0 with *stop set when it asked to stop.
int fpst_area_visited(const T_FPST_PAGES* pg, C_BUFFER* f, int rc, int* stop);

// Links and first rowid of a full chain page, fixed for reading and let go
// at once; a record that is not a full chain record is corrupt.
int fpst_chain_page_links(const T_FPST_PAGES* pg, char* msg, int32_t page, T_CHAIN_HEADER* h, int32_t* first_rowid);
// The same, the page left fixed for reading: *f the frame, *area and
// *length its data area (at least the 4 bytes of the first rowid). On
// failure nothing stays fixed and *f is null.
int fpst_hold_chain_page(const T_FPST_PAGES* pg, char* msg, int32_t page, C_BUFFER** f, T_CHAIN_HEADER* h,
                         int32_t* first_rowid, const uint8_t** area, int* length);
// The ring page that covers rowid: from the first page, whole runs by their
// SKIP links, then pages by NEXT while rowid is at or above the next page's
// first rowid, up to last (-1: where NEXT leads back to first). *page gets
// the page reached (first for a rowid below its first rowid), *page_rowid
// its first rowid, *next_rowid the following page's first rowid or -1 when
// the page ends the ring.
int fpst_ring_page_of(const T_FPST_PAGES* pg, char* msg, int32_t first, int32_t last, int32_t rowid, int32_t* page,
                      int32_t* page_rowid, int32_t* next_rowid);

// A frame for an allocated page whose old contents count for nothing,
// emptied as a record page of its file.
int fpst_empty_frame(const T_FPST_PAGES* pg, char* msg, int32_t id, C_BUFFER** f);
// Adds the one full chain record of a full page (header h, then the 4048
// bytes of area; CHAIN flag) to an empty record page image.
int fpst_put_full_record(char* msg, uint8_t* page, const T_CHAIN_HEADER* h, const uint8_t* area);
// The same into a fresh frame, which is then marked dirty, its free space
// reported, and let go (also on failure).
int fpst_fill_full_frame(const T_FPST_PAGES* pg, char* msg, C_BUFFER* f, const T_CHAIN_HEADER* h,
                         const uint8_t* area);
// Makes `from` name `page` in NEXT, its SKIP and OVERFLOW none: the step
// that links written pages into a ring.
int fpst_link_full_page(const T_FPST_PAGES* pg, char* msg, int32_t from, int32_t page);
// fpst_write_full_pages, giving the run's first page in *run as well and,
// when written (empty) is given, the pages written into it.
int fpst_write_full_run(const T_FPST_PAGES* pg, const T_FPST_EXTENTS* ext, char* msg, C_CHAIN_PAGE_COLLECTOR* c,
                        int32_t prev_run, int32_t* ring, int32_t* last, const uint8_t* data, int length, int* bytes,
                        int32_t* run, C_CHAIN_PAGE_COLLECTOR* written);
// Re-encodes the ring page record at `at` (header ph as read, data area of
// own_len bytes, unchanged in length) with the data area own, and puts
// rest_len bytes of rest behind it: its data areas but the last as new
// full pages between the page and its old NEXT, the last (up to a whole
// area) as an overflow record of the last of them (or of the page). The new records are written
// before the page changes, in one fix; the page's old overflow records are
// left to the caller. *last_new gets the last new full page (-1 without).
// On failure the list is as it was.
struct T_FPST_INDEX;
int fpst_reencode_ring_page(const T_FPST_INDEX* ix, char* msg, T_RECORD_ADDR at, const T_CHAIN_HEADER* ph,
                            const uint8_t* own, int own_len, const uint8_t* rest, int rest_len, int32_t* last_new);
// Whether a seam writes full pages straight to the disk.
static inline bool fpst_writes_straight(const T_FPST_EXTENTS* ext) {
  return ext != nullptr && ext->alloc_page && ext->new_image && ext->free_image && ext->write_image;
}

#endif
