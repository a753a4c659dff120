// Icon files: the one-image Windows icon form the result pages show beside
// each file, written from 32-bit pixels.
//
// Layout (little-endian):
//   0   2  reserved 0            | 2  2 type 1 (icon) | 4  2 image count
//   6  16  directory entry per image: width, height (1 byte each), colour
//          count 0, reserved 0, planes 1 (2), bits per pixel 32 (2), bytes
//          in the image (4), image offset (4)
//   then per image: a 40-byte BITMAPINFOHEADER (size 40, width, twice the
//   height, planes 1, 32 bits, compression 0, image bytes, four zeros),
//   the colour rows (B, G, R, A per pixel) and the mask rows (1 bit per
//   pixel, 1 where the pixel is transparent), each row padded with zero
//   bytes to a multiple of 4, bottom row first.
//
// Invariant: an image of a 16 x 16 icon makes a file of 1150 bytes; the
// writer counts a file as written only when its bytes reach 446, so an
// icon of fewer colour bits never counts.
#ifndef SETUP_ICO_WRITER_H
#define SETUP_ICO_WRITER_H

#include <stdint.h>

#include <string>
#include <vector>

struct IconImage {
  int width = 0, height = 0;       // 1 .. 255
  std::vector<uint32_t> argb;      // top row first, 0xAARRGGBB
};

// The bytes of an icon file holding the images.
std::string iconFileBytes(const std::vector<IconImage>& images);

// Writes the images into a new file at path (a link there is refused); 1
// when the bytes written reach 446, else 0 (also for no image, an image of
// a wrong size, or a file that cannot be written).
int writeIconFile(const std::string& path, const std::vector<IconImage>& images);

#endif
