// C_PARSE_STACKS: the operator and operand stacks of the operator-precedence
// parsers of the search (word, condition and where expressions).
//
// Operators are 32-bit codes; operands are node pointers, each with the
// depth of the tree it roots, so that a parser can refuse a tree deeper than
// its walkers allow before any walker sees it. Both stacks grow by 64
// entries from the search layer's heap and keep their room across resets.
//
// Invariants: 0 <= op_count <= op_cap and 0 <= operand_count <= operand_cap;
// operands[i] and depths[i] describe the same entry; a failed push changes
// nothing.
#ifndef SRC_TS2_QX_EVA_PSTACK_H
#define SRC_TS2_QX_EVA_PSTACK_H

#include <stdint.h>

#define PSTACK_GROWTH 64

struct C_PARSE_STACKS {
  char* msg;
  int32_t* ops;
  int32_t op_count;
  int32_t op_cap;
  void** operands;
  int32_t* depths;
  int32_t operand_count;
  int32_t operand_cap;
};

void pstack_init(C_PARSE_STACKS* s, char* msg);
// Both stacks empty; their room stays.
void pstack_reset(C_PARSE_STACKS* s);
void pstack_free(C_PARSE_STACKS* s);

// 0, or -1 with "cannot allocate %d bytes (C23423)" when the stack cannot grow.
int pstack_push_op(C_PARSE_STACKS* s, int32_t op);
int pstack_push_operand(C_PARSE_STACKS* s, void* node, int32_t depth);

static inline int32_t pstack_top_op(const C_PARSE_STACKS* s) {
  return s->op_count > 0 ? s->ops[s->op_count - 1] : 0;
}
static inline int32_t pstack_pop_op(C_PARSE_STACKS* s) {
  return s->op_count > 0 ? s->ops[--s->op_count] : 0;
}
// The top operand (null when none); *depth gets its depth (0 when none).
void* pstack_pop_operand(C_PARSE_STACKS* s, int32_t* depth);

#endif
