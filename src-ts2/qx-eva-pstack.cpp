// Parser stacks; see qx-eva-pstack.h.
#include "src-ts2/qx-eva-pstack.h"

#include <string.h>

#include "src-ts2/ts2-mem-heap.h"
#include "sys/sy-msg.h"

#define PSTACK_TAG "src-ts2/qx-eva"

namespace {

// A copy of `used` elements of `size` bytes in room for `cap` of them, the
// old block freed; null (old block kept) when the heap refuses.
void* regrow(char* msg, void* old, int32_t used, int32_t cap, int32_t size) {
  const int64_t bytes = (int64_t)cap * size;
  void* p = srch_heap_alloc(PSTACK_TAG, __LINE__, bytes);
  if (p == nullptr) {
    if (msg != nullptr) sy_msg(msg, "cannot allocate %d bytes (C23423)", (int)bytes);
    return nullptr;
  }
  if (used > 0) memcpy(p, old, (size_t)used * (size_t)size);
  srch_heap_free(old);
  return p;
}

}  // namespace

void pstack_init(C_PARSE_STACKS* s, char* msg) {
  memset(s, 0, sizeof(*s));
  s->msg = msg;
}

void pstack_reset(C_PARSE_STACKS* s) {
  s->op_count = 0;
  s->operand_count = 0;
}

void pstack_free(C_PARSE_STACKS* s) {
  srch_heap_free(s->ops);
  srch_heap_free(s->operands);
  srch_heap_free(s->depths);
  pstack_init(s, s->msg);
}

int pstack_push_op(C_PARSE_STACKS* s, int32_t op) {
  if (s->op_count == s->op_cap) {
    const int32_t cap = s->op_cap + PSTACK_GROWTH;
    int32_t* ops = (int32_t*)regrow(s->msg, s->ops, s->op_count, cap, sizeof(int32_t));
    if (ops == nullptr) return -1;
    s->ops = ops;
    s->op_cap = cap;
  }
  s->ops[s->op_count++] = op;
  return 0;
}

int pstack_push_operand(C_PARSE_STACKS* s, void* node, int32_t depth) {
  if (s->operand_count == s->operand_cap) {
    const int32_t cap = s->operand_cap + PSTACK_GROWTH;
    // The depth array grows first: should the pointer array then fail, the
    // larger depth array is merely unused room.
    int32_t* depths = (int32_t*)regrow(s->msg, s->depths, s->operand_count, cap, sizeof(int32_t));
    if (depths == nullptr) return -1;
    s->depths = depths;
    void** operands = (void**)regrow(s->msg, s->operands, s->operand_count, cap, sizeof(void*));
    if (operands == nullptr) return -1;
    s->operands = operands;
    s->operand_cap = cap;
  }
  s->operands[s->operand_count] = node;
  s->depths[s->operand_count] = depth;
  s->operand_count++;
  return 0;
}

void* pstack_pop_operand(C_PARSE_STACKS* s, int32_t* depth) {
  if (s->operand_count == 0) {
    *depth = 0;
    return nullptr;
  }
  s->operand_count--;
  *depth = s->depths[s->operand_count];
  return s->operands[s->operand_count];
}
