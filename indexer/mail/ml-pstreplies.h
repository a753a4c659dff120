// The replies of one pstread child as they come off its socket: bytes
// received in pieces of any size (a reply cut anywhere, several replies in
// one piece), handed out in order a byte count at a time, with what the
// reader needs to know without taking them: how many replies are there
// whole, and whether the one in front can be taken without waiting.
//
// Invariants:
// - The bytes are kept in the order received, buffer_[at_, end_); take()
//   hands out exactly those, front first.
// - whole() counts the frames there whole from the front. A frame whose
//   length is 0 or above the cap ends the count: it is no reply, and the
//   reader that comes to it fails on it (frontReady() says it is there).
// - room() keeps the bytes and gives at least the piece asked for behind
//   them; the buffer grows only when what is kept needs it (at most twice
//   what is kept plus a piece).
#ifndef INDEXER_MAIL_ML_PSTREPLIES_H
#define INDEXER_MAIL_ML_PSTREPLIES_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

class PstReplies {
 public:
  explicit PstReplies(uint32_t cap) : cap_(cap) {}
  // Where at least `piece` bytes may be written; added(n) keeps n of them.
  char* room(size_t piece);
  void added(size_t n) { end_ += n; }
  size_t size() const { return end_ - at_; }
  // Copies up to n bytes from the front into `to`: the count.
  size_t take(char* to, size_t n);
  // Forgets the bytes and gives the buffer back (a child gone or stopped
  // may have had megabytes read ahead).
  void clear() {
    at_ = end_ = 0;
    std::vector<char>().swap(buffer_);
  }
  // The frames there whole, counted from the front.
  size_t whole() const;
  // The front frame can be dealt with now: it is there whole, its length
  // is none a reply has, or at least `straight` bytes of it are still to
  // come (the reader reads those without this buffer).
  bool frontReady(size_t straight) const;

 private:
  // The frame length at `at`, 0 when it is none a reply has.
  uint32_t lengthAt(size_t at) const;
  uint32_t cap_;
  std::vector<char> buffer_;
  size_t at_ = 0, end_ = 0;
};

#endif
