// BMP files and device-independent bitmaps (also the pictures inside an ICO
// file), read from memory.
//
// Layout read (little-endian throughout):
//   file header  0 "BM" | 2 file size u32 | 6 reserved u32 | 10 pixel offset u32
//   DIB header   0 header size u32 (12: core; 40, 52, 56, 108, 124: info)
//     core:  4 width u16 | 6 height u16 | 8 planes u16 | 10 bits u16; palette 3 bytes each
//     info:  4 width s32 | 8 height s32 (negative: top-down) | 12 planes u16 |
//            14 bits u16 | 16 compression u32 (0 RGB, 3 bit fields) | 32 colours used u32;
//            masks R G B at 40 (inside a header of 52 or more, else after a 40-byte
//            header when compression is 3); palette 4 bytes each (B G R 0)
//   rows padded to 4 bytes, bottom row first unless top-down; an icon's
//   height counts its colour rows and its 1-bit AND mask rows.
// Every offset and length is checked against the bytes given before it is
// read; RLE compression is refused.
#include <stdint.h>

#include "imaging/img-decode.h"
#include "sys/sy-bytes.h"

namespace {

int fail(std::string* err, const char* text) {
  *err = text;
  return -1;
}

// Reads the masked field of a pixel value as 8 bits.
uint8_t maskedChannel(uint32_t v, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!(mask & 1)) {
    mask >>= 1;
    shift++;
  }
  uint32_t f = (v >> shift) & mask;
  return (uint8_t)((uint64_t)f * 255 / mask);
}

}  // namespace

int decodeDib(const uint8_t* data, size_t size, size_t pixels_at, bool icon, Raster* out,
              std::string* err) {
  if (size < 12) return fail(err, "bitmap header cut short");
  uint32_t hsize = sy_get_le32(data);
  int64_t w, h;
  int bits;
  uint32_t compression = 0, used = 0;
  int entry;  // palette entry size
  if (hsize == 12) {
    w = sy_get_le16(data + 4);
    h = sy_get_le16(data + 6);
    bits = sy_get_le16(data + 10);
    entry = 3;
  } else if (hsize >= 40 && hsize <= size) {
    w = (int32_t)sy_get_le32(data + 4);
    h = (int32_t)sy_get_le32(data + 8);
    bits = sy_get_le16(data + 14);
    compression = sy_get_le32(data + 16);
    used = sy_get_le32(data + 32);
    entry = 4;
  } else {
    return fail(err, "unknown bitmap header");
  }
  if (hsize > size) return fail(err, "bitmap header cut short");
  bool topDown = h < 0;
  if (topDown) h = -h;
  if (icon) h /= 2;
  if (!rasterSizeAllowed(w, h)) return fail(err, "bitmap size refused");
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
    return fail(err, "unsupported bitmap depth");
  if (compression != 0 && !(compression == 3 && (bits == 16 || bits == 32)))
    return fail(err, "unsupported bitmap compression");

  size_t at = hsize;
  uint32_t masks[4] = {0, 0, 0, 0};
  if (bits == 16) {
    masks[0] = 0x7c00, masks[1] = 0x03e0, masks[2] = 0x001f;
  } else if (bits == 32) {
    masks[0] = 0xff0000, masks[1] = 0xff00, masks[2] = 0xff;
    if (icon) masks[3] = 0xff000000u;
  }
  if (compression == 3) {
    size_t from = hsize >= 52 ? 40 : hsize;
    if (from + 12 > size) return fail(err, "bitmap masks cut short");
    for (int i = 0; i < 3; i++) masks[i] = sy_get_le32(data + from + 4 * i);
    if (hsize >= 56) masks[3] = sy_get_le32(data + 52);
    if (hsize < 52) at += 12;
  }
  const uint8_t* palette = nullptr;
  uint32_t colours = 0;
  if (bits <= 8) {
    colours = used && used < (1u << bits) ? used : (1u << bits);
    if (at + (uint64_t)colours * entry > size) return fail(err, "bitmap palette cut short");
    palette = data + at;
    at += (size_t)colours * entry;
  }
  if (pixels_at != 0) at = pixels_at;
  uint64_t stride = (((uint64_t)w * bits + 31) / 32) * 4;
  if (at > size || stride * (uint64_t)h > size - at) return fail(err, "bitmap pixels cut short");
  uint64_t maskStride = ((uint64_t)w + 31) / 32 * 4;
  size_t maskAt = at + stride * h;
  bool haveMask = icon && bits < 32 && maskAt <= size && maskStride * h <= size - maskAt;

  if (!rasterAllocate(out, w, h)) return fail(err, "bitmap size refused");
  for (int64_t y = 0; y < h; y++) {
    int64_t srcRow = topDown ? y : h - 1 - y;
    const uint8_t* row = data + at + srcRow * stride;
    uint8_t* dst = out->rgb.data() + (size_t)y * w * 3;
    for (int64_t x = 0; x < w; x++, dst += 3) {
      uint8_t r, g, b, a = 255;
      if (bits <= 8) {
        uint32_t index;
        if (bits == 8) {
          index = row[x];
        } else {
          int perByte = 8 / bits;
          int shift = 8 - bits * (int)(x % perByte + 1);
          index = (row[x / perByte] >> shift) & ((1u << bits) - 1);
        }
        if (index >= colours) index = 0;
        const uint8_t* p = palette + (size_t)index * entry;
        b = p[0], g = p[1], r = p[2];
      } else if (bits == 24) {
        const uint8_t* p = row + x * 3;
        b = p[0], g = p[1], r = p[2];
      } else {
        uint32_t v = bits == 16 ? sy_get_le16(row + x * 2) : sy_get_le32(row + x * 4);
        r = maskedChannel(v, masks[0]);
        g = maskedChannel(v, masks[1]);
        b = maskedChannel(v, masks[2]);
        if (masks[3]) a = maskedChannel(v, masks[3]);
      }
      if (haveMask) {
        const uint8_t* m = data + maskAt + srcRow * maskStride;
        if ((m[x / 8] >> (7 - x % 8)) & 1) a = 0;
      }
      dst[0] = (uint8_t)((r * a + 255 * (255 - a)) / 255);
      dst[1] = (uint8_t)((g * a + 255 * (255 - a)) / 255);
      dst[2] = (uint8_t)((b * a + 255 * (255 - a)) / 255);
    }
  }
  return 0;
}

int decodeBmp(const uint8_t* data, size_t size, Raster* out, std::string* err) {
  if (size < 14 + 12 || data[0] != 'B' || data[1] != 'M') return fail(err, "not a BMP file");
  uint32_t pixels = sy_get_le32(data + 10);
  if (pixels < 14 + 12 || pixels > size) return fail(err, "BMP pixel offset out of the file");
  return decodeDib(data + 14, size - 14, pixels - 14, false, out, err);
}
