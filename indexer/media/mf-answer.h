// The answer of the media program TQV-MF on its standard output:
// "<BODY>", then each field introduced by "|#||#|", then "<EOF>".
//
// Invariants:
// - A field is never empty: a missing value is a tab, so that the fields
//   after it keep their places when the reader drops empty pieces.
// - A text taken from the file (tags, EXIF) is outside input: it is
//   turned from UTF-8 into code page 949 (characters without a form there
//   are dropped) and cut at MF_FIELD_MAX bytes between characters; then
//   control characters become blanks, '|' becomes '/' and '<' becomes '(',
//   so no tag can end the answer, start a field or pass for a missing
//   value.
#ifndef INDEXER_MEDIA_MF_ANSWER_H
#define INDEXER_MEDIA_MF_ANSWER_H

#include <stdint.h>

#include <string>

#define MF_FIELD_MAX 255

class MediaAnswer {
 public:
  // A UTF-8 text from the file; empty: missing.
  void text(const std::string& utf8);
  // A number; a negative one is missing.
  void number(int64_t value);
  void missing();
  // The whole answer, markers included.
  std::string answer() const;

 private:
  std::string body_;
};

// The answer of the thumbnail request: the marker, the base64 text of the
// picture, "<EOF>".
std::string thumbnailAnswer(const std::string& picture);

#endif
