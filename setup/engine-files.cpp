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

// Every table the indexing engine opens takes an engine session, a volume
// handle and a table handle of its own. Its socket server runs up to 32
// requests at once, each on a handle that may open all nine tables (a
// search of every category opens six), beside the indexing threads' own;
// the engine's defaults (16 sessions, 32 volume handles, 64 table handles)
// are for a program with a few tables, and past them a search fails with
// "cannot create a session handle." after a wait of a fifth of a second.
constexpr int kEngineHandles = 512;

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
  for (const char* key : {"MAX_NO_OF_CONNECTIONS", "MAX_NO_OF_VOLUME_HANDLES", "MAX_NO_OF_TABLE_HANDLES"})
    sys += std::string(key) + "=" + std::to_string(kEngineHandles) + "\n";
  if (writeWhole(err, bin + "sys.rc", sys) != 0) return -1;
  static const char* const kVolumes[][2] = {{"file", "volumef"}, {"mail", "volumem"}, {"hist", "volumeh"}};
  for (const auto& v : kVolumes) {
    std::string device = quoted(volPath + v[1]);
    std::string text = "volume_device=" + device + "\nlog_device=" + device + "\ntemp_device=" + device + "\n";
    if (writeWhole(err, bin + v[0] + ".rc", text) != 0) return -1;
  }
  return 0;
}
