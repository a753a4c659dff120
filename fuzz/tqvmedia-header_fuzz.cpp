// Any bytes as the head of a picture file for the media program: the
// header readers and EXIF, then the bytes as a tag text of the answer.
// Checked: a size read is within its bound; an answer is one whole answer
// whose fields are never empty and hold no marker of the answer's form;
// a tag text is one field that cannot pass for a missing value.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>

#include "indexer/media/mf-answer.h"
#include "indexer/media/mf-header.h"
#include "indexer/media/mf-image.h"

namespace {

const std::string kSep = "|#||#|";

// The fields between "<BODY>" and "<EOF>"; aborts on a malformed answer.
size_t checkAnswer(const std::string& a) {
  if (a.compare(0, 6, "<BODY>") != 0 || a.size() < 11 || a.compare(a.size() - 5, 5, "<EOF>") != 0) abort();
  std::string body = a.substr(6, a.size() - 11);
  if (body.find("<EOF>") != std::string::npos || body.compare(0, kSep.size(), kSep) != 0) abort();
  size_t fields = 0;
  for (size_t at = 0; at < body.size();) {
    size_t next = body.find(kSep, at + kSep.size());
    std::string field = body.substr(at + kSep.size(), next == std::string::npos ? std::string::npos
                                                                                 : next - at - kSep.size());
    if (field.empty() || field.size() > MF_FIELD_MAX) abort();
    if (field[0] == '\t' && field.size() != 1) abort();
    fields++;
    at = next == std::string::npos ? body.size() : next;
  }
  return fields;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ImageHeader h;
  if (readImageHeader(data, size, &h) == 0) {
    if (h.width < 1 || h.height < 1 || h.width > MF_IMAGE_SIDE_MAX || h.height > MF_IMAGE_SIDE_MAX) abort();
  }
  std::string a = imageAnswer(data, size, static_cast<int64_t>(size));
  if (!a.empty() && checkAnswer(a) != MF_IMAGE_ANSWER_FIELDS) abort();
  MediaAnswer tag;
  tag.text(std::string(reinterpret_cast<const char*>(data), size));
  std::string t = tag.answer();
  if (checkAnswer(t) != 1) abort();
  return 0;
}
