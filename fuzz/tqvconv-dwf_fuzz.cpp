// Fuzz program of the converter library's DWF and DWFx readers.
#include <string.h>

#include "fuzz/tqvconv-fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tqvconv_fuzz(data, size, [](const unsigned char* d, size_t n, CvDoc& doc) {
    return n >= 4 && memcmp(d, "(DWF", 4) == 0 ? cv_read_dwf(d, n, doc) : cv_read_dwfx(d, n, doc);
  });
}
