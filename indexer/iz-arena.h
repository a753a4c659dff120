// The answer arena: memory for answers handed out by pointer, in blocks of
// at least 256 KiB reused across Reset, so an answer of any size costs no
// freeing. Every allocation is 8-byte aligned. One arena belongs to one
// client handle, which serialises its use; blocks are freed by FreeBlocks
// and by the destructor.
#ifndef INDEXER_IZ_ARENA_H
#define INDEXER_IZ_ARENA_H

#include <stddef.h>

#include <vector>

class AnswerArena {
 public:
  static constexpr int kMinBlock = 262144;

  AnswerArena() = default;
  ~AnswerArena() { FreeBlocks(); }
  AnswerArena(const AnswerArena&) = delete;
  AnswerArena& operator=(const AnswerArena&) = delete;

  void Reset(int size);
  // n bytes valid until the next Reset or FreeBlocks; null when memory ran out.
  char* Alloc(int n);
  void FreeBlocks();

  int BlockCount() const { return static_cast<int>(blocks_.size()); }
  int CurrentBlock() const { return current_; }
  size_t BlockCapacity(int i) const { return capacity_[static_cast<size_t>(i)]; }

 private:
  bool fit(size_t i, size_t size);

  std::vector<char*> blocks_;
  std::vector<size_t> used_;
  std::vector<size_t> capacity_;
  int current_ = 0;
};

#endif
