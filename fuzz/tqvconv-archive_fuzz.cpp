// Fuzz program of the converter library's archive reader.
#include "fuzz/tqvconv-fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tqvconv_fuzz(data, size, [](const unsigned char* d, size_t n, CvDoc& doc) { return cv_read_archive(n > 0 && d[0] == 'P' ? CV_FMT_ZIP : CV_FMT_TAR, d, n, doc); });
}
