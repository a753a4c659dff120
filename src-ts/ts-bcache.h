// The buffer cache: 4096-byte page images of every attached volume.
//
// Protocol: fix a page (mode 0 shared for reading, any other mode exclusive,
// or bcache_new_page for a just-allocated page), work on the image in place,
// buf_set_dirty(frame, 1) after a change, unfix. Dirty images reach the disk
// only when their frame is reused, at synchronisation, by an explicit flush,
// or when a caller writes an image straight through; every write first calls
// the volume's before-image hook.
//
// Pages are spread over partitions by the low bits of the page id; each
// partition has a spin lock that guards only its frame headers, its index
// and its counters. A partition finds a page through its index: a hash
// table of (volume id, page id) to frame numbers kept apart from the
// frames, so that a look-up reads one slot and only the frame it finds. Its free frames are on a stack of frame numbers, so that
// taking one reads no frame headers.
//
// All frames live in one anonymous mapping made at start-up, every image
// first and then every header, and touched only when a frame is first used:
// a zero frame header is a free frame. Teardown unmaps it in one call. The
// images of the partitions are interleaved (frame i of every partition,
// then frame i + 1 of every partition), so that the frames in use, which
// every partition takes from its first one on, lie together at the start
// of the block; the block asks the system for large pages, so that images
// used together share few address translations.
// It is never held across disk I/O: a frame being read carries io = read
// (fixers of that page wait), a frame being written carries io = write (it
// is no victim, and nothing else writes it at the same time).
//
// Invariants: a pair (volume id, page id) lives in at most one frame that is
// not marked dropped; a frame is in its partition's index exactly when it
// is neither free nor dropped, and on the free stack exactly when it is
// free; a fixed frame (status 2) has a reference count >= 1, a
// cached one (status 1) has 0; the partition of a page never changes while
// the kernel runs; a frame that someone holds fixed is never made free under
// its holder (invalidation marks it dropped and it is freed at its last
// unfix); a frame's version changes whenever its image may have (every
// buf_set_dirty(frame, 1) and every page taken in), and no two images of
// the process, of one page or of two, ever had the same version.
#ifndef SRC_TS_TS_BCACHE_H
#define SRC_TS_TS_BCACHE_H

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "src-ts/ts-window.h"
#include "src-ts/ts-wsp-spin.h"

#define BCACHE_PAGE_SIZE 4096

// Frame states.
#define BUF_FREE 0
#define BUF_CACHED 1
#define BUF_FIXED 2

// Transfers in flight on a frame.
#define BUF_IO_NONE 0
#define BUF_IO_READ 1
#define BUF_IO_WRITE 2

// One frame header. The image lives elsewhere: a cache frame's in the
// cache's image block (one 4096-byte page of memory each),
// a private image's right after its header (C_PAGE_IMAGE). Headers of a
// partition lie side by side, one cache line each, so that a fix reads a
// line of headers and the lines of the image it uses, never a line beside
// the image.
// The reference count is 32 bits: any number of shared holders fit.
struct C_BUFFER {
  uint8_t* page;     // the image; null in a frame never used
  uint8_t fix_mode;  // 0 shared, else exclusive
  uint8_t status;    // BUF_FREE, BUF_CACHED, BUF_FIXED
  std::atomic<uint8_t> dirty;
  uint8_t new_mark;  // entered by bcache_new_page
  uint32_t ref_count;
  uint32_t stamp;  // partition clock at the last fix
  int32_t volume_id;
  int32_t m_page_id;
  int32_t file_no;
  uint8_t io;       // BUF_IO_*
  uint8_t dropped;  // invalidated while fixed: freed at the last unfix
  // Set by the layer reading the image once it checked it under a shared
  // fix; every exclusive fix, new page and read of the page clears it, so
  // a set mark means the image is as it was checked.
  std::atomic<uint8_t> checked;
  uint8_t reserved;
  // The image's version: set anew from the process's count of pages taken
  // into frames (of every cache, so a cache built again repeats none)
  // whenever the frame takes a page (a read or a new page), raised by every
  // buf_set_dirty(frame, 1). A layer that keeps something derived from the
  // image under a shared fix may trust it while the version it saw is
  // still the frame's: any change of the image, or another copy of the
  // page in any frame, has another version.
  std::atomic<uint64_t> version;
  uint8_t spare[16];  // to a whole cache line
};

static_assert(sizeof(C_BUFFER) == 64, "a frame header is one cache line");

// A page image of the caller's own, outside every cache, with its header
// in front: what a caller builds in private and writes straight through
// (bcache_write_page), or works on with the layers that take frames. Not
// copyable; free it as a C_PAGE_IMAGE, not through its header.
struct C_PAGE_IMAGE : C_BUFFER {
  uint8_t image[BCACHE_PAGE_SIZE];
  C_PAGE_IMAGE() : C_BUFFER() { page = image; }
};

static_assert(sizeof(C_PAGE_IMAGE) == sizeof(C_BUFFER) + BCACHE_PAGE_SIZE, "a private image follows its header");

// The counters of a partition; the first four are those a shared fix of a
// cached page and its unfix move.
enum {
  BC_SHARED_FIXES,
  BC_CACHED_HITS,
  BC_SHARED_HITS,
  BC_UNFIXES,
  BC_EXCL_FIXES,
  BC_NEW_PAGES,
  BC_DISK_READS,
  BC_PAGE_WRITES,
  BC_COUNTERS
};

// Pages being written straight through (bcache_write_page) are kept here so
// that a fix of one of them waits instead of reading the old image.
#define BCACHE_PENDING 8

// One slot of a partition's index: the key volume << 32 | page of the frame
// numbered frame, or key -1 for an empty slot.
struct T_BCACHE_SLOT {
  int64_t key;
  int32_t frame;
  int32_t unused;
};

// A partition's first cache line holds all that a fix of a cached page and
// its unfix use: the lock, the index, the frames, the clock and the first
// four counters.
struct alignas(64) C_BUFFER_PARTITION {
  T_WSP_SPIN lock;
  uint32_t slot_mask;  // slot count - 1
  uint32_t clock;
  std::atomic<int> dirty;
  std::atomic<C_BUFFER*> frames;  // headers, null until bound
  // The index: an open-addressed table of twice as many slots as frames
  // or more, probed linearly from the key's hash.
  T_BCACHE_SLOT* slots;
  std::atomic<uint64_t> counters[BC_COUNTERS];
  int index;
  int frame_count;
  int32_t* free_stack;
  int free_count;
  int64_t pending[BCACHE_PENDING];  // volume << 32 | page, -1 when unused
};

static_assert(offsetof(C_BUFFER_PARTITION, counters) + 4 * sizeof(uint64_t) == 64,
              "a fix of a cached page reads one line of its partition");

// One volume's read-only hot-page set; the arrays are the caller's and live
// until the set is detached. An offset of -1 means the source is 4096 bytes
// of memory; else the source is a file path and the page lies at the offset.
struct T_HOT_PAGE_SET {
  const int32_t* page_ids;  // ascending
  const void* const* sources;
  const int32_t* offsets;
  int count;
  std::atomic<int> users;  // fixes copying from the set right now
};

#define BCACHE_HOT_SETS 8

struct C_HOT_PAGE_TABLE {
  T_WSP_SPIN lock;
  T_HOT_PAGE_SET sets[BCACHE_HOT_SETS];
  int owners[BCACHE_HOT_SETS];  // volume id, -1 for an empty set
  std::atomic<int> attached;
  std::atomic<int> memory_copies;
  std::atomic<int> file_copies;
};

struct C_BUFFER_CACHE {
  int mask;  // partition count - 1
  int partition_count;
  C_BUFFER_PARTITION* partitions;
  // Every frame in one mapping: the images, then the headers, each frame
  // where bcache_image_no and bcache_header_no place it.
  uint8_t* images;
  size_t image_bytes;
  C_BUFFER* headers;
  int partition_bits;  // log2 of the partition count
  int per;             // frames per partition
  void* frame_block;
  size_t frame_block_bytes;
  void* index_block;  // every partition's index and free stack
  // Partition i's slots start at index_block + i * index_chunk; every
  // partition has slot_mask + 1 of them. A fix fetches its slot from these
  // while it takes the partition's line.
  size_t index_chunk;
  uint32_t slot_mask;
  // Calls that dropped frames of pages behind their holders (invalidation,
  // a dropped file): memos of what pages held forget them when it moves.
  std::atomic<uint64_t> drops;

  C_HOT_PAGE_TABLE hot;
  C_BUFFER_WINDOWS window;
};

// Builds the cache: size_kb of frames, partitions of about partition_size
// frames, with lazy_binding only partitions 0, 128, 256, ... bound now;
// address32_kb other than 0 fails as the window service does. On failure the
// text is in msg and the cache is empty.
int bcache_init(C_BUFFER_CACHE* c, char* msg, int size_kb, int partition_size, int lazy_binding,
                int address32_kb);
// Frees everything; dirty frames are not written. Always 0.
int bcache_finalize(C_BUFFER_CACHE* c);

// Fixes a page and returns its frame; the caller owns one reference.
int bcache_fix_page(C_BUFFER_CACHE* c, int session, C_BUFFER** out, int volume_id, int file_no,
                    int page_id, int mode);
// The same fix, for a caller that reads the image near byte near first: a
// cached page's line there starts coming in while the frame is taken. Only
// a hint; any value is safe (-1: none).
int bcache_fix_page_near(C_BUFFER_CACHE* c, int session, C_BUFFER** out, int volume_id, int file_no,
                         int page_id, int mode, int near);
// A frame for a just-allocated page, exclusive and not read, its image all
// zero: a reused frame would otherwise still hold the page it had before,
// and whatever the caller's format leaves unwritten would reach the disk
// with it. The caller formats the image, then marks it dirty.
int bcache_new_page(C_BUFFER_CACHE* c, int session, C_BUFFER** out, int volume_id, int file_no,
                    int page_id);
int bcache_unfix_page(C_BUFFER_CACHE* c, int session, C_BUFFER* frame);
// A hint for a reader about to fix neighbouring pages first .. first +
// count - 1 shared: the ones not cached are brought in with as few reads of
// the file as their runs take, and left cached. Only frames free or clean
// are taken (nothing is written meanwhile); a page being written, one whose
// frame would need a write, and any page of a volume with a hot-page set
// are left to the fix. Never fails: after a failed read the pages are not
// cached, and their fixes read them one by one and report what is wrong.
// Returns how many pages it brought in.
int bcache_read_ahead(C_BUFFER_CACHE* c, int session, int volume_id, int file_no, int first, int count);
C_BUFFER* buf_set_dirty(C_BUFFER* frame, uint8_t flag);
// The checked mark (see C_BUFFER): set only by a holder of a shared fix.
// Read on every fix of a tree's node: inline, as the version.
inline int buf_checked(const C_BUFFER* frame) { return frame->checked.load(std::memory_order_relaxed); }
inline void buf_set_checked(C_BUFFER* frame) { frame->checked.store(1, std::memory_order_relaxed); }
// The image version (see C_BUFFER).
inline uint64_t buf_version(const C_BUFFER* frame) { return frame->version.load(std::memory_order_relaxed); }
// Drops a frame the caller holds fixed, without writing it.
void bcache_discard(C_BUFFER_CACHE* c, int session, C_BUFFER* frame);
// Writes a frame the caller holds fixed now, if dirty.
int bcache_flush_buffer(C_BUFFER_CACHE* c, int session, C_BUFFER* frame);
// Writes the caller's image to disk after removing any cached copy, through
// the disk's write-back queue as a victim's image goes (ts-disk.h): the
// queue answers reads of the page until it is written, and its writes are
// forced behind the undo log once a flush, not once a page.
int bcache_write_page(C_BUFFER_CACHE* c, int session, int volume_id, int page_id,
                      const C_BUFFER* frame);
// Removes a page's cached copy without writing it.
int bcache_evict_page(C_BUFFER_CACHE* c, char* msg, int volume_id, int page_id);
// Writes every dirty frame of the volume (-1: of all volumes), fixed or not.
int bcache_sync(C_BUFFER_CACHE* c, int session, int volume_id, int* count);
int bcache_sync_volume(C_BUFFER_CACHE* c, int session, int volume_id);
// Drops the volume's frames (-1: all) without writing; returns how many.
// Frames held fixed are marked and freed at their last unfix instead.
int bcache_invalidate(C_BUFFER_CACHE* c, int volume_id);
int bcache_drop_file(C_BUFFER_CACHE* c, int volume_id, int file_no);

int bcache_attach_hot_pages(C_BUFFER_CACHE* c, char* msg, int volume_id, int32_t* page_ids,
                            const void** sources, int32_t* offsets, int count);
// Empties the volume's set; returns once no fix still copies from it.
void bcache_detach_hot_pages(C_BUFFER_CACHE* c, int volume_id);

void bcache_monitor(C_BUFFER_CACHE* c, int* partitions, int* frames0, int* page_size,
                    double* new_pages, double* shared_fixes, double* excl_fixes,
                    double* shared_hits, double* cached_hits, double* unfixes, double* disk_reads,
                    double* page_writes, int* shared_fixed, int* shared_refs, int* excl_fixed,
                    int* excl_refs, int* free_frames, int* cached_frames, int* fixed_frames);

C_BUFFER_PARTITION* bcache_partition_of(C_BUFFER_CACHE* c, int page_id);

// How many times frames were dropped so far (invalidation or a dropped file).
inline uint64_t bcache_drop_count(const C_BUFFER_CACHE* c) { return c->drops.load(std::memory_order_acquire); }

// Where frame i of partition part lies in a cache of 2^partition_bits
// partitions of per frames each: its image is image number
// bcache_image_no of the block, its header number part * per + i, which
// bcache_header_no gives back from the image number.
inline size_t bcache_image_no(int partition_bits, size_t part, size_t i) { return (i << partition_bits) + part; }
inline size_t bcache_header_no(int partition_bits, size_t per, size_t image_no) {
  return (image_no & (((size_t)1 << partition_bits) - 1)) * per + (image_no >> partition_bits);
}

// The frame an image belongs to: a frame of cache c when the address lies
// in its block, else of any other live cache, else the header of the
// C_PAGE_IMAGE whose image starts at the address. c may be null.
C_BUFFER* bcache_frame_of_other(const void* image);
inline C_BUFFER* bcache_frame_of(const C_BUFFER_CACHE* c, const void* image) {
  if (c != nullptr) {
    const size_t off = (size_t)((const uint8_t*)image - c->images);
    if (off < c->image_bytes)
      return &c->headers[bcache_header_no(c->partition_bits, (size_t)c->per, off / BCACHE_PAGE_SIZE)];
  }
  return bcache_frame_of_other(image);
}

void buf_set_header(C_BUFFER* frame, uint8_t fix_mode, uint8_t status, uint8_t dirty,
                    uint32_t ref_count, uint8_t new_mark, int volume_id, int page_id, int file_no);

#endif
