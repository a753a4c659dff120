// The replies of one pstread child (see indexer/mail/ml-pstreplies.h).
#include "indexer/mail/ml-pstreplies.h"

#include <string.h>

#include <algorithm>
#include <string>

#include "indexer/mail/ml-pstframe.h"

namespace {

constexpr size_t kHead = 4;

}  // namespace

char* PstReplies::room(size_t piece) {
  if (at_ == end_) at_ = end_ = 0;
  if (buffer_.size() - end_ < piece) {
    size_t kept = end_ - at_;
    // Grown when the kept bytes would fill more than half: a compaction
    // then moves at most half of the buffer for every half it frees, and
    // the buffer stays within twice what it must hold.
    if (kept + piece > buffer_.size() / 2) buffer_.resize(2 * (kept + piece));
    if (at_ > 0) memmove(buffer_.data(), buffer_.data() + at_, kept);
    at_ = 0;
    end_ = kept;
  }
  return buffer_.data() + end_;
}

size_t PstReplies::take(char* to, size_t n) {
  size_t have = std::min(n, end_ - at_);
  if (have > 0) memcpy(to, buffer_.data() + at_, have);
  at_ += have;
  return have;
}

uint32_t PstReplies::lengthAt(size_t at) const {
  uint32_t n = 0;
  std::string refused;
  return pstFrameLength(buffer_.data() + at, cap_, &n, &refused) == 0 ? n : 0;
}

size_t PstReplies::whole() const {
  size_t count = 0;
  for (size_t at = at_; end_ - at >= kHead; count++) {
    uint32_t n = lengthAt(at);
    if (n == 0 || end_ - at - kHead < n) break;
    at += kHead + n;
  }
  return count;
}

bool PstReplies::frontReady(size_t straight) const {
  if (end_ - at_ < kHead) return false;
  uint32_t n = lengthAt(at_);
  if (n == 0) return true;
  size_t there = end_ - at_ - kHead;
  return there >= n || n - there >= straight;
}
