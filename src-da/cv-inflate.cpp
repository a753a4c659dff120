/*
 * Runs zlib over a buffer in memory through a 64 KiB stack window, so the inflated size need not
 * be known beforehand.
 */
#include "src-da/cv-inflate.h"

#include <string.h>
#include <zlib.h>

bool cv_inflate(const unsigned char* in, size_t n, int window_bits, std::string& out, CvDoc& doc) {
  z_stream z;
  memset(&z, 0, sizeof z);
  if (inflateInit2(&z, window_bits) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(in);
  // avail_in is a uInt, narrower than size_t on 64-bit builds; input past 0x7FFFFFFF bytes is not
  // handed to zlib.
  z.avail_in = n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<uInt>(n);
  size_t before = out.size();
  char buf[65536];
  int r = Z_OK;
  while (r == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    r = inflate(&z, Z_NO_FLUSH);
    size_t got = sizeof buf - z.avail_out;
    if (got > 0 && !doc.take_inflated(static_cast<int64_t>(got))) break;
    out.append(buf, got);
    // No progress is possible: the input is spent (a cut stream).
    if (r == Z_BUF_ERROR) break;
  }
  inflateEnd(&z);
  // Measured against the length on entry, since out may already hold data.
  return out.size() > before || r == Z_STREAM_END;
}
