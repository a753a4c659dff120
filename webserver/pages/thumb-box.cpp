/*
 * Shrinks a larger picture by setting one side and leaving the other at the box's default.
 */
#include "webserver/pages/thumb-box.h"

ThumbBox thumbnailBox(bool sized, int width, int height, const std::string& extension) {
  ThumbBox box;
  bool drawn = false;
  for (const char* e : {"JPG", "JPEG", "BMP", "PNG", "EMF", "WMF", "GIF", "ICO"}) drawn = drawn || extension == e;
  if (!sized || !drawn) return box;
  const int w = width < 0 ? 0 : width, h = height < 0 ? 0 : height;
  if (w < kThumbBoxWidth && h < kThumbBoxHeight) {
    box.width = w;
    box.height = h;
  } else if (3LL * w > 4LL * h) {
    // 320 x 200: 960 > 800, so the height is 160 / 320 * 200 = 100.
    box.height = (int)((double)kThumbBoxWidth / w * h);
  } else {
    box.width = (int)((double)kThumbBoxHeight / h * w);
  }
  return box;
}
