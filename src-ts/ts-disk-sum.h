// Page checksums of a volume disk: a CRC-32C of every page image written
// to a segment file, kept beside it and checked when the page is read back
// from the file, so that bytes changed under a page are never read as its
// contents.
//
// Files: segment s's checksums lie in "ts%05d.pcs" beside its segment file
// "ts%05d.vdf": 102400 little-endian uint32, one per page number. Entry 0
// means "no checksum": a page never written since its segment was made or
// grew, and every page of a volume written before checksums were kept (it
// has no such files), is read unchecked. A CRC that comes out 0 is stored
// as 1 (and so compared).
//
// Order of a write: the entries of the pages about to be written that hold
// a checksum are cleared first (written 0), then the pages are written,
// then their new checksums; a kill between the steps leaves each page
// either unchecked or checked against its image on the file, never against
// another. Undo and redo write their images through the same path.
//
// The object of an open disk is held beside it, by its volume id, from
// disk_keep_page_sums to disk_close, so that every layer that uses the disk
// keeps its layout; a disk of a reused volume id never finds another's.
//
// Invariants: an entry describes the page image on the file, never one in
// the cache or the write queue; a segment's entries are held in memory from
// its first use, loaded from its file (missing: all 0); every operation
// holds the object's mutex except the page write between clear and set;
// when the setting is off no file is read or written and the files found
// at open are removed, so that turning checksums on again never compares a
// page with a checksum of an older image.
#ifndef SRC_TS_TS_DISK_SUM_H
#define SRC_TS_TS_DISK_SUM_H

#include <stdint.h>

#include <mutex>
#include <vector>

struct C_SEGMENT_FILES;
struct C_DISK;

#define DSUM_PAGES_PER_SEGMENT 102400

struct C_PAGE_SUMS {
  std::mutex lock;
  const C_SEGMENT_FILES* files;
  std::vector<uint32_t*> maps;  // per segment, null until first used
  std::vector<int> fds;         // per segment, -1 until first written
  std::vector<char> unforced;   // per segment, 1 while written since the last force
};

// A new object over the disk's segment files, or null with the message.
C_PAGE_SUMS* dsum_open(char* msg, const C_SEGMENT_FILES* files, int capacity);
void dsum_close(C_PAGE_SUMS* s);
// Removes the checksum files of every segment the disk names (the setting
// is off, or the segment files were replaced by others).
void dsum_remove_files(const C_SEGMENT_FILES* files, int capacity);

// Forgets every checksum and removes the files: the segment files are
// being replaced by others.
void dsum_reset(C_PAGE_SUMS* s);

uint32_t dsum_of(const void* image);

// Pages first .. first+count-1 of segment s will be written: their
// entries are cleared. 0, or -1 with the message.
int dsum_begin_write(C_PAGE_SUMS* s, char* msg, int segment, int first, int count);
// The pages were written with these images (count × 4096 bytes).
int dsum_end_write(C_PAGE_SUMS* s, char* msg, int segment, int first, int count, const uint8_t* images);
// Every entry of pages first .. first+count-1 becomes 0 (the segment was
// made anew or grew over pages of an earlier image).
int dsum_forget(C_PAGE_SUMS* s, char* msg, int segment, int first, int count);
// 0 when page (segment, page) may be read as image; -1 with "page %d of
// volume '%s' damaged (checksum %08x, %08x kept)." otherwise.
int dsum_check(C_PAGE_SUMS* s, char* msg, const char* volume, int page_id, const uint8_t* image);
// The pages of segment s that have a checksum, in page order.
int dsum_checked_pages(C_PAGE_SUMS* s, char* msg, int segment, std::vector<int>* pages);
// Forces the written checksums to stable storage.
int dsum_flush(C_PAGE_SUMS* s, char* msg);

// The disk's checksums, held beside the disk by its volume id from
// disk_keep_page_sums to its close; null when none are kept.
C_PAGE_SUMS* disk_page_sums(const C_DISK* d);
// After disk_open: keep page checksums (on) or remove the files of any
// kept before (off). 0, or -1 with the message.
int disk_keep_page_sums(C_DISK* d, char* msg, int on);
// At disk_close.
void disk_drop_page_sums(C_DISK* d);
// Writes count neighbouring page images at page first of segment through
// the segment file's handle, with their checksums when kept.
int disk_write_file_pages(C_DISK* d, char* msg, int handle, int segment, int first, int count,
                          const uint8_t* images);
// After a recovery: forgets the checksums of free pages. A page that was
// free when the killed transaction began takes no before-image, so its
// image and its checksum may each have reached the file or not; freed
// again, it is read unchecked until written.
int disk_forget_free_page_sums(C_DISK* d, int session);
// Reads every page that has a checksum from its file and counts those whose
// bytes no longer match it (free pages left out), each logged by page
// number; the count and the first in the message when any.
int disk_check_page_sums(C_DISK* d, int session, int* damaged);

#endif
