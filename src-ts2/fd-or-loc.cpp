// Location matching; see fd-or-loc.h.
#include "src-ts2/fd-or-loc.h"

#include "src-ts2/fd-or-wnode.h"

namespace {

// The part of a two-level location that names its line.
constexpr int32_t kLineBits = 0xFFE0;
constexpr int32_t kPlaceBits = 0x1F;

// Keeps the right locations r with a left location in [lo(r), hi(r)]. The
// window's lower end never falls as r grows, so one pointer walks the left
// list once.
int match(const uint16_t* left, int32_t nl, uint16_t* right, int32_t nr, int32_t distance,
          int two_level, int both_sides, int32_t* kept) {
  const int unlimited = distance >= WNODE_DISTANCE_UNLIMITED;
  int32_t i = 0, k = 0;
  for (int32_t j = 0; j < nr; j++) {
    const int32_t r = right[j];
    int32_t lo = unlimited ? 0 : r - distance;
    int32_t hi = both_sides ? (unlimited ? 0xFFFF : r + distance) : r;
    if (two_level) {
      const int32_t line = r & kLineBits;
      if (lo < line) lo = line;
      if (hi > (line | kPlaceBits)) hi = line | kPlaceBits;
    }
    while (i < nl && left[i] < lo) i++;
    if (i < nl && left[i] <= hi) right[k++] = (uint16_t)r;
  }
  *kept = k;
  return k > 0;
}

}  // namespace

int loc_proximity_bonus(const uint16_t* left, int32_t left_count, const uint16_t* right,
                        int32_t right_count) {
  int32_t f = 4096, a = 4096;
  int32_t i = 0, j = 0;
  while (i < left_count && j < right_count) {
    const int32_t d = (int32_t)right[j] - (int32_t)left[i];
    if (d > 0) {
      if (d < f) f = d;
      if (d < a) a = d;
      i++;
    } else if (d < 0) {
      if (-d < a) a = -d;
      j++;
    } else {
      f = a = 0;
      break;
    }
  }
  if (f < 1 || a < 1) return 0x1000000;
  if (f < 2 || a < 2) return 0x100000;
  if (f < 3 || a < 3) return 0x10000;
  if (f < 7 || a < 5) return 0x1000;
  return 0;
}

int loc_match_within(const uint16_t* left, int32_t left_count, uint16_t* right, int32_t right_count,
                     int32_t distance, int two_level, int32_t* kept) {
  return match(left, left_count, right, right_count, distance, two_level, 0, kept);
}

int loc_match_near(const uint16_t* left, int32_t left_count, uint16_t* right, int32_t right_count,
                   int32_t distance, int two_level, int32_t* kept) {
  return match(left, left_count, right, right_count, distance, two_level, 1, kept);
}
