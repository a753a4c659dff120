// The row ids of an aggregated table: a member index in the top b bits and
// the member's own row id below them, b = ceil(log2 n) for n members.
//
//   bit 31 ............ 32-b | 31-b .................. 0
//   member index (b bits)    | member row id (32-b bits)
//
// Invariants: all arithmetic is on uint32_t (an int shifted into the sign
// bit would be undefined); with one member (b = 0) the shift of 32 is
// taken as 0 and the member mask is 0, so a global id equals its member
// row id; a split never set (all words 0) gives member 0 and the id
// unchanged.
#ifndef CLIENT_LOCAL_VRXC_VVOL_SPLIT_H
#define CLIENT_LOCAL_VRXC_VVOL_SPLIT_H

#include <stdint.h>

struct T_VRXC_ROWID_SPLIT {
  uint32_t shift;        // 32 - b
  uint32_t low_mask;     // 0xFFFFFFFF >> b
  uint32_t member_mask;  // 2^b - 1
};

// The member bits of n members: 0 for n of 0 or 1, else ceil(log2 n).
inline uint32_t vrxc_member_bits(int n) {
  static const uint8_t kSmall[16] = {0, 0, 1, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4};
  if (n < 16) return n < 0 ? 0 : kSmall[n];
  uint32_t b = 0;
  for (uint64_t v = 1; v < static_cast<uint64_t>(n); v <<= 1) b++;
  return b;
}

inline T_VRXC_ROWID_SPLIT vrxc_rowid_split(int n) {
  uint32_t b = vrxc_member_bits(n);
  T_VRXC_ROWID_SPLIT s;
  s.shift = 32 - b;
  s.low_mask = b >= 32 ? 0 : 0xFFFFFFFFu >> b;
  s.member_mask = b >= 32 ? 0xFFFFFFFFu : (1u << b) - 1;
  return s;
}

inline uint32_t vrxc_split_member(const T_VRXC_ROWID_SPLIT& s, int32_t id) {
  return (static_cast<uint32_t>(id) >> (s.shift % 32)) & s.member_mask;
}

inline int32_t vrxc_split_row(const T_VRXC_ROWID_SPLIT& s, int32_t id) {
  if (s.low_mask == 0 && s.member_mask == 0) return id;  // never set
  return static_cast<int32_t>(static_cast<uint32_t>(id) & s.low_mask);
}

// Whether a member's row id fits below the member bits.
inline bool vrxc_split_fits(const T_VRXC_ROWID_SPLIT& s, int32_t row) {
  return static_cast<uint32_t>(row) <= s.low_mask;
}

inline int32_t vrxc_split_join(const T_VRXC_ROWID_SPLIT& s, uint32_t member, int32_t row) {
  return static_cast<int32_t>((member << (s.shift % 32)) | (static_cast<uint32_t>(row) & s.low_mask));
}

#endif
