// The answer of "-U" for a picture: kind, format, size in bytes, bits per
// pixel, width, height, then the camera's EXIF values when a JPEG has them.
//
// Fields: 0 "IMAGE", 1 format, 2 file size, 3 bits per pixel, 4 width,
// 5 height, 6 camera maker, 7 camera model, 8 date taken, 9 exposure time,
// 10 f-number, 11 ISO speed, 12 orientation; a value the file does not
// give is a tab.
//
// Invariants: only the bytes given are read (the header readers' bounds,
// and libexif's over the same block); no state, safe on many threads.
#ifndef INDEXER_MEDIA_MF_IMAGE_H
#define INDEXER_MEDIA_MF_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// The whole answer from the first `size` bytes of a file of fileSize
// bytes, or "" when they are no picture whose size can be read.
std::string imageAnswer(const uint8_t* data, size_t size, int64_t fileSize);

#endif
