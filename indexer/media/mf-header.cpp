// Picture sizes from their headers (see indexer/media/mf-header.h).
#include "indexer/media/mf-header.h"

#include <string.h>

#include "sys/sy-bytes.h"

namespace {

// The sides come in as 64-bit values, so a PNG's unsigned 32-bit width above INT_MAX is refused
// here before fill() narrows it to int.
bool sidesAllowed(int64_t w, int64_t h) { return w >= 1 && h >= 1 && w <= MF_IMAGE_SIDE_MAX && h <= MF_IMAGE_SIDE_MAX; }

// Nothing is written to *out unless both sides pass, so a refused picture leaves the cleared
// header. Only the format pointer is kept, so it must outlive the header; callers pass literals.
int fill(ImageHeader* out, const char* format, int64_t w, int64_t h, int bits) {
  if (!sidesAllowed(w, h)) return -1;
  out->format = format;
  out->width = static_cast<int>(w);
  out->height = static_cast<int>(h);
  out->bits = bits;
  return 0;
}

// C4, C8 and CC lie in the range but are not frame headers: they are Huffman tables, a reserved
// code and arithmetic coding conditioning.
bool isStartOfFrame(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

int readJpeg(const uint8_t* d, size_t n, ImageHeader* out) {
  size_t at = 2;
  for (;;) {
    // Fill bytes (FF) may stand before any marker.
    if (at >= n || d[at] != 0xFF) return -1;
    while (at < n && d[at] == 0xFF) at++;
    if (at >= n) return -1;
    uint8_t m = d[at++];
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD8)) continue;  // markers without a length
    if (m == 0xD9 || m == 0xDA || m == 0x00) return -1;   // the picture data began before any frame header
    // From here on at stands on the length field. It never exceeds n, so the subtraction cannot
    // wrap.
    if (n - at < 2) return -1;
    size_t length = sy_get_be16(d + at);
    if (length < 2 || length > n - at) {
      // A start-of-frame cut after its size fields still gives the size.
      if (!(isStartOfFrame(m) && length >= 8 && n - at >= 8)) return -1;
    }
    if (isStartOfFrame(m)) {
      if (length < 8) return -1;
      // For example, 00 11 08 04 38 07 80 03 is length 17, precision 8, height 1080, width 1920
      // and 3 components, giving 24 bits.
      int precision = d[at + 2];
      int64_t h = sy_get_be16(d + at + 3), w = sy_get_be16(d + at + 5);
      int components = n - at > 7 ? d[at + 7] : 0;
      return fill(out, "JPEG", w, h, precision * components);
    }
    // The length counts its own two bytes, so this lands on the next marker's FF. The check above
    // keeps at within n.
    at += length;
  }
}

int readPng(const uint8_t* d, size_t n, ImageHeader* out) {
  // 26 bytes reach just past the colour type at 25, the last byte read.
  if (n < 26 || memcmp(d + 12, "IHDR", 4) != 0) return -1;
  int64_t w = sy_get_be32(d + 16), h = sy_get_be32(d + 20);
  int depth = d[24], channels = 0;
  // Counts samples per pixel: depth 8 with type 6 gives 32 bits, while a palette picture gives the
  // width of its index.
  switch (d[25]) {
    case 0: channels = 1; break;  // grey
    case 2: channels = 3; break;  // RGB
    case 3: channels = 1; break;  // palette
    case 4: channels = 2; break;  // grey and alpha
    case 6: channels = 4; break;  // RGBA
    default: return -1;
  }
  return fill(out, "PNG", w, h, depth * channels);
}

int readGif(const uint8_t* d, size_t n, ImageHeader* out) {
  if (n < 11) return -1;
  // The three bits hold the resolution less one: flags F7 give 7 + 1 = 8, the top bit being masked
  // off.
  return fill(out, "GIF", sy_get_le16(d + 6), sy_get_le16(d + 8), ((d[10] >> 4) & 7) + 1);
}

int readBmp(const uint8_t* d, size_t n, ImageHeader* out) {
  if (n < 18) return -1;
  uint32_t header = sy_get_le32(d + 14);
  if (header == 12) {
    if (n < 26) return -1;
    return fill(out, "BMP", sy_get_le16(d + 18), sy_get_le16(d + 20), sy_get_le16(d + 24));
  }
  if (header < 40 || n < 30) return -1;
  // The cast to int32_t restores the sign before widening: FFFFFC18 at the height is -1000, read
  // as 1000 rows. Negating in 64 bits cannot overflow even for the lowest value. A negative width
  // is left for fill() to refuse.
  int64_t w = static_cast<int32_t>(sy_get_le32(d + 18));
  int64_t h = static_cast<int32_t>(sy_get_le32(d + 22));
  if (h < 0) h = -h;
  return fill(out, "BMP", w, h, sy_get_le16(d + 28));
}

const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

}  // namespace

// A match on the leading bytes alone; readImageHeader can still fail, most easily after the
// two-byte "BM".
int looksLikeImage(const uint8_t* d, size_t n) {
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return 1;
  if (n >= 8 && memcmp(d, kPng, 8) == 0) return 1;
  if (n >= 6 && (memcmp(d, "GIF87a", 6) == 0 || memcmp(d, "GIF89a", 6) == 0)) return 1;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return 1;
  return 0;
}

int readImageHeader(const uint8_t* d, size_t n, ImageHeader* out) {
  *out = ImageHeader();
  if (!looksLikeImage(d, n)) return -1;
  // The signature has already matched, so n is at least 2 and the first byte alone tells the four
  // formats apart.
  if (d[0] == 0xFF) return readJpeg(d, n, out);
  if (d[0] == 0x89) return readPng(d, n, out);
  if (d[0] == 'G') return readGif(d, n, out);
  return readBmp(d, n, out);
}
