// The keyword -> posts map of one post gather (ts-fpst-gather.cpp): every
// post an insert makes looks its keyword up here, millions in one import,
// so the look-up is an open-addressed table of slots over one vector of
// entries rather than a node map whose buckets, nodes and texts are each a
// cache miss of their own.
//
// Invariants:
// - entries_ holds each keyword once, in the order the keywords first
//   came; an entry's posts are what was appended to it, in that order;
// - slots_ is empty or a power of two long, at most half full, so every
//   probe ends at an empty slot; a slot is 0 (empty) or holds its entry's
//   index + 1 in the low 32 bits and the high 32 bits of the keyword's
//   hash in the high ones;
// - a failed allocation (std::bad_alloc out of posts_of) leaves the map
//   whole: at worst its keyword is there without posts.
#ifndef SRC_TS_TS_FPST_GATHER_MAP_H
#define SRC_TS_TS_FPST_GATHER_MAP_H

#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class T_FPST_GATHER_MAP {
 public:
  struct Entry {
    std::string keyword;
    std::string posts;
    uint64_t hash;
  };

  // The posts of the keyword of len bytes at text, added empty when new.
  // The reference holds until the next call.
  std::string& posts_of(const char* text, size_t len) {
    if ((entries_.size() + 1) * 2 > slots_.size()) grow();
    const uint64_t hash = std::hash<std::string_view>()(std::string_view(text, len));
    const uint64_t tag = hash & kTagMask;
    const size_t mask = slots_.size() - 1;
    for (size_t i = (size_t)hash & mask;; i = (i + 1) & mask) {
      const uint64_t slot = slots_[i];
      if (slot == 0) {
        entries_.push_back(Entry{std::string(text, len), std::string(), hash});
        slots_[i] = tag | (uint64_t)entries_.size();
        return entries_.back().posts;
      }
      if ((slot & kTagMask) != tag) continue;
      Entry& e = entries_[(size_t)(slot & kIndexMask) - 1];
      if (e.keyword.size() == len && (len == 0 || memcmp(e.keyword.data(), text, len) == 0)) return e.posts;
    }
  }

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  const std::vector<Entry>& entries() const { return entries_; }
  void swap(T_FPST_GATHER_MAP& other) noexcept {
    entries_.swap(other.entries_);
    slots_.swap(other.slots_);
  }

 private:
  static constexpr uint64_t kTagMask = 0xFFFFFFFF00000000ull;
  static constexpr uint64_t kIndexMask = 0xFFFFFFFFull;
  static constexpr size_t kFirstSlots = 1024;

  // Twice the slots (the first kFirstSlots), every entry placed again;
  // the old table stays when the new one cannot be had.
  void grow() {
    std::vector<uint64_t> bigger(slots_.empty() ? kFirstSlots : slots_.size() * 2, 0);
    const size_t mask = bigger.size() - 1;
    for (size_t k = 0; k < entries_.size(); k++) {
      size_t i = (size_t)entries_[k].hash & mask;
      while (bigger[i] != 0) i = (i + 1) & mask;
      bigger[i] = (entries_[k].hash & kTagMask) | (uint64_t)(k + 1);
    }
    slots_.swap(bigger);
  }

  std::vector<Entry> entries_;
  std::vector<uint64_t> slots_;
};

#endif
