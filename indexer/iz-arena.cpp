/*
 * Serves allocations by moving an offset through the current block and goes on to the next block
 * when the rest is too small. Reset returns to the first block and keeps the others for reuse, so
 * earlier pointers then refer to memory that will be handed out again.
 */
#include "indexer/iz-arena.h"

#include <stdlib.h>

namespace {

size_t align8(size_t n) { return (n + 7) & ~static_cast<size_t>(7); }

}  // namespace

// Gives block i at least size bytes, dropping its contents.
bool AnswerArena::fit(size_t i, size_t size) {
  if (capacity_[i] >= size) return true;
  char* fresh = static_cast<char*>(malloc(size));
  if (!fresh) return false;
  // The old block is freed after malloc has succeeded, so a failure leaves pointer and capacity
  // matching.
  free(blocks_[i]);
  blocks_[i] = fresh;
  capacity_[i] = size;
  return true;
}

void AnswerArena::Reset(int size) {
  size_t want = align8(size > 0 ? static_cast<size_t>(size) : 8);
  for (size_t& u : used_) u = 0;
  current_ = 0;
  if (blocks_.empty()) {
    blocks_.push_back(nullptr);
    used_.push_back(0);
    capacity_.push_back(0);
  }
  fit(0, want);
}

char* AnswerArena::Alloc(int n) {
  if (n < 0) return nullptr;
  size_t need = align8(static_cast<size_t>(n));
  if (blocks_.empty()) Reset(kMinBlock);
  size_t c = static_cast<size_t>(current_);
  // With 262136 of 262144 bytes used, a request for 9 bytes rounds up to 16 and moves on; the last
  // 8 bytes stay unused until Reset.
  if (capacity_[c] - used_[c] < need) {
    size_t size = need > kMinBlock ? need : kMinBlock;
    c = static_cast<size_t>(++current_);
    if (c == blocks_.size()) {
      blocks_.push_back(nullptr);
      used_.push_back(0);
      capacity_.push_back(0);
    }
    used_[c] = 0;
    if (!fit(c, size)) return nullptr;
  }
  char* p = blocks_[c] + used_[c];
  used_[c] += need;
  return p;
}

void AnswerArena::FreeBlocks() {
  for (char* b : blocks_) free(b);
  blocks_.clear();
  used_.clear();
  capacity_.clear();
  current_ = 0;
}
