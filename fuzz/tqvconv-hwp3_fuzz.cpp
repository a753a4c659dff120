// Fuzz program of the converter library's HWP 3 reader.
#include "fuzz/tqvconv-fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tqvconv_fuzz(data, size, [](const unsigned char* d, size_t n, CvDoc& doc) { return cv_read_hwp3(d, n, doc); });
}
