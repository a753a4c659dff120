// Deflate streams of the readers that meet them outside a container
// library (HWP sections and bodies, GZIP members), inflated within the
// conversion's decompression budget.
#ifndef SRC_DA_CV_INFLATE_H
#define SRC_DA_CV_INFLATE_H

#include <stddef.h>

#include <string>

#include "src-da/cv-doc.h"

// Appends the inflation of the n bytes at in to out; window_bits as zlib's
// inflateInit2 takes it (-15 raw deflate, 15 a zlib stream, 31 gzip).
// Every piece is charged to doc's budget before it is kept, and the
// inflation stops at the stream's end, at damage, at the end of the input
// or when the budget is spent. true when something came out or the stream
// ended cleanly.
bool cv_inflate(const unsigned char* in, size_t n, int window_bits, std::string& out, CvDoc& doc);

#endif
