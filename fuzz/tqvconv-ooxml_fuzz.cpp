// Fuzz program of the converter library's ooxml reader.
#include "fuzz/tqvconv-fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return tqvconv_fuzz(data, size, [](const unsigned char* d, size_t n, CvDoc& doc) { return cv_read_ooxml(cv_detect(d, n) == CV_FMT_XLSX ? CV_FMT_XLSX : cv_detect(d, n) == CV_FMT_PPTX ? CV_FMT_PPTX : CV_FMT_DOCX, d, n, doc); });
}
