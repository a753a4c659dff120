// Fuzz program of the converter library's CHM reader. chmlib opens by
// path only: each input is a memory file, opened again through /proc as
// the worker's input is.
#include <sys/mman.h>
#include <unistd.h>

#include "fuzz/tqvconv-fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fd = memfd_create("chm", MFD_CLOEXEC);
  if (fd < 0) return 0;
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    std::string path = "/proc/self/fd/" + std::to_string(fd);
    tqvconv_fuzz(data, size, [&](const unsigned char* d, size_t n, CvDoc& doc) {
      doc.path = path.c_str();
      return cv_read_chm(d, n, doc);
    });
  }
  close(fd);
  return 0;
}
