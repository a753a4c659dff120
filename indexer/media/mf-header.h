// The size of a picture from the first bytes of its file, for the media
// program TQV-MF: JPEG, PNG, GIF and BMP, told apart by their leading bytes.
//
// Layouts read (offsets in bytes, multi-byte numbers as noted):
//   JPEG  FF D8, then segments FF <marker> <length BE16, counting itself>;
//         the first start-of-frame (C0-CF but C4, C8, CC) holds precision
//         (1), height (BE16), width (BE16), components (1).
//   PNG   89 50 4E 47 0D 0A 1A 0A, chunk length (4) "IHDR" (4), width
//         (BE32), height (BE32), bit depth (1), colour type (1).
//   GIF   "GIF87a" or "GIF89a", width (LE16) at 6, height (LE16) at 8,
//         flags at 10 (colour resolution in bits 4-6).
//   BMP   "BM", the information header's size (LE32) at 14; a 12-byte
//         core header has width, height, planes, bits as LE16 from 18; a
//         larger one width and height as signed LE32 from 18 (a negative
//         height is a top-down picture) and bits (LE16) at 28.
//
// Invariants: nothing is read outside [data, data + size); a JPEG's
// segments are walked forwards only (every length counts at least its own
// two bytes), so the walk ends; a width or height that is 0, or above
// MF_IMAGE_SIDE_MAX, is refused. No state; safe on many threads.
#ifndef INDEXER_MEDIA_MF_HEADER_H
#define INDEXER_MEDIA_MF_HEADER_H

#include <stddef.h>
#include <stdint.h>

#define MF_IMAGE_SIDE_MAX 1000000

struct ImageHeader {
  const char* format = nullptr;  // "JPEG", "PNG", "GIF", "BMP"
  int width = 0;
  int height = 0;
  int bits = 0;  // bits per pixel; 0 when the header does not say
};

// 0 with the header filled, or -1 when the bytes are no picture of these
// formats or are cut before the size.
int readImageHeader(const uint8_t* data, size_t size, ImageHeader* out);

// 1 when the leading bytes are those of one of the formats above.
int looksLikeImage(const uint8_t* data, size_t size);

#endif
