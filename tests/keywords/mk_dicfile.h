// Test helpers around dictionary files: read one, write a changed copy into
// a data folder of its own, and find its sections.
#ifndef TESTS_KEYWORDS_MK_DICFILE_H
#define TESTS_KEYWORDS_MK_DICFILE_H

#include <stdio.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "mk_fixture.h"
#include "sys/sy-bytes.h"
#include "tests/tqv-test-scratch.h"

namespace mkt {

inline std::vector<uint8_t> read_bytes(const std::string& path) {
  std::vector<uint8_t> out;
  FILE* f = fopen(path.c_str(), "rb");
  if (f == nullptr) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

// A fresh, empty data folder (a scratch folder, tests/tqv-test-scratch.h);
// its path ends in the separator, as the data paths the library is given
// do, and is empty when the folder could not be made (the test has failed).
class DataFolder {
 public:
  explicit DataFolder(const std::string& name) : scratch_(name) {}
  std::string path() const { return scratch_.path().empty() ? std::string() : scratch_.path() + "/"; }

 private:
  TqvScratchDir scratch_;
};

inline void write_bytes(const std::string& path, const std::vector<uint8_t>& b) {
  FILE* f = fopen(path.c_str(), "wb");
  fwrite(b.data(), 1, b.size(), f);
  fclose(f);
}

// Offset of section i (0-6) in the file.
inline size_t section_at(const std::vector<uint8_t>& b, int i) {
  size_t at = 28;
  for (int k = 0; k < i; k++) at += (int32_t)sy_get_le32(b.data() + 4 * k);
  return at;
}

inline int32_t section_size(const std::vector<uint8_t>& b, int i) { return (int32_t)sy_get_le32(b.data() + 4 * i); }

}  // namespace mkt

#endif
