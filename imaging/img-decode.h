// Decoding a picture from its bytes, whatever its format (JPEG, PNG, GIF,
// BMP, ICO, told apart by their leading bytes, never by a file name).
//
// Every function returns 0 with the raster filled, or -1 with a one-line
// text in *err; none keeps anything between calls, so all are safe on many
// threads. A JPEG is decoded scaled down by the library to the smallest
// size not below want_w x want_h (0 for either: full size); the other
// formats decode at full size.
#ifndef IMAGING_IMG_DECODE_H
#define IMAGING_IMG_DECODE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "imaging/img-raster.h"

int decodeImage(const uint8_t* data, size_t size, int want_w, int want_h, Raster* out,
                std::string* err);

// The single-format decoders behind decodeImage.
int decodeJpeg(const uint8_t* data, size_t size, int want_w, int want_h, Raster* out,
               std::string* err);
int decodePng(const uint8_t* data, size_t size, Raster* out, std::string* err);
int decodeGif(const uint8_t* data, size_t size, Raster* out, std::string* err);
int decodeBmp(const uint8_t* data, size_t size, Raster* out, std::string* err);
int decodeIco(const uint8_t* data, size_t size, Raster* out, std::string* err);
// A device-independent bitmap without its file header (as in an ICO entry).
// pixels_at: offset of the pixel rows, or 0 when they follow the palette.
// icon: the height counts the colour rows and the mask rows together.
int decodeDib(const uint8_t* data, size_t size, size_t pixels_at, bool icon, Raster* out,
              std::string* err);

#endif
