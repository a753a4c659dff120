// Memory probes of the process; see ts-probe.h. Nothing of the kernel calls
// them: they answer an operator's question about the machine, so each has a
// bound and gives back everything it took before it returns.
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "src-ts/ts-probe.h"

namespace {
const int kBlockLimit = 32768;
const int kPieceLimit = 4096;
const size_t kMB = 1024 * 1024;
}  // namespace

int probe_allocatable_mb_blocks(int limit) {
  if (limit <= 0) limit = kBlockLimit;
  std::vector<void*> blocks;
  blocks.reserve((size_t)limit);
  while ((int)blocks.size() < limit) {
    void* p = malloc(kMB);
    if (!p) break;
    blocks.push_back(p);
  }
  for (void* p : blocks) free(p);
  return (int)blocks.size();
}

long long probe_zeroable_kb(int max_pieces) {
  if (max_pieces <= 0) max_pieces = kPieceLimit;
  static const size_t kSizesMB[] = {128, 64, 16, 8, 1};
  std::vector<void*> pieces;
  pieces.reserve((size_t)max_pieces);
  long long kb = 0;
  for (size_t mb : kSizesMB) {
    while ((int)pieces.size() < max_pieces) {
      void* p = malloc(mb * kMB);
      if (!p) break;
      // Zeroing touches every page, so the answer counts memory the system
      // really gives, not only address space it promises.
      memset(p, 0, mb * kMB);
      pieces.push_back(p);
      kb += (long long)mb * 1024;
    }
  }
  for (void* p : pieces) free(p);
  return kb;
}
