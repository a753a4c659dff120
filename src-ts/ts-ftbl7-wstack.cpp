// The word stack.
#include "src-ts/ts-ftbl7-wstack.h"

#include <string.h>

namespace {

// The result is a whole number of steps and at least one: 0 or a negative request gives 16, and 17
// gives (17 + 15) / 16 * 16 = 32.
int32_t rounded(int32_t n) {
  if (n < WORD_STACK_STEP) n = WORD_STACK_STEP;
  return (n + WORD_STACK_STEP - 1) / WORD_STACK_STEP * WORD_STACK_STEP;
}

}  // namespace

int word_stack_init(C_WORD_STACK* s, int32_t initial, C_PAGE_HEAP* heap) {
  memset(s, 0, sizeof *s);
  int32_t n = rounded(initial);
  // The bound keeps the byte count n * 4 within int32_t.
  if (n > INT32_MAX / 4 || sy_mbl_init(&s->mbl, 4, WORD_STACK_BUFFER_SIZE, heap) < 0) return -8;
  s->words = (int32_t*)sy_mbl_alloc(&s->mbl, n * 4);
  if (s->words == nullptr) {
    // The list is already set up here, so it must be finalized before the memset wipes it.
    sy_mbl_finalize(&s->mbl);
    memset(s, 0, sizeof *s);
    return -8;
  }
  s->capacity = n;
  return 0;
}

void word_stack_free(C_WORD_STACK* s) {
  // A null words marks a stack without a list, so a second free does nothing.
  if (s->words != nullptr) sy_mbl_finalize(&s->mbl);
  memset(s, 0, sizeof *s);
}

int word_stack_push(C_WORD_STACK* s, int32_t word) {
  if (s->words == nullptr) return -2;
  if (s->top == s->capacity) {
    // One step is held back so that n * 4 still fits in int32_t.
    if (s->capacity > INT32_MAX / 4 - WORD_STACK_STEP) return -2;
    int32_t n = s->capacity + WORD_STACK_STEP;
    int32_t* grown = (int32_t*)sy_mbl_realloc(&s->mbl, s->words, s->capacity * 4, n * 4);
    if (grown == nullptr) return -2;
    s->words = grown;
    s->capacity = n;
  }
  s->words[s->top++] = word;
  return 0;
}

int word_stack_pop(C_WORD_STACK* s, int32_t* word) {
  if (s->top == 0) return -1;
  *word = s->words[--s->top];
  return 0;
}

void word_stack_clear(C_WORD_STACK* s) { s->top = 0; }
