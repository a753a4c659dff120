// Rowid sets: sparse bit arrays of a fixed maximum size (C_BIT_ARRAY), and
// the plain word bitmap the volume disk marks pages with (C_FLAT_BITMAP).
//
// Bit k of either structure lies in byte k / 8 (of its chunk for
// C_BIT_ARRAY) under the mask 0x80 >> (k % 8): bit 0 is the high bit of the
// first byte, as in every on-disk bitmap of the kernel.
//
// C_BIT_ARRAY keeps its bits in 1024-bit chunks of 128 bytes that exist only
// where a bit has been set; an empty 1024-bit range costs one null pointer.
// Chunks come from the array's own chunk memory (16 KB blocks) and go back to
// a free list when cleared, so preparing, filling and clearing an array
// again and again does not return to the heap.
//
// Invariants: every directory entry at or above m_used_chunks is null; a
// chunk is either in the directory or on the free list, never both; the
// position window, when present, lies in the chunk memory and is forgotten
// with it.
//
// Neither structure locks: one owner at a time.
#ifndef SRC_TS_TS_BITARR_H
#define SRC_TS_TS_BITARR_H

#include <stddef.h>
#include <stdint.h>

#include "sys/sy-buf-grow.h"
#include "sys/sy-buf-mbl.h"

#define BARR_CHUNK_BITS 1024
#define BARR_CHUNK_BYTES 128
#define BARR_MEM_BLOCK_BYTES 16384
#define BARR_WINDOW_ENTRIES 1024

struct C_BIT_ARRAY {
  uint8_t** m_dir;        // one chunk pointer per 1024 bits, null = no bit set
  int32_t m_dir_cap;      // directory entries
  int32_t m_chunk_size;   // 128
  int32_t m_used_chunks;  // one above the highest chunk index allocated
  int32_t m_prepared;     // prepared size in bits
  void* m_free;           // released chunks, linked through their first word
  C_MBL m_mem;            // chunk memory: 16 KB blocks of the kernel heap
  int32_t* m_window;      // BARR_WINDOW_ENTRIES bit numbers for positional access
  int32_t m_win_first;    // position of m_window[0]
  int32_t m_win_last;     // last position in the window; first - 1 when empty
  int32_t m_scan_chunk;   // where the next window fill resumes
  int32_t m_scan_byte;
};

// Zeroes the record; the array owns nothing yet.
void barr_zero(C_BIT_ARRAY* a);
// Frees the chunk memory (chunks and window) and the directory; the record
// is zeroed again and may be prepared anew.
void barr_destroy(C_BIT_ARRAY* a);
// Readies the array for bits 0 .. n - 1. An array already prepared for n or
// more bits is only cleared and keeps its memory. 0 or -1 with a message.
int barr_prepare(C_BIT_ARRAY* a, char* msg, int32_t n);
// Releases every chunk to the free list.
void barr_clear_all(C_BIT_ARRAY* a);

// Sets bit k; *was_clear (if given) becomes 1 when the bit was clear. Fails
// with "entry %d out of range (%d,%d)." for a negative k or one whose chunk
// is beyond the directory.
int barr_set(C_BIT_ARRAY* a, char* msg, int32_t k, int* was_clear);
// barr_set for each number of the list; *newly counts the bits that were
// clear. Stops at the first failure, keeping the bits set before it.
int barr_set_list(C_BIT_ARRAY* a, char* msg, const int32_t* list, int32_t count, int32_t* newly);
// Clears bit k; a bit outside the directory or in an absent chunk is left
// alone. *was_set (if given) becomes 1 when the bit was set.
void barr_clear(C_BIT_ARRAY* a, int32_t k, int* was_set);
void barr_clear_list(C_BIT_ARRAY* a, const int32_t* list, int32_t count, int32_t* cleared);
// 1 when bit k is set, 0 otherwise (also for bits outside the array).
int barr_test(const C_BIT_ARRAY* a, int32_t k);
// Number of set bits.
int32_t barr_count(const C_BIT_ARRAY* a);

// Writes the set bits in ascending order, leaving out the first `skip` and
// writing at most `max` (max <= 0: no maximum); *count gets the number
// written. The caller's array must hold them.
int barr_list_set_bits(const C_BIT_ARRAY* a, int32_t* out, int32_t skip, int32_t max, int32_t* count);
int barr_list_all(const C_BIT_ARRAY* a, int32_t* out, int32_t* count);
// Resumable listing: starts at the bit *cursor designates (chunk << 16 |
// byte << 8 | bit, 0 to start), writes at most max numbers (max <= 0: no
// maximum) and leaves *cursor at the first bit not yet examined. A call that
// lists nothing answers *count 0. The cursor reaches chunks below 65536.
int barr_next_set_bits(const C_BIT_ARRAY* a, int32_t* out, int32_t max, int32_t* count, uint32_t* cursor);

// Keeps only the bits also set in other; chunks without a counterpart are
// released and m_used_chunks trimmed.
void barr_and(C_BIT_ARRAY* a, const C_BIT_ARRAY* other);
// Clears every bit set in other.
void barr_and_not(C_BIT_ARRAY* a, const C_BIT_ARRAY* other);
// Adds every bit of other up to this array's directory capacity.
int barr_or(C_BIT_ARRAY* a, char* msg, const C_BIT_ARRAY* other);

// Prepares positional access (allocates the window on first use) and
// restarts it at position 0.
int barr_iter_init(C_BIT_ARRAY* a, char* msg);
// The bit number of the i-th set bit (0-based), -1 when there are not that
// many or positional access was not prepared. Walk i upward for speed: a
// position beyond the window moves it forward; one before it restarts the
// scan.
int32_t barr_nth_set_bit(C_BIT_ARRAY* a, int32_t i);

// Lowest and highest set bit, -1 when none.
int32_t barr_first_bit(const C_BIT_ARRAY* a);
int32_t barr_last_bit(const C_BIT_ARRAY* a);
// Walk the allocated chunks in order: *chunk gets the 128 chunk bytes and
// *first_bit the number of its first bit. barr_next_chunk continues after the
// chunk whose first bit *first_bit names. 0 with a chunk, 1 when no more.
int barr_first_chunk(const C_BIT_ARRAY* a, const uint8_t** chunk, int32_t* first_bit);
int barr_next_chunk(const C_BIT_ARRAY* a, const uint8_t** chunk, int32_t* first_bit);
// Stores the 128 bytes of the chunk holding bit k (the same range check as
// barr_set).
int barr_write_chunk(C_BIT_ARRAY* a, char* msg, int32_t k, const uint8_t* bytes);

// ---- C_FLAT_BITMAP --------------------------------------------------------
// n bits in ((n - 1) / 32 + 1) 32-bit words. Bits below n start clear; the
// bits from n to the end of the last word are set, so that a search for a
// clear bit never answers them.
struct C_FLAT_BITMAP {
  int32_t m_n;          // bit count
  C_GROW_BUFFER m_buf;  // the words
  C_MBL m_own;          // used when the bitmap has no outside allocator
};

// Makes the bits with memory of its own from heap (null: the C run time):
// 0, or -1 with "insufficient working memory (C220)." or "(C221).".
int fbm_create(C_FLAT_BITMAP* b, char* msg, int32_t n, C_PAGE_HEAP* heap);
// The same, with the words taken from the caller's memory block list.
int fbm_attach(C_FLAT_BITMAP* b, char* msg, int32_t n, C_MBL* allocator);
// Frees the bitmap's own memory and detaches the words.
void fbm_destroy(C_FLAT_BITMAP* b);
// Sets bit k (k below n).
void fbm_set(C_FLAT_BITMAP* b, int32_t k);
// The bit's mask value: non-zero when set; 0 outside the words.
uint32_t fbm_test(const C_FLAT_BITMAP* b, int32_t k);
// The lowest clear bit below n, -1 when none.
int32_t fbm_first_clear(const C_FLAT_BITMAP* b);
// Zeroes every word, the bits from n on included.
void fbm_clear_all(C_FLAT_BITMAP* b);

#endif
