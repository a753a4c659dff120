#include "setup/engine-files.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace {

// Created anew (an old file is emptied); a link in its place is refused.
int writeWhole(std::string* err, const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    *err = "cannot create " + path + ": " + strerror(errno);
    return -1;
  }
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *err = "cannot write " + path + ": " + strerror(errno);
      close(fd);
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    *err = "cannot write " + path + ": " + strerror(errno);
    return -1;
  }
  return 0;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

bool engineFolderAllowed(const std::string& folder) {
  return folder.find_first_of("\"\r\n") == std::string::npos;
}

int writeEngineFiles(std::string* err, const std::string& base, const std::string& volPath) {
  for (const std::string* f : {&base, &volPath})
    if (!engineFolderAllowed(*f)) {
      *err = "the folder holds a double quote or a line break: " + *f;
      return -1;
    }
  std::string bin = base + "bin/";
  std::string sys = "data_location=" + quoted(base + "data") + "\n";
  for (const char* v : {"file", "mail", "hist"}) sys += std::string("volume=") + v + ", " + quoted(bin + v + ".rc") + "\n";
  sys += "CREATE_MANAGING_THREADS=NO\n";
  if (writeWhole(err, bin + "sys.rc", sys) != 0) return -1;
  static const char* const kVolumes[][2] = {{"file", "volumef"}, {"mail", "volumem"}, {"hist", "volumeh"}};
  for (const auto& v : kVolumes) {
    std::string device = quoted(volPath + v[1]);
    std::string text = "volume_device=" + device + "\nlog_device=" + device + "\ntemp_device=" + device + "\n";
    if (writeWhole(err, bin + v[0] + ".rc", text) != 0) return -1;
  }
  return 0;
}
