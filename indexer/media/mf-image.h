// The answer of "-U" for a picture: its size and the camera's EXIF values
// when a JPEG has them, in the places where the result pages label them.
//
// Fields: 0 "IMAGE", 1 camera maker, 2 camera model, 3 date taken (14
// digits), 4 width, 5 height, 6 flash, 7 focal length, 8 digital zoom,
// 9 exposure time, 10 f-number, 11 subject distance, 12 CCD size (never
// given), 13 ISO speed, 14 white balance, 15 metering mode, 16 exposure
// program, 17 exposure mode, 18 light source, 19 description; a value the
// file does not give is a tab.
//
// Invariants: only the bytes given are read (the header readers' bounds,
// and libexif's over the same block); no state, safe on many threads.
#ifndef INDEXER_MEDIA_MF_IMAGE_H
#define INDEXER_MEDIA_MF_IMAGE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

// The fields of a picture's answer, as listed above.
#define MF_IMAGE_ANSWER_FIELDS 20

// The whole answer from the first `size` bytes of a file of fileSize
// bytes, or "" when they are no picture whose size can be read.
std::string imageAnswer(const uint8_t* data, size_t size, int64_t fileSize);

#endif
