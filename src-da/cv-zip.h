// CvZip: a zip package held in memory (libzip), for the formats built of
// XML members (OOXML, ODF, HWPX, DWFx) and for recognising them.
//
// A member is inflated only after its stored size has been checked against
// the conversion's decompression budget (CvDoc::take_inflated), and never
// past that size, so a member that claims little and inflates to much is
// cut where its claim ends. The package does not own the bytes; they must
// outlive it. Not copyable.
#ifndef SRC_DA_CV_ZIP_H
#define SRC_DA_CV_ZIP_H

#include <stddef.h>

#include <string>
#include <vector>

#include "src-da/cv-doc.h"

struct zip;

class CvZip {
 public:
  CvZip() = default;
  ~CvZip();
  CvZip(const CvZip&) = delete;
  CvZip& operator=(const CvZip&) = delete;

  // false when the bytes are not a zip package libzip can open.
  bool open(const unsigned char* data, size_t n);
  // The member names in directory order.
  const std::vector<std::string>& names() const { return names_; }
  bool has(const char* name) const;
  // Whether member name is encrypted.
  bool encrypted(const char* name) const;
  // Reads member name into out: 0, CV_NO_FILE when absent, CV_PASSWORD when
  // encrypted, CV_INPUT_TOO_LARGE when its size passes the budget or
  // max_bytes, CV_BAD_FORMAT when it cannot be inflated.
  int read(const char* name, std::string& out, CvDoc& doc, size_t max_bytes = 64 * 1024 * 1024) const;

 private:
  zip* archive_ = nullptr;
  std::vector<std::string> names_;
};

#endif
