/*
 * Hands out pieces of fixed buffers by advancing a pointer, taking the first buffer with room and
 * creating buffers as the scan reaches them. The heap pointer given at init decides where buffers
 * and table are obtained, resized and released, so it must stay the same until finalize. Each
 * control block remembers its latest piece, which together with last_used lets a realloc extend
 * that piece in place; other pieces are copied. Reset rewinds the buffers, which ends the use of
 * earlier pieces, and finalize releases them.
 */
#include "sys/sy-buf-mbl.h"

#include <stdlib.h>
#include <string.h>

#include "sys/sy-heap.h"

#define SY_MEM_TAG "sys/sy-mem"

namespace {

void make_empty(C_MCB* c) {
  c->curr = c->head;
  c->prev = nullptr;
  c->free_size = c->buf_size;
}

int create_buffer(C_MBL* mbl, C_MCB* c) {
  c->head = (uint8_t*)sy_mbl_buffer_alloc(mbl, mbl->buffer_size);
  if (c->head == nullptr) return -8;
  c->buf_size = mbl->buffer_size;
  make_empty(c);
  return 0;
}

// The two 32-bit words in front of a buffer, for the dump. Only memory of
// our own page heap is read there (the tail of the allocation header); in
// front of a C run time block lies the allocator's bookkeeping, which is not
// ours to read, and 0, 0 is shown instead.
void words_before(const C_MBL* mbl, const void* p, uint32_t* far, uint32_t* near) {
  *far = 0;
  *near = 0;
  if (p == nullptr || mbl->heap == nullptr || mbl->heap->pass_through) return;
  memcpy(far, (const uint8_t*)p - 8, 4);
  memcpy(near, (const uint8_t*)p - 4, 4);
}

}  // namespace

void* sy_mbl_buffer_alloc(C_MBL* mbl, int32_t size) {
  if (size < 0) return nullptr;
  if (mbl->heap != nullptr) return sy_heap_alloc_at(mbl->heap, SY_MEM_TAG, 231, (size_t)size);
  // A zero size becomes 1, since malloc(0) may return null and would look like a failure.
  return malloc(size > 0 ? (size_t)size : 1);
}

void* sy_mbl_buffer_resize(C_MBL* mbl, void* p, int32_t size) {
  if (size < 0) return nullptr;
  if (mbl->heap != nullptr) return sy_heap_realloc_at(mbl->heap, SY_MEM_TAG, 243, p, (size_t)size);
  return realloc(p, size > 0 ? (size_t)size : 1);
}

void sy_mbl_buffer_free(C_MBL* mbl, void* p) {
  if (p == nullptr) return;
  if (mbl->heap != nullptr) {
    sy_heap_free(mbl->heap, p);
  } else {
    free(p);
  }
}

int sy_mbl_init(C_MBL* mbl, int32_t n_mcb, int32_t buffer_size, C_PAGE_HEAP* heap) {
  memset(mbl, 0, sizeof *mbl);
  // The heap is stored before any return or allocation because sy_mbl_buffer_alloc picks its
  // source by it.
  mbl->heap = heap;
  if (n_mcb < 0 || buffer_size < 0 || buffer_size > INT32_MAX - 15) return -8;
  mbl->buffer_size = (buffer_size + 15) & ~15;
  if ((int64_t)n_mcb * (int64_t)sizeof(C_MCB) > INT32_MAX) return -8;
  mbl->m_mcb = (C_MCB*)sy_mbl_buffer_alloc(mbl, n_mcb * (int32_t)sizeof(C_MCB));
  if (mbl->m_mcb == nullptr) return -8;
  memset(mbl->m_mcb, 0, (size_t)n_mcb * sizeof(C_MCB));
  // The count is set only once the table exists, so after a failure the loops over it do nothing.
  mbl->max_n_mcb = n_mcb;
  return 0;
}

int sy_mbl_finalize(C_MBL* mbl) {
  if (mbl->m_mcb != nullptr) {
    // Buffers go before the table, which holds their addresses; blocks not yet used have a null
    // head, which the free ignores.
    for (int32_t i = 0; i < mbl->max_n_mcb; i++) sy_mbl_buffer_free(mbl, mbl->m_mcb[i].head);
    sy_mbl_buffer_free(mbl, mbl->m_mcb);
  }
  mbl->m_mcb = nullptr;
  mbl->max_n_mcb = 0;
  mbl->last_used = 0;
  return 0;
}

void* sy_mbl_alloc(C_MBL* mbl, int32_t n) {
  if (n < 0 || n > INT32_MAX - 3) return nullptr;
  return sy_mbl_alloc_raw(mbl, (n + 3) & ~3);
}

void* sy_mbl_alloc_raw(C_MBL* mbl, int32_t n) {
  if (n < 0 || n > mbl->buffer_size) return nullptr;
  for (int32_t i = 0; i < mbl->max_n_mcb; i++) {
    C_MCB* c = &mbl->m_mcb[i];
    if (c->head == nullptr) {
      // A new buffer has room, as n was checked against buffer_size; failure ends the scan instead
      // of trying later blocks.
      if (create_buffer(mbl, c) != 0) return nullptr;
    } else if (c->free_size < n) {
      continue;
    }
    mbl->last_used = i;
    c->prev = c->curr;
    c->curr += n;
    c->free_size -= n;
    return c->prev;
  }
  return nullptr;
}

void* sy_mbl_realloc(C_MBL* mbl, void* p, int32_t old_size, int32_t new_size) {
  if (p == nullptr) return sy_mbl_alloc(mbl, new_size);
  if (new_size <= old_size) return p;
  int32_t d = new_size - old_size;
  if (mbl->m_mcb != nullptr && mbl->last_used < mbl->max_n_mcb) {
    C_MCB* c = &mbl->m_mcb[mbl->last_used];
    // Only the latest piece of a buffer ends at curr, so only it can grow without running over
    // another one.
    if (c->prev != nullptr && c->prev == (uint8_t*)p) {
      if (c->free_size < d && c->prev == c->head && mbl->buffer_size > 0) {
        // The allocation is alone in its buffer: enlarge the buffer to the
        // next multiple of the buffer size that holds it, and move with it.
        int64_t grown = (((int64_t)c->buf_size + d - 1) & ~(int64_t)(mbl->buffer_size - 1)) +
                        mbl->buffer_size;
        if (grown > INT32_MAX) return nullptr;
        uint8_t* moved = (uint8_t*)sy_mbl_buffer_resize(mbl, c->head, (int32_t)grown);
        if (moved == nullptr) return nullptr;
        // The offset is taken before head changes; curr still points into the old block, so it is
        // rebuilt from moved.
        ptrdiff_t used = c->curr - c->head;
        c->head = moved;
        c->prev = moved;
        c->curr = moved + used;
        c->free_size += (int32_t)grown - c->buf_size;
        c->buf_size = (int32_t)grown;
      }
      if (c->free_size >= d) {
        // Only the difference is added, since the old bytes were already taken: growing 16 to 48
        // moves curr by 32.
        c->curr += d;
        c->free_size -= d;
        return c->prev;
      }
    }
  }
  void* q = sy_mbl_alloc(mbl, new_size);
  if (q == nullptr) return nullptr;
  memcpy(q, p, (size_t)old_size);
  return q;
}

void sy_mbl_reset(C_MBL* mbl) {
  for (int32_t i = 0; i < mbl->max_n_mcb; i++) {
    if (mbl->m_mcb[i].head != nullptr) make_empty(&mbl->m_mcb[i]);
  }
}

int sy_mbl_prepare(C_MBL* mbl, int32_t n) {
  // An n past the table is cut to its size; buffers made before a failure stay in the list.
  for (int32_t i = 0; i < n && i < mbl->max_n_mcb; i++) {
    if (mbl->m_mcb[i].head == nullptr && create_buffer(mbl, &mbl->m_mcb[i]) != 0) return -8;
  }
  return 0;
}

void sy_mbl_dump(const C_MBL* mbl, FILE* out) {
  uint32_t far, near;
  words_before(mbl, mbl->m_mcb, &far, &near);
  fprintf(out, "----- m_mcb = [%08X, %08X]  0x%08lX max_n_mcb=%d -----\n", far, near,
          (unsigned long)(uintptr_t)mbl->m_mcb, mbl->max_n_mcb);
  fprintf(out, "MBL(%d) [head | buf_size | free_size | curr(offset) | prev(offset) ]\n",
          mbl->max_n_mcb);
  int first_empty_shown = 0;
  for (int32_t i = 0; i < mbl->max_n_mcb; i++) {
    const C_MCB* c = &mbl->m_mcb[i];
    // Most blocks without a buffer are left out: with blocks 0 and 1 created out of 8, the lines
    // shown are 0, 1, 2 and 7.
    int shown = c->head != nullptr || i == mbl->max_n_mcb - 1;
    if (c->head == nullptr && !first_empty_shown) {
      first_empty_shown = 1;
      shown = 1;
    }
    if (!shown) continue;
    words_before(mbl, c->head, &far, &near);
    fprintf(out, "%d [%lX,%lX] %08lX %d %d %08lX(%d) %08lX(%d)\n", i, (unsigned long)far,
            (unsigned long)near, (unsigned long)(uintptr_t)c->head, c->buf_size, c->free_size,
            (unsigned long)(uintptr_t)c->curr, c->head ? (int)(c->curr - c->head) : 0,
            (unsigned long)(uintptr_t)c->prev, c->prev ? (int)(c->prev - c->head) : 0);
  }
}
