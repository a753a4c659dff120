/*
 * Writes the text to a temporary file beside the target and renames it into place; a failed write,
 * sync, close or rename leads to one shared cleanup.
 */
#include "platform/fs/fs-replace.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <vector>

bool fsWriteAll(int fd, std::string_view text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int fsReplaceFile(std::string* err, const std::string& path, std::string_view text, bool sync) {
  std::string pattern = path + ".tmpXXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    *err = "cannot write '" + path + "' (" + strerror(errno) + ")";
    return -1;
  }
  bool ok = fsWriteAll(fd, text) && (!sync || fsync(fd) == 0);
  // Saved here because the close below may overwrite errno before the message is built.
  int e = errno;
  // close stands first so that the descriptor is released even after a failed write.
  ok = close(fd) == 0 && ok;
  if (ok && rename(name.data(), path.c_str()) != 0) {
    ok = false;
    e = errno;
  }
  if (!ok) {
    unlink(name.data());
    *err = "cannot write '" + path + "' (" + strerror(e) + ")";
    return -1;
  }
  return 0;
}
