// Plain text: its byte-order mark, else UTF-8 when valid, else code page
// 949. A text has no properties; its summary is the format line alone.
#include "src-da/cv-charset.h"
#include "src-da/cv-error.h"
#include "src-da/cv-read.h"

int cv_read_plain(const unsigned char* d, size_t n, CvDoc& doc) {
  if (doc.want != CV_WANT_TEXT) return CV_OK;
  std::string text;
  cv_decode_guess(reinterpret_cast<const char*>(d), n, text);
  doc.add(text);
  doc.line();
  return CV_OK;
}
