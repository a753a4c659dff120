// The media program's answer (see indexer/media/mf-answer.h).
#include "indexer/media/mf-answer.h"

#include <openssl/evp.h>
#include <stdlib.h>

#include "websupport/ws-korean.h"

namespace {

const char kSeparator[] = "|#||#|";

}  // namespace

void MediaAnswer::text(const std::string& utf8) {
  // The converter reads up to a NUL; the text is cut long before the
  // field's room, which the converter cuts exactly.
  std::string in = utf8.substr(0, 4 * MF_FIELD_MAX);
  for (char& c : in)
    if (c == '\0') c = ' ';
  char* korean = DecodeUTF82Korean(in.c_str(), MF_FIELD_MAX + 1);
  if (korean == nullptr) {
    missing();
    return;
  }
  // The marks are replaced after the conversion: an over-long UTF-8 form
  // of '<' or '|' comes out of it as the plain character. A byte pair of
  // code page 949 is kept whole (its second byte may be '|', but the
  // separator needs a '#' just before a plain '|', and '#' never leads).
  std::string clean;
  for (size_t i = 0; korean[i] != '\0'; i++) {
    unsigned char c = static_cast<unsigned char>(korean[i]);
    if (c >= 0x81 && korean[i + 1] != '\0') {
      clean += korean[i];
      clean += korean[++i];
      continue;
    }
    if (c < 0x20 || c == 0x7F) c = ' ';
    if (c == '|') c = '/';
    if (c == '<') c = '(';
    clean += static_cast<char>(c);
  }
  free(korean);
  // Blanks at the ends carry nothing.
  size_t b = clean.find_first_not_of(' '), e = clean.find_last_not_of(' ');
  if (b == std::string::npos) {
    missing();
    return;
  }
  body_ += kSeparator;
  body_ += clean.substr(b, e - b + 1);
}

void MediaAnswer::number(int64_t value) {
  if (value < 0) {
    missing();
    return;
  }
  body_ += kSeparator;
  body_ += std::to_string(static_cast<long long>(value));
}

void MediaAnswer::missing() {
  body_ += kSeparator;
  body_ += '\t';
}

std::string MediaAnswer::answer() const { return "<BODY>" + body_ + "<EOF>"; }

std::string thumbnailAnswer(const std::string& picture) {
  std::string b64(4 * ((picture.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()),
                          reinterpret_cast<const unsigned char*>(picture.data()), static_cast<int>(picture.size()));
  b64.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return "<BODY>==ENCODED BY BASE64==" + b64 + "<EOF>";
}
