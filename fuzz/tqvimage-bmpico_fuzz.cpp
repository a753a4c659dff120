// Any bytes as a BMP file, an ICO file and a bare bitmap (the first byte
// chooses the bitmap's icon form). Checked: a reader either fails with a
// text or gives a raster whose pixels match its size within the pixel limit.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "imaging/img-decode.h"

namespace {

void check(int rc, const Raster& r, const std::string& err) {
  if (rc != 0) {
    if (err.empty()) abort();
    return;
  }
  if (!rasterSizeAllowed(r.width, r.height)) abort();
  if (r.rgb.size() != (size_t)r.width * (size_t)r.height * 3) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    Raster r;
    std::string err;
    check(decodeBmp(data, size, &r, &err), r, err);
  }
  {
    Raster r;
    std::string err;
    check(decodeIco(data, size, &r, &err), r, err);
  }
  if (size > 1) {
    Raster r;
    std::string err;
    check(decodeDib(data + 1, size - 1, 0, data[0] & 1, &r, &err), r, err);
  }
  return 0;
}
