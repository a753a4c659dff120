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
// Marks: a commit does not force the checksum files (one more cache flush
// of the disk per file). Instead the file ends, at byte 409600, in a mark
// of 20 bytes: "PCSM" and 128 bits, bit c of word c/32 (little-endian) set
// while the entries of pages c*1024 .. c*1024+1023 may differ on stable
// storage from the images there. A chunk's bit is set and forced before
// any entry of it is written, and cleared only after the file was forced
// at a time when every page whose entry was written before had been forced
// too (the segment files, at a commit or a close), so an entry outside a
// marked chunk always describes its page's image on stable storage. When
// the file is first read, the entries of every marked chunk are forgotten
// in memory and the chunk is pending: after a kill or a power cut a torn
// or lost checksum is never taken for damage. A pending chunk stays marked
// on the file (so a second kill forgets it again) until it is settled: an
// attach that found the volume consistent, after its recovery, computes the
// checksum of every used page of every pending chunk from the page's image
// on the file (the recovered one), writes the whole chunk and makes the
// file good. So a page goes unchecked only between its write and the next
// settling, never for the rest of its life, however busy the writer that
// was killed. A file of the entries alone (written before marks were
// kept, when every commit forced it) has every entry vouched for; a file
// with bytes there that are not a mark, or cut short, has none.
//
// Adoption: once its volume is attached and settled, a page read whole
// from the file while its entry is 0 (a volume from before checksums, a
// page whose entry was forgotten) takes the checksum of the image read,
// unless its chunk is pending or any write began since the read began, so
// that the image adopted is the one on the file.
//
//   offset       bytes   content
//   0            409600  entries, one little-endian uint32 per page
//   409600       4       "PCSM"
//   409604       16      chunk bits, four little-endian uint32
//
// A commit clears only the chunks no entry of which was written since the
// commit that last cleared marks, and at most every DSUM_SETTLE_EVERY-th
// commit, so a writer busy in a few chunks pays no flush for them; a close
// clears every mark.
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

#include <atomic>
#include <mutex>
#include <vector>

struct C_SEGMENT_FILES;
struct C_DISK;

#define DSUM_PAGES_PER_SEGMENT 102400
#define DSUM_CHUNK_PAGES 1024
#define DSUM_CHUNKS (DSUM_PAGES_PER_SEGMENT / DSUM_CHUNK_PAGES)
#define DSUM_SETTLE_EVERY 32

// A segment's marked chunks, as on its file, and when each was last written.
struct T_SUM_MARKS {
  uint32_t bits[4];
  uint32_t pending[4];  // forgotten at load, marked on the file until settled
  uint64_t stored[DSUM_CHUNKS];  // the number of the chunk's last entry write (from 1)
};

struct C_PAGE_SUMS {
  std::mutex lock;
  const C_SEGMENT_FILES* files;
  std::vector<uint32_t*> maps;  // per segment, null until first used
  std::vector<int> fds;         // per segment, -1 until first written
  std::vector<char> unforced;   // per segment, 1 while written since the last force
  std::vector<T_SUM_MARKS*> marks;  // per segment, with its map
  uint64_t writes = 0;          // entry writes so far
  uint64_t settled_at = 0;      // writes when marks were last cleared at a commit
  int flushes = 0;              // commits since then
  std::atomic<uint64_t> begun{0};   // page writes begun so far
  std::atomic<int> in_flight{0};    // page writes begun and not ended
  std::atomic<int> adopt{0};        // 1 once the volume was settled
  std::atomic<int> damage_seen{0};  // 1 once a read found a page damaged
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
// entries are cleared. 0, or -1 with the message; each 0 is followed by
// one dsum_end_write.
int dsum_begin_write(C_PAGE_SUMS* s, char* msg, int segment, int first, int count);
// The pages were written with these images (count × 4096 bytes), or not
// at all (images null: the write failed).
int dsum_end_write(C_PAGE_SUMS* s, char* msg, int segment, int first, int count, const uint8_t* images);
// Every entry of pages first .. first+count-1 becomes 0 (the segment was
// made anew or grew over pages of an earlier image).
int dsum_forget(C_PAGE_SUMS* s, char* msg, int segment, int first, int count);
// 0 when page (segment, page) may be read as image; -1 with "page %d of
// volume '%s' damaged (checksum %08x, %08x kept)." otherwise.
int dsum_check(C_PAGE_SUMS* s, char* msg, const char* volume, int page_id, const uint8_t* image);
// The count of page writes begun, taken before a page is read whole.
uint64_t dsum_reads_from(const C_PAGE_SUMS* s);
// dsum_check of an image read whole from the file since `from`
// (dsum_reads_from): a page without a checksum adopts the image's (see
// Adoption above).
int dsum_check_read(C_PAGE_SUMS* s, char* msg, const char* volume, int page_id, const uint8_t* image,
                    uint64_t from);
// 1 once a check found a page whose bytes differ from its checksum: the
// volume is then not whole.
int dsum_damage_seen(const C_PAGE_SUMS* s);
// Adoption allowed (1) or not (0).
void dsum_allow_adopt(C_PAGE_SUMS* s, int on);
// The pending chunks of a segment, in order.
int dsum_pending_chunks(C_PAGE_SUMS* s, char* msg, int segment, std::vector<int>* chunks);
// Settles pending chunk c of segment s: each entry still 0 takes its value
// in sums (DSUM_CHUNK_PAGES of them, 0 for a page without one), the whole
// chunk is written and no longer pending; the mark goes at the next
// dsum_flush that covers it.
int dsum_settle_chunk(C_PAGE_SUMS* s, char* msg, int segment, int chunk, const uint32_t* sums);
// The pages of segment s that have a checksum, in page order.
int dsum_checked_pages(C_PAGE_SUMS* s, char* msg, int segment, std::vector<int>* pages);
// The count of entry writes so far: taken before the segment files are
// forced, it names the entries whose pages that force covers.
uint64_t dsum_writes(C_PAGE_SUMS* s);
// The segment files were forced after `before` entry writes (dsum_writes):
// forces the checksum files and clears the marks of the chunks they vouch
// for; all = 0 (a commit) clears only chunks not written since the last
// commit that cleared, and only every DSUM_SETTLE_EVERY-th call, forcing
// nothing otherwise; all = 1 (a close) clears every chunk written before.
int dsum_flush(C_PAGE_SUMS* s, char* msg, uint64_t before, int all);
// 1 when a chunk of a segment is marked.
int dsum_marked(C_PAGE_SUMS* s);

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
// After an attach found the volume consistent: settles every pending chunk
// from the images on the files, then forces the segment and checksum files
// and clears their marks; adoption is allowed from then on. Nothing in
// read-only mode.
int disk_settle_page_sums(C_DISK* d, int session);
// The used pages of the volume (the header segment's, and those of data
// segments whose allocation bit is set) and how many of them hold a
// checksum.
int disk_page_sum_coverage(C_DISK* d, int session, int64_t* used, int64_t* covered);
// Reads every page that has a checksum from its file and counts those whose
// bytes no longer match it (free pages left out), each logged by page
// number; the count and the first in the message when any.
int disk_check_page_sums(C_DISK* d, int session, int* damaged);

#endif
