// Box scaling: each target pixel is the mean of the source pixels whose
// centres fall into it (at least one), in two passes (columns, then rows),
// so a large reduction costs one read of the source.
#include <stdint.h>

#include "imaging/img-thumb.h"

namespace {

// For target index i of n over a source of m: the source span [first, end).
void span(int i, int n, int m, int* first, int* end) {
  *first = (int)((int64_t)i * m / n);
  *end = (int)((int64_t)(i + 1) * m / n);
  if (*end <= *first) *end = *first + 1;
  if (*end > m) *end = m, *first = m - 1 < *first ? m - 1 : *first;
}

}  // namespace

void scaleRaster(const Raster& from, int w, int h, Raster* to) {
  int sw = from.width, sh = from.height;
  // Columns first: sh rows of w pixels.
  std::vector<uint32_t> mid((size_t)sh * w * 3);
  for (int x = 0; x < w; x++) {
    int a, b;
    span(x, w, sw, &a, &b);
    for (int y = 0; y < sh; y++) {
      const uint8_t* row = from.rgb.data() + (size_t)y * sw * 3;
      uint32_t s[3] = {0, 0, 0};
      for (int k = a; k < b; k++)
        for (int c = 0; c < 3; c++) s[c] += row[k * 3 + c];
      uint32_t* m = mid.data() + ((size_t)y * w + x) * 3;
      for (int c = 0; c < 3; c++) m[c] = (s[c] + (b - a) / 2) / (b - a);
    }
  }
  to->width = w;
  to->height = h;
  to->rgb.assign((size_t)w * h * 3, 0);
  for (int y = 0; y < h; y++) {
    int a, b;
    span(y, h, sh, &a, &b);
    for (int x = 0; x < w; x++) {
      uint32_t s[3] = {0, 0, 0};
      for (int k = a; k < b; k++)
        for (int c = 0; c < 3; c++) s[c] += mid[((size_t)k * w + x) * 3 + c];
      uint8_t* d = to->rgb.data() + ((size_t)y * w + x) * 3;
      for (int c = 0; c < 3; c++) d[c] = (uint8_t)((s[c] + (b - a) / 2) / (b - a));
    }
  }
}
