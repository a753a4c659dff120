// ICO (and CUR) files: the largest picture of the directory, then the
// deepest, decoded as PNG or as a bitmap with its AND mask.
//
// Layout (little-endian): 0 reserved u16 = 0 | 2 type u16 (1 icon, 2 cursor) |
// 4 count u16 | 6 entries of 16 bytes: 0 width u8 (0 = 256) | 1 height u8 |
// 2 colours u8 | 3 reserved | 4 planes u16 | 6 bits u16 | 8 bytes u32 |
// 12 offset u32. Each entry's bytes must lie inside the file.
#include <string.h>

#include "imaging/img-decode.h"
#include "sys/sy-bytes.h"

int decodeIco(const uint8_t* data, size_t size, Raster* out, std::string* err) {
  if (size < 6 || sy_get_le16(data) != 0) {
    *err = "not an ICO file";
    return -1;
  }
  unsigned count = sy_get_le16(data + 4);
  if (count == 0 || 6 + (uint64_t)count * 16 > size) {
    *err = "ICO directory cut short";
    return -1;
  }
  int best = -1;
  uint64_t bestArea = 0;
  unsigned bestBits = 0;
  for (unsigned i = 0; i < count; i++) {
    const uint8_t* e = data + 6 + i * 16;
    uint64_t w = e[0] ? e[0] : 256, h = e[1] ? e[1] : 256;
    unsigned bits = sy_get_le16(e + 6);
    uint32_t length = sy_get_le32(e + 8), offset = sy_get_le32(e + 12);
    if (offset > size || length > size - offset || length < 12) continue;
    if (best < 0 || w * h > bestArea || (w * h == bestArea && bits > bestBits)) {
      best = (int)i;
      bestArea = w * h;
      bestBits = bits;
    }
  }
  if (best < 0) {
    *err = "ICO holds no readable picture";
    return -1;
  }
  const uint8_t* e = data + 6 + best * 16;
  const uint8_t* pic = data + sy_get_le32(e + 12);
  size_t length = sy_get_le32(e + 8);
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  if (length >= 8 && memcmp(pic, kPng, 8) == 0) return decodePng(pic, length, out, err);
  return decodeDib(pic, length, 0, true, out, err);
}
