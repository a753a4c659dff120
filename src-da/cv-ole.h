// CvOle: an OLE2 compound file held in memory (libgsf), for recognising
// the formats built on it and reading their streams.
//
// Streams are read whole, within the conversion's decompression budget;
// the bytes given to open() must outlive the object. Not copyable.
#ifndef SRC_DA_CV_OLE_H
#define SRC_DA_CV_OLE_H

#include <stddef.h>

#include <string>

#include "src-da/cv-doc.h"

class CvOle {
 public:
  CvOle() = default;
  ~CvOle();
  CvOle(const CvOle&) = delete;
  CvOle& operator=(const CvOle&) = delete;

  bool open(const unsigned char* data, size_t n);
  // Whether a stream or storage of that path ("BodyText/Section0") exists.
  bool has(const char* path) const;
  // Reads the stream at path: 0, CV_NO_FILE, CV_INPUT_TOO_LARGE.
  int read(const char* path, std::string& out, CvDoc* doc) const;
  // The opened compound file, a GsfInfile* (for gsf's property readers).
  void* infile() const { return infile_; }

 private:
  void* input_ = nullptr;
  void* infile_ = nullptr;
};

#endif
