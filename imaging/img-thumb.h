// Thumbnails: a picture (bytes or file) decoded, scaled to an exact width
// and height, and encoded as JPEG at the encoder's default quality.
//
// Every function returns 0, or -1 with a one-line text in *err and the
// output left empty: a picture that cannot be decoded never yields an empty
// or partial JPEG. Safe on many threads.
#ifndef IMAGING_IMG_THUMB_H
#define IMAGING_IMG_THUMB_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "imaging/img-raster.h"

// The raster scaled to exactly w x h (each at least 1) by averaging the
// source pixels that fall into each target pixel.
void scaleRaster(const Raster& from, int w, int h, Raster* to);

int encodeJpeg(const Raster& image, std::string* jpeg, std::string* err);

int makeThumbnail(const uint8_t* data, size_t size, int w, int h, std::string* jpeg,
                  std::string* err);
// Reads a regular file of at most IMG_MAX_FILE_BYTES (a FIFO, a device or a
// larger file is refused without reading it).
int readPictureFile(const char* path, std::string* bytes, std::string* err);
int makeThumbnailFromFile(const char* path, int w, int h, std::string* jpeg, std::string* err);

#endif
