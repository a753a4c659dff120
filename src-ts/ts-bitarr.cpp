// Sparse bit arrays (rowid sets).
#include "src-ts/ts-bitarr.h"

#include <stdlib.h>
#include <string.h>

#include "sys/sy-bytes.h"
#include "sys/sy-heap.h"
#include "sys/sy-msg.h"

// ---- working memory -------------------------------------------------------
// The directory and the chunk blocks come from the kernel's working memory.
// The workspace does not hold its heap yet: until it does this answers null
// and the memory comes from the C run time.
static C_PAGE_HEAP* barr_kernel_heap(void) { return nullptr; }

// Both this and heap_free ask barr_kernel_heap where memory belongs, so its answer must not change
// while a block is held, or the block would go back to the wrong allocator.
static void* heap_alloc(size_t n, int line) {
  C_PAGE_HEAP* heap = barr_kernel_heap();
  return heap != nullptr ? sy_heap_alloc_at(heap, "src-ts/ts-barr", line, n) : malloc(n);
}

static void heap_free(void* p) {
  C_PAGE_HEAP* heap = barr_kernel_heap();
  if (heap != nullptr)
    sy_heap_free(heap, p);
  else
    free(p);
}

// ---- chunks ---------------------------------------------------------------

static inline int popcount_bytes(const uint8_t* p, int n) {
  // The loop reads whole 8-byte words, so n must be a multiple of 8; a 128-byte chunk takes 16
  // rounds.
  int c = 0;
  for (int i = 0; i < n; i += 8) {
    uint64_t w;
    memcpy(&w, p + i, 8);
    c += __builtin_popcountll(w);
  }
  return c;
}

static void chunk_release(C_BIT_ARRAY* a, int32_t c) {
  uint8_t* p = a->m_dir[c];
  // The free-list link overwrites the first bytes of the bits, so the contents are lost here.
  memcpy(p, &a->m_free, sizeof(void*));
  a->m_free = p;
  a->m_dir[c] = nullptr;
}

// A zeroed chunk for index c, from the free list first.
static uint8_t* chunk_get(C_BIT_ARRAY* a, char* msg, int32_t c) {
  uint8_t* p;
  if (a->m_free != nullptr) {
    p = (uint8_t*)a->m_free;
    memcpy(&a->m_free, p, sizeof(void*));
  } else {
    p = (uint8_t*)sy_mbl_alloc(&a->m_mem, BARR_CHUNK_BYTES);
    if (p == nullptr) {
      sy_msg(msg, "insufficient working memory %d (C1654).", BARR_CHUNK_BYTES);
      return nullptr;
    }
  }
  // A chunk from the free list still carries its link and old bits, which would otherwise read as
  // set.
  memset(p, 0, BARR_CHUNK_BYTES);
  a->m_dir[c] = p;
  if (a->m_used_chunks < c + 1) a->m_used_chunks = c + 1;
  return p;
}

static int range_error(const C_BIT_ARRAY* a, char* msg, int32_t k) {
  // With a directory of 4 entries, k = 5000 reports (4,4): its chunk index and the capacity it had
  // to stay below.
  return sy_msg(msg, "entry %d out of range (%d,%d).", k, k / BARR_CHUNK_BITS, a->m_dir_cap);
}

static void window_forget(C_BIT_ARRAY* a) {
  // First 0 and last -1 describe an empty window, so the next lookup refills from chunk 0. The
  // window's memory is kept.
  a->m_win_first = 0;
  a->m_win_last = -1;
  a->m_scan_chunk = 0;
  a->m_scan_byte = 0;
}

// ---- life cycle -----------------------------------------------------------

void barr_zero(C_BIT_ARRAY* a) {
  memset(a, 0, sizeof(*a));
  a->m_win_last = -1;
}

void barr_destroy(C_BIT_ARRAY* a) {
  // barr_prepare also comes through here on its first use of a record, so a new record must pass
  // through barr_zero first; otherwise stray pointers would be freed.
  sy_mbl_finalize(&a->m_mem);
  heap_free(a->m_dir);
  barr_zero(a);
}

void barr_clear_all(C_BIT_ARRAY* a) {
  for (int32_t c = 0; c < a->m_used_chunks; c++)
    if (a->m_dir[c] != nullptr) chunk_release(a, c);
  a->m_used_chunks = 0;
  window_forget(a);
}

int barr_prepare(C_BIT_ARRAY* a, char* msg, int32_t n) {
  if (n < 0) return sy_msg(msg, "invalid bit array size %d.", n);
  // The comparison is with the earlier prepared size, so preparing for fewer bits keeps the larger
  // directory and the wider range it accepts.
  if (a->m_dir != nullptr && a->m_prepared >= n) {
    barr_clear_all(a);
    return 0;
  }
  barr_destroy(a);
  if (sy_mbl_init(&a->m_mem, (n / 8) / BARR_MEM_BLOCK_BYTES + 4, BARR_MEM_BLOCK_BYTES, barr_kernel_heap()) < 0)
    return sy_msg(msg, "insufficient working memory (C1652).");
  // Rounds up: 1024 bits need 1 entry, 1025 need 2. Zero bits still get one entry.
  int32_t entries = n > 0 ? (n - 1) / BARR_CHUNK_BITS + 1 : 1;
  size_t bytes = (size_t)entries * sizeof(uint8_t*);
  a->m_dir = (uint8_t**)heap_alloc(bytes, __LINE__);
  if (a->m_dir == nullptr) {
    sy_mbl_finalize(&a->m_mem);
    barr_zero(a);
    return sy_msg(msg, "insufficient working memory %d (C1653).", (int)bytes);
  }
  memset(a->m_dir, 0, bytes);
  a->m_dir_cap = entries;
  a->m_chunk_size = BARR_CHUNK_BYTES;
  a->m_prepared = n;
  return 0;
}

// ---- single bits ----------------------------------------------------------

int barr_set(C_BIT_ARRAY* a, char* msg, int32_t k, int* was_clear) {
  if (was_clear) *was_clear = 0;
  // The sign needs its own test because division truncates towards zero: -5 / 1024 is 0 and would
  // pass as chunk 0. The upper limit is the directory, not the prepared size: after preparing 1000
  // bits, 1023 is still accepted.
  if (k < 0 || k / BARR_CHUNK_BITS >= a->m_dir_cap) return range_error(a, msg, k);
  int32_t c = k / BARR_CHUNK_BITS;
  uint8_t* p = a->m_dir[c];
  if (p == nullptr && (p = chunk_get(a, msg, c)) == nullptr) return -1;
  int32_t r = k % BARR_CHUNK_BITS;
  // For k = 1034 the chunk is 1 and r is 10, which is byte 1 under mask 0x20.
  uint8_t mask = (uint8_t)(0x80 >> (r % 8));
  if (!(p[r / 8] & mask)) {
    p[r / 8] |= mask;
    if (was_clear) *was_clear = 1;
  }
  return 0;
}

int barr_set_list(C_BIT_ARRAY* a, char* msg, const int32_t* list, int32_t count, int32_t* newly) {
  int32_t n = 0;
  int rc = 0;
  for (int32_t i = 0; i < count; i++) {
    int was = 0;
    // A number listed twice counts once, because the second call finds it set: 5, 5, 9 on an empty
    // array gives 2. After a failure the count so far is still reported.
    if ((rc = barr_set(a, msg, list[i], &was)) < 0) break;
    n += was;
  }
  if (newly) *newly = n;
  return rc;
}

void barr_clear(C_BIT_ARRAY* a, int32_t k, int* was_set) {
  if (was_set) *was_set = 0;
  if (k < 0 || k / BARR_CHUNK_BITS >= a->m_dir_cap) return;
  uint8_t* p = a->m_dir[k / BARR_CHUNK_BITS];
  if (p == nullptr) return;
  int32_t r = k % BARR_CHUNK_BITS;
  uint8_t mask = (uint8_t)(0x80 >> (r % 8));
  if (p[r / 8] & mask) {
    // The chunk stays in the directory even when its last bit goes, so a chunk that is present may
    // be all zeros and the searches have to look past it.
    p[r / 8] &= (uint8_t)~mask;
    if (was_set) *was_set = 1;
  }
}

void barr_clear_list(C_BIT_ARRAY* a, const int32_t* list, int32_t count, int32_t* cleared) {
  int32_t n = 0;
  for (int32_t i = 0; i < count; i++) {
    int was = 0;
    barr_clear(a, list[i], &was);
    n += was;
  }
  if (cleared) *cleared = n;
}

int barr_test(const C_BIT_ARRAY* a, int32_t k) {
  if (k < 0 || k / BARR_CHUNK_BITS >= a->m_dir_cap) return 0;
  const uint8_t* p = a->m_dir[k / BARR_CHUNK_BITS];
  if (p == nullptr) return 0;
  int32_t r = k % BARR_CHUNK_BITS;
  return (p[r / 8] & (0x80 >> (r % 8))) ? 1 : 0;
}

int32_t barr_count(const C_BIT_ARRAY* a) {
  int32_t n = 0;
  for (int32_t c = 0; c < a->m_used_chunks; c++)
    if (a->m_dir[c] != nullptr) n += popcount_bytes(a->m_dir[c], BARR_CHUNK_BYTES);
  return n;
}

// ---- listing --------------------------------------------------------------

// Calls emit(bit) for every set bit from chunk c, byte j, bit b on, in
// ascending order, until emit answers false; leaves the position of the first
// bit not examined in c, j, b.
template <typename F>
static void walk_bits(const C_BIT_ARRAY* a, int32_t& c, int32_t& j, int32_t& b, F emit) {
  for (; c < a->m_used_chunks; c++, j = 0, b = 0) {
    const uint8_t* p = a->m_dir[c];
    if (p == nullptr) continue;
    for (; j < BARR_CHUNK_BYTES; j++, b = 0) {
      // Drops the bits before b when resuming inside a byte: b = 3 keeps 0x1F.
      uint8_t byte = (uint8_t)(p[j] & (0xFF >> b));
      while (byte != 0) {
        // The count is over 32 bits, 24 of them above the byte: 0x80 gives bit 0 and 0x01 gives
        // bit 7.
        int bit = __builtin_clz((unsigned)byte) - 24;
        b = bit + 1;
        byte = (uint8_t)(byte & ~(0x80 >> bit));
        if (!emit(c * BARR_CHUNK_BITS + j * 8 + bit)) {
          // Carries the position into the next byte or chunk. Stopping after bit 1023 leaves chunk
          // 1, byte 0, bit 0; an uncarried bit 8 would be refused by barr_next_set_bits as a
          // cursor.
          if (b == 8) {
            b = 0;
            if (++j == BARR_CHUNK_BYTES) {
              j = 0;
              c++;
            }
          }
          return;
        }
      }
    }
  }
}

int barr_list_set_bits(const C_BIT_ARRAY* a, int32_t* out, int32_t skip, int32_t max, int32_t* count) {
  int32_t n = 0, seen = 0;
  int32_t c = 0, j = 0, b = 0;
  walk_bits(a, c, j, b, [&](int32_t bit) {
    // Skipped bits are counted in seen but not in n, so max limits only what is written.
    if (seen++ < skip) return true;
    out[n++] = bit;
    return max <= 0 || n < max;
  });
  *count = n;
  return 0;
}

int barr_list_all(const C_BIT_ARRAY* a, int32_t* out, int32_t* count) {
  return barr_list_set_bits(a, out, 0, 0, count);
}

int barr_next_set_bits(const C_BIT_ARRAY* a, int32_t* out, int32_t max, int32_t* count, uint32_t* cursor) {
  // Cursor 0x010101 means chunk 1, byte 1, bit 1, which is bit 1024 + 8 + 1 = 1033.
  int32_t c = (int32_t)(*cursor >> 16), j = (int32_t)((*cursor >> 8) & 0xFF), b = (int32_t)(*cursor & 0xFF);
  if (j >= BARR_CHUNK_BYTES || b >= 8) {
    // Not a cursor this function made: start at the next chunk boundary that
    // it can still designate, rather than read outside the chunk.
    c++;
    j = 0;
    b = 0;
  }
  int32_t n = 0;
  walk_bits(a, c, j, b, [&](int32_t bit) {
    out[n++] = bit;
    return max <= 0 || n < max;
  });
  *cursor = (uint32_t)c << 16 | (uint32_t)j << 8 | (uint32_t)b;
  *count = n;
  return 0;
}

// ---- set algebra ----------------------------------------------------------

static inline void words_op(uint8_t* dst, const uint8_t* src, int op) {
  // Bitwise operations carry nothing between bytes, so working in 4-byte steps gives the same
  // result in either byte order.
  for (int i = 0; i < BARR_CHUNK_BYTES; i += 4) {
    uint32_t x, y;
    memcpy(&x, dst + i, 4);
    memcpy(&y, src + i, 4);
    x = op == 0 ? (x & y) : op == 1 ? (x & ~y) : (x | y);
    memcpy(dst + i, &x, 4);
  }
}

static inline const uint8_t* chunk_of(const C_BIT_ARRAY* a, int32_t c) {
  // The two arrays may have directories of different lengths; this bound keeps a longer array from
  // reading past the end of the shorter one's.
  return c < a->m_used_chunks ? a->m_dir[c] : nullptr;
}

void barr_and(C_BIT_ARRAY* a, const C_BIT_ARRAY* other) {
  int32_t top = 0;
  for (int32_t c = 0; c < a->m_used_chunks; c++) {
    if (a->m_dir[c] == nullptr) continue;
    const uint8_t* o = chunk_of(other, c);
    if (o == nullptr) {
      chunk_release(a, c);
    } else {
      words_op(a->m_dir[c], o, 0);
      // A chunk whose bits all vanish in the AND is still kept and counted; only chunks with no
      // counterpart are released.
      top = c + 1;
    }
  }
  a->m_used_chunks = top;
}

void barr_and_not(C_BIT_ARRAY* a, const C_BIT_ARRAY* other) {
  // Chunks without a counterpart keep their bits, and chunks emptied here stay in the directory,
  // so m_used_chunks needs no change.
  for (int32_t c = 0; c < a->m_used_chunks; c++) {
    const uint8_t* o = chunk_of(other, c);
    if (a->m_dir[c] != nullptr && o != nullptr) words_op(a->m_dir[c], o, 1);
  }
}

int barr_or(C_BIT_ARRAY* a, char* msg, const C_BIT_ARRAY* other) {
  // Chunks of other beyond this directory are left out without an error. If memory runs out
  // midway, the chunks already merged stay merged.
  int32_t top = other->m_used_chunks < a->m_dir_cap ? other->m_used_chunks : a->m_dir_cap;
  for (int32_t c = 0; c < top; c++) {
    const uint8_t* o = other->m_dir[c];
    if (o == nullptr) continue;
    if (a->m_dir[c] == nullptr) {
      uint8_t* p = chunk_get(a, msg, c);
      if (p == nullptr) return -1;
      memcpy(p, o, BARR_CHUNK_BYTES);
    } else {
      words_op(a->m_dir[c], o, 2);
    }
  }
  return 0;
}

// ---- positional access ----------------------------------------------------

int barr_iter_init(C_BIT_ARRAY* a, char* msg) {
  // barr_set and barr_clear do not touch the window, so call this again after changing bits;
  // otherwise barr_nth_set_bit may answer from the bits as they were when the window was filled.
  if (a->m_window == nullptr) {
    a->m_window = (int32_t*)sy_mbl_alloc(&a->m_mem, BARR_WINDOW_ENTRIES * 4);
    if (a->m_window == nullptr) return sy_msg(msg, "insufficient working memory %d (C1655).", BARR_WINDOW_ENTRIES * 4);
  }
  window_forget(a);
  return 0;
}

// Fills the window with the next set bits, finishing the byte at hand once
// more than 1007 are written, so that at most 1015 entries are used.
static int32_t window_fill(C_BIT_ARRAY* a) {
  int32_t n = 0;
  int32_t c = a->m_scan_chunk, j = a->m_scan_byte;
  for (; c < a->m_used_chunks && n <= 1007; c++, j = 0) {
    const uint8_t* p = a->m_dir[c];
    if (p == nullptr) continue;
    for (; j < BARR_CHUNK_BYTES && n <= 1007; j++) {
      uint8_t byte = p[j];
      while (byte != 0) {
        int bit = __builtin_clz((unsigned)byte) - 24;
        byte = (uint8_t)(byte & ~(0x80 >> bit));
        a->m_window[n++] = c * BARR_CHUNK_BITS + j * 8 + bit;
      }
    }
    // Leaving here skips the loop's c++ and j = 0, so the next fill resumes at the following byte
    // of this chunk.
    if (j < BARR_CHUNK_BYTES) break;
  }
  a->m_scan_chunk = c;
  a->m_scan_byte = j;
  // The new window starts one position after the old one. When no bits are left n is 0 and first
  // ends one above last, the empty form.
  a->m_win_first = a->m_win_last + 1;
  a->m_win_last += n;
  return n;
}

int32_t barr_nth_set_bit(C_BIT_ARRAY* a, int32_t i) {
  if (a->m_window == nullptr || i < 0) return -1;
  if (i < a->m_win_first) window_forget(a);
  // With bits 0 to 1999 set and i = 1500, the first fill covers positions 0 to 1007 and the second
  // 1008 to 1999, so the answer is m_window[492].
  while (i > a->m_win_last)
    if (window_fill(a) == 0) return -1;
  return a->m_window[i - a->m_win_first];
}

// ---- ends and chunks ------------------------------------------------------

int32_t barr_first_bit(const C_BIT_ARRAY* a) {
  for (int32_t c = 0; c < a->m_used_chunks; c++) {
    const uint8_t* p = a->m_dir[c];
    if (p == nullptr) continue;
    for (int32_t j = 0; j < BARR_CHUNK_BYTES; j++)
      if (p[j]) return c * BARR_CHUNK_BITS + j * 8 + (__builtin_clz((unsigned)p[j]) - 24);
  }
  return -1;
}

int32_t barr_last_bit(const C_BIT_ARRAY* a) {
  for (int32_t c = a->m_used_chunks - 1; c >= 0; c--) {
    const uint8_t* p = a->m_dir[c];
    if (p == nullptr) continue;
    // Scanning backwards, the lowest-order one in a byte is its highest bit number: 0x50 has 4
    // trailing zeros, giving bit 7 - 4 = 3.
    for (int32_t j = BARR_CHUNK_BYTES - 1; j >= 0; j--)
      if (p[j]) return c * BARR_CHUNK_BITS + j * 8 + (7 - __builtin_ctz((unsigned)p[j]));
  }
  return -1;
}

static int chunk_from(const C_BIT_ARRAY* a, int32_t c, const uint8_t** chunk, int32_t* first_bit) {
  // When no chunk is left, neither output is written. The pointer handed out is to the array's own
  // chunk, not a copy.
  for (; c < a->m_used_chunks; c++) {
    if (a->m_dir[c] != nullptr) {
      *chunk = a->m_dir[c];
      *first_bit = c * BARR_CHUNK_BITS;
      return 0;
    }
  }
  return 1;
}

int barr_first_chunk(const C_BIT_ARRAY* a, const uint8_t** chunk, int32_t* first_bit) {
  return chunk_from(a, 0, chunk, first_bit);
}

int barr_next_chunk(const C_BIT_ARRAY* a, const uint8_t** chunk, int32_t* first_bit) {
  // A negative *first_bit starts the walk, so a loop can begin with -1 instead of calling
  // barr_first_chunk.
  if (*first_bit < 0) return chunk_from(a, 0, chunk, first_bit);
  return chunk_from(a, *first_bit / BARR_CHUNK_BITS + 1, chunk, first_bit);
}

int barr_write_chunk(C_BIT_ARRAY* a, char* msg, int32_t k, const uint8_t* bytes) {
  if (k < 0 || k / BARR_CHUNK_BITS >= a->m_dir_cap) return range_error(a, msg, k);
  int32_t c = k / BARR_CHUNK_BITS;
  uint8_t* p = a->m_dir[c];
  if (p == nullptr && (p = chunk_get(a, msg, c)) == nullptr) return -1;
  // Replaces the whole chunk rather than merging, so earlier bits missing from bytes are lost.
  memcpy(p, bytes, BARR_CHUNK_BYTES);
  return 0;
}

// ---- C_FLAT_BITMAP --------------------------------------------------------

static inline int32_t fbm_words(int32_t n) { return (n - 1) / 32 + 1; }

static uint8_t* fbm_bytes(const C_FLAT_BITMAP* b) { return (uint8_t*)b->m_buf.data; }

// Reserves and fills the words once the buffer has its allocator.
static int fbm_make(C_FLAT_BITMAP* b, char* msg, int32_t n) {
  // Zero bits still take one word, since (0 - 1) / 32 truncates to 0.
  int32_t words = fbm_words(n);
  if (sy_growbuf_reserve(&b->m_buf, words * 4) < 0) return sy_msg(msg, "insufficient working memory (C221).");
  uint8_t* p = fbm_bytes(b);
  memset(p, 0, (size_t)words * 4);
  // For n = 40 there are 2 words, and bits 40 to 63 are set here, making bytes 5 to 7 0xFF.
  for (int32_t k = n; k < words * 32; k++) p[k / 8] |= (uint8_t)(0x80 >> (k % 8));
  b->m_n = n;
  return 0;
}

int fbm_create(C_FLAT_BITMAP* b, char* msg, int32_t n, C_PAGE_HEAP* heap) {
  // Whatever the record held is forgotten, not freed, so a bitmap in use must go through
  // fbm_destroy first.
  memset(b, 0, sizeof(*b));
  if (n < 0) return sy_msg(msg, "invalid bitmap size %d.", n);
  // One block holds the words; the buffer rounds its capacity up to 16.
  int32_t bytes = (fbm_words(n) * 4 + 15) & ~15;
  if (sy_mbl_init(&b->m_own, 1, bytes, heap) < 0 || sy_mbl_prepare(&b->m_own, 1) < 0) {
    sy_mbl_finalize(&b->m_own);
    return sy_msg(msg, "insufficient working memory (C220).");
  }
  sy_growbuf_attach(&b->m_buf, &b->m_own);
  if (fbm_make(b, msg, n) < 0) {
    fbm_destroy(b);
    return -1;
  }
  return 0;
}

int fbm_attach(C_FLAT_BITMAP* b, char* msg, int32_t n, C_MBL* allocator) {
  memset(b, 0, sizeof(*b));
  if (n < 0) return sy_msg(msg, "invalid bitmap size %d.", n);
  sy_growbuf_attach(&b->m_buf, allocator);
  if (fbm_make(b, msg, n) < 0) {
    sy_growbuf_detach(&b->m_buf);
    return -1;
  }
  return 0;
}

void fbm_destroy(C_FLAT_BITMAP* b) {
  // For an attached bitmap m_own is still zeroed from fbm_attach, since its words belong to the
  // caller's allocator.
  sy_mbl_finalize(&b->m_own);
  sy_growbuf_detach(&b->m_buf);
  b->m_n = 0;
}

void fbm_set(C_FLAT_BITMAP* b, int32_t k) {
  if (k < 0 || k >= b->m_n) return;
  fbm_bytes(b)[k / 8] |= (uint8_t)(0x80 >> (k % 8));
}

uint32_t fbm_test(const C_FLAT_BITMAP* b, int32_t k) {
  // The limit is the end of the last word, so the filler bits from n on answer as set until
  // fbm_clear_all. The result is a mask: a set bit 10 gives 0x20, not 1.
  if (b->m_buf.data == nullptr || k < 0 || k >= fbm_words(b->m_n) * 32) return 0;
  return fbm_bytes(b)[k / 8] & (0x80u >> (k % 8));
}

int32_t fbm_first_clear(const C_FLAT_BITMAP* b) {
  if (b->m_buf.data == nullptr) return -1;
  const uint8_t* p = fbm_bytes(b);
  int32_t words = fbm_words(b->m_n), w = 0;
  while (w < words && sy_get_le32(p + 4 * w) == 0xFFFFFFFFu) w++;
  if (w == words) return -1;
  // The search stops at m_n because after fbm_clear_all the filler bits are clear too and would
  // otherwise be found.
  for (int32_t k = w * 32; k < b->m_n; k++)
    if (!(p[k / 8] & (0x80 >> (k % 8)))) return k;
  return -1;
}

void fbm_clear_all(C_FLAT_BITMAP* b) {
  if (b->m_buf.data != nullptr) memset(b->m_buf.data, 0, (size_t)fbm_words(b->m_n) * 4);
}
