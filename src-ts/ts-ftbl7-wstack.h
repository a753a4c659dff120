// A stack of 32-bit words (C_WORD_STACK): a growable array with a top
// index, kept in a memory block list of its own (sys/sy-buf-mbl.h) of
// 64 KB buffers from a given heap or, without one, from the C run time.
//
// Invariants: 0 <= top <= capacity; the array grows in steps of 16 words
// and never shrinks until the stack is freed; a push that cannot grow
// leaves the stack as it was. Not thread-safe: one owner at a time.
#ifndef SRC_TS_TS_FTBL7_WSTACK_H
#define SRC_TS_TS_FTBL7_WSTACK_H

#include <stdint.h>

#include "sys/sy-buf-mbl.h"

struct C_PAGE_HEAP;

#define WORD_STACK_BUFFER_SIZE 65536
#define WORD_STACK_STEP 16

struct C_WORD_STACK {
  C_MBL mbl;
  int32_t* words;
  int32_t capacity;
  int32_t top;  // words on the stack
};

// Room for initial words (at least one step); 0, or -8 when the list or
// the array cannot be had (the stack is then empty and needs no free).
int word_stack_init(C_WORD_STACK* s, int32_t initial, C_PAGE_HEAP* heap);
void word_stack_free(C_WORD_STACK* s);
// 0, or -2 when the array cannot grow.
int word_stack_push(C_WORD_STACK* s, int32_t word);
// 0 with the top word taken off, -1 when the stack is empty.
int word_stack_pop(C_WORD_STACK* s, int32_t* word);
void word_stack_clear(C_WORD_STACK* s);

// The second pair of the design differs only in the array type it frees;
// here both pairs are one.
inline int word_stack_init_b(C_WORD_STACK* s, int32_t initial, C_PAGE_HEAP* heap) {
  return word_stack_init(s, initial, heap);
}
inline void word_stack_free_b(C_WORD_STACK* s) { word_stack_free(s); }

#endif
