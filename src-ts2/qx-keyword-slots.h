// The caller's keyword slots of a statement or a condition list: where the
// evaluation of its full-text conditions writes the words they matched, for
// highlighting.
//
// Invariants:
// - slots[0 .. limit-1] are buffers of size bytes each, lengths[i] the
//   length of the text in slot i, *used the slots filled so far (in and
//   out: every evaluator on the way appends after it, never before);
// - a null slot record, or one with a null slot array, lengths or used
//   count, or a size of 0 or less, takes no words: the evaluation runs the
//   same and its records carry no slot number;
// - a slot's text never passes its size: it is cut and NUL-ended.
#ifndef SRC_TS2_QX_KEYWORD_SLOTS_H
#define SRC_TS2_QX_KEYWORD_SLOTS_H

#include <stdint.h>

struct T_KEYWORD_SLOTS {
  int32_t limit;
  char** slots;
  int32_t* lengths;
  int32_t* used;
  int32_t size;
};

#endif
