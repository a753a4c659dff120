// Format detection by leading bytes; see img-decode.h.
#include "imaging/img-decode.h"

#include <string.h>

// Each test checks the size before it reads bytes, so short or empty input falls through to the
// error instead of being read past its end.
int decodeImage(const uint8_t* data, size_t size, int want_w, int want_h, Raster* out,
                std::string* err) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  if (size >= 3 && data[0] == 0xff && data[1] == 0xd8 && data[2] == 0xff)
    return decodeJpeg(data, size, want_w, want_h, out, err);
  if (size >= 8 && memcmp(data, kPng, 8) == 0) return decodePng(data, size, out, err);
  if (size >= 6 && (memcmp(data, "GIF87a", 6) == 0 || memcmp(data, "GIF89a", 6) == 0))
    return decodeGif(data, size, out, err);
  if (size >= 2 && data[0] == 'B' && data[1] == 'M') return decodeBmp(data, size, out, err);
  // ICO has no letter signature: a zero word comes first, then a little-endian type, 1 for icons
  // or 2 for cursors.
  if (size >= 4 && data[0] == 0 && data[1] == 0 && (data[2] == 1 || data[2] == 2) && data[3] == 0)
    return decodeIco(data, size, out, err);
  *err = "not a picture of a known format";
  return -1;
}
