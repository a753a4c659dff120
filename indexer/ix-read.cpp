/*
 * Reads the head of a regular file into a string and reports file sizes, keeping no state between
 * calls. The read opens first and then judges the descriptor, so the test and the bytes concern
 * the same file. The size query looks at the path alone, so its answer may be outdated by a later
 * read.
 */
#include "indexer/ix-read.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "indexer/hwzi.h"

namespace {

void systemError(char* errbuf, int error) { snprintf(errbuf, HWZI_ERRBUF_SIZE, "%s", strerror(error)); }

}  // namespace

int readRegularFileHead(char* errbuf, const char* path, int64_t maxBytes, std::string& out) {
  out.clear();
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    systemError(errbuf, errno);
    return 1;
  }
  struct stat st;
  int error = fstat(fd, &st) != 0 ? errno : (S_ISREG(st.st_mode) ? 0 : EINVAL);
  if (error != 0) {
    close(fd);
    systemError(errbuf, error);
    return 1;
  }
  int64_t want = st.st_size < maxBytes ? static_cast<int64_t>(st.st_size) : maxBytes;
  out.resize(static_cast<size_t>(want));
  size_t got = 0;
  while (static_cast<int64_t>(got) < want) {
    ssize_t n = read(fd, &out[got], static_cast<size_t>(want) - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved before close, which may itself change errno.
      int error = errno;
      close(fd);
      out.clear();
      systemError(errbuf, error);
      return 1;
    }
    if (n == 0) break;  // the file shrank while it was read
    got += static_cast<size_t>(n);
  }
  // Drops the zero bytes that resize added beyond what was really read.
  out.resize(got);
  close(fd);
  return 0;
}

int64_t getFileSize(const char* path) {
  struct stat st;
  if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}
