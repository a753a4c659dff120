// C_GROW_BUFFER: a growable byte buffer that takes its memory from a memory
// block list, and the same record as a growable array of words.
//
// The design's word arrays hold 32-bit numbers and, in several owners,
// pointers (names, paths, tables of arrays); on x86-64 a word of the array
// form is therefore pointer-sized (sy_word_t). Byte buffers are unaffected.
//
// The data pointer may move on every reserve; the old bytes are kept.
// Nothing is given back one by one: the list's owner releases the memory
// with the list.
//
// Layout (40 bytes): 0 data pointer; 8 owner word; 12 capacity (bytes, or
// elements for the word form); 16, 20, 24 owner words; 28 growth step (16);
// 32 the C_MBL.
#ifndef SYS_SY_BUF_GROW_H
#define SYS_SY_BUF_GROW_H

#include <stddef.h>
#include <stdint.h>

#include "sys/sy-assert.h"
#include "sys/sy-buf-mbl.h"

typedef intptr_t sy_word_t;

struct C_GROW_BUFFER {
  void* data;
  int32_t user0;
  int32_t capacity;
  int32_t user1;
  int32_t user2;
  int32_t user3;
  int32_t step;
  C_MBL* mbl;
};

static_assert(sizeof(C_GROW_BUFFER) == 40, "C_GROW_BUFFER layout");
static_assert(offsetof(C_GROW_BUFFER, capacity) == 12, "C_GROW_BUFFER layout");
static_assert(offsetof(C_GROW_BUFFER, step) == 28, "C_GROW_BUFFER layout");
static_assert(offsetof(C_GROW_BUFFER, mbl) == 32, "C_GROW_BUFFER layout");

// Binds the buffer to a list and empties it (first six fields cleared,
// growth step 16).
void sy_growbuf_attach(C_GROW_BUFFER* gb, C_MBL* mbl);
// A second entry with the same effect, used by the word-array owners.
void sy_growbuf_attach_b(C_GROW_BUFFER* gb, C_MBL* mbl);
// Binds the buffer to a list without emptying it.
void sy_growbuf_set_allocator(C_GROW_BUFFER* gb, C_MBL* mbl);
// Empties the buffer and forgets its list; no memory is given back.
void sy_growbuf_detach(C_GROW_BUFFER* gb);
// Six zero fields and a growth step of 16: an empty array bound to no list.
void sy_ptrarray_init(C_GROW_BUFFER* gb);

// Makes the buffer hold at least n bytes (capacity rounded up to 16),
// keeping its contents. 0, or -8 when the list has no room (the buffer then
// stays as it was).
int sy_growbuf_reserve(C_GROW_BUFFER* gb, int32_t n);

// The same for the word form: capacity at least n words, rounded up to 16.
int sy_growbuf_reserve_words(C_GROW_BUFFER* gb, int32_t n);

// Address of word n of the word form (n may be the capacity: the end of
// the words); checked only in the test builds.
static inline sy_word_t* sy_growbuf_item_at(const C_GROW_BUFFER* gb, int32_t n) {
  SY_ASSERT(n >= 0 && n <= gb->capacity);
  return (sy_word_t*)gb->data + n;
}

#endif
