// Raster: a decoded picture as 8-bit RGB, rows top to bottom, no padding.
//
// Invariants:
// - rgb.size() == width * height * 3 once a decoder succeeded; width and
//   height are then at least 1 and their product is at most
//   IMG_MAX_PIXELS.
// - Every decoder checks the announced size against IMG_MAX_PIXELS before it
//   allocates anything for the pixels, so a hostile header costs no memory.
// - Transparent pixels are laid onto white.
#ifndef IMAGING_IMG_RASTER_H
#define IMAGING_IMG_RASTER_H

#include <stdint.h>

#include <vector>

// The largest picture any decoder accepts, in pixels.
constexpr uint64_t IMG_MAX_PIXELS = 100000000;
// The largest picture file read for a thumbnail, in bytes.
constexpr int64_t IMG_MAX_FILE_BYTES = 128 * 1024 * 1024;

struct Raster {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
};

// True when a picture of w x h pixels may be decoded.
inline bool rasterSizeAllowed(int64_t w, int64_t h) {
  return w >= 1 && h >= 1 && (uint64_t)w * (uint64_t)h <= IMG_MAX_PIXELS;
}

// Allocates the pixels of a w x h raster; false when the size is refused.
inline bool rasterAllocate(Raster* r, int64_t w, int64_t h) {
  if (!rasterSizeAllowed(w, h)) return false;
  r->width = (int)w;
  r->height = (int)h;
  r->rgb.assign((size_t)w * (size_t)h * 3, 0);
  return true;
}

#endif
