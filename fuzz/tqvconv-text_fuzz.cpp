// Fuzz program of the text detector: recognition of bytes as text (UTF-8,
// code page 949, UTF-16 with its byte-order mark) and the plain reader on
// what it calls text. What the reader gathers must be UTF-8, and a UTF-16
// text with at least one whole character after its mark must give text.
#include <stdlib.h>

#include "fuzz/tqvconv-fuzz.h"
#include "src-da/cv-format.h"

namespace {

bool utf16_mark(const uint8_t* d, size_t n) {
  return n >= 2 && ((d[0] == 0xFF && d[1] == 0xFE) || (d[0] == 0xFE && d[1] == 0xFF));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (cv_detect(data, size) != CV_FMT_TEXT) return 0;
  CvDoc doc;
  doc.text_max = 1 << 20;
  cv_read_plain(data, size, doc);
  if (!cv_valid_utf8(reinterpret_cast<const unsigned char*>(doc.text.data()), doc.text.size())) abort();
  if (utf16_mark(data, size) && size >= 4) {
    unsigned first = data[0] == 0xFF ? data[2] | (data[3] << 8) : (data[2] << 8) | data[3];
    bool surrogate = first >= 0xD800 && first <= 0xDFFF;
    if (!surrogate && doc.text.empty()) abort();
  }
  std::string out;
  cv_write_cp949(doc.text.data(), doc.text.size(), out, 1 << 20);
  return 0;
}
