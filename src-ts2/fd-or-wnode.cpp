// Record lists of word-tree nodes; see fd-or-wnode.h.
#include "src-ts2/fd-or-wnode.h"

#include "src-ts2/ts2-mem-heap.h"

// Allocates, hands over and frees the record lists of word-tree nodes. The arrays and location
// buffers come from the search heap under one tag, so a release can free each pointer whoever
// filled it. A move copies the pointers and empties the source, which leaves a single owner.
// Releasing a tree frees lists only, while nodes and words stay with the parser's pool.
#define WNODE_TAG "src-ts2/fd-or"

void* wnode_alloc_array(size_t bytes, int line) {
  return srch_heap_alloc(WNODE_TAG, line, (int64_t)bytes);
}

void wnode_free_array(void* p) { srch_heap_free(p); }

C_LOCATION_BUFFER* wnode_new_locations(int32_t documents) {
  C_LOCATION_BUFFER* b =
      (C_LOCATION_BUFFER*)wnode_alloc_array(sizeof(C_LOCATION_BUFFER), __LINE__);
  if (b != nullptr) fpst_locbuf_init(b, documents);
  return b;
}

void wnode_free_locations(C_LOCATION_BUFFER* b) {
  if (b == nullptr) return;
  fpst_locbuf_free(b);
  srch_heap_free(b);
}

uint16_t* wnode_record_locations_rw(T_WORD_NODE* n, int32_t i) {
  if (n->loc_refs == nullptr || n->locations == nullptr || i < 0 || i >= n->count) return nullptr;
  // The -1 of a record without locations must be caught before the cast below, which would turn it
  // into 4294967295.
  if (n->loc_refs[i] < 0) return nullptr;
  return fpst_locbuf_item(n->locations, (uint32_t)n->loc_refs[i]);
}

const uint16_t* wnode_record_locations(const T_WORD_NODE* n, int32_t i) {
  return wnode_record_locations_rw(const_cast<T_WORD_NODE*>(n), i);
}

namespace {

// Empties a list without freeing: its arrays belong to someone else now, or
// were just freed.
void forget_list(T_WORD_NODE* n) {
  n->count = 0;
  n->total = 0;
  n->ids = nullptr;
  n->ranks = nullptr;
  n->masks = nullptr;
  n->loc_counts = nullptr;
  n->loc_refs = nullptr;
  n->locations = nullptr;
}

}  // namespace

void fdor_release_list(T_WORD_NODE* n) {
  srch_heap_free(n->ids);
  srch_heap_free(n->ranks);
  srch_heap_free(n->masks);
  srch_heap_free(n->loc_counts);
  srch_heap_free(n->loc_refs);
  wnode_free_locations(n->locations);
  forget_list(n);
}

void fdor_take_list(T_WORD_NODE* to, T_WORD_NODE* from) {
  // Moving a list onto its own node would free it and then copy the emptied fields, so it is left
  // alone.
  if (to == from) return;
  fdor_release_list(to);
  to->count = from->count;
  to->total = from->total;
  to->ids = from->ids;
  to->ranks = from->ranks;
  to->masks = from->masks;
  to->loc_counts = from->loc_counts;
  to->loc_refs = from->loc_refs;
  to->locations = from->locations;
  forget_list(from);
}

int wnode_release_tree(T_WORD_NODE* root) {
  // Depth-first with the right child pushed below the left: the stack never
  // holds more than one entry per level plus one.
  T_WORD_NODE* stack[WNODE_MAX_DEPTH + 2];
  int32_t top = 0;
  int status = 0;
  if (root != nullptr) stack[top++] = root;
  while (top > 0) {
    T_WORD_NODE* n = stack[--top];
    fdor_release_list(n);
    // The list of n is already freed here. Only its children are given up when fewer than two
    // slots remain, and nodes already waiting are still released.
    if (top + 2 > WNODE_MAX_DEPTH + 2) {
      status = -1;
      continue;
    }
    if (n->right != nullptr) stack[top++] = n->right;
    if (n->left != nullptr) stack[top++] = n->left;
  }
  return status;
}
