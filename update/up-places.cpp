/*
 * Works out the update's paths from the root and makes, empties, opens and syncs the folders and
 * files there. openUpdateFolder has to come before freshStaging, because mkdir makes one level
 * only and staging lies inside the update folder. The descriptor openFolderBelow returns belongs
 * to the caller, who must close it.
 */
#include "update/up-places.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t kPrivateFolder = 0700;
// The most descriptors nftw keeps open while it walks.
constexpr int kWalkDescriptors = 16;

int removeEntry(const char* path, const struct stat*, int kind, struct FTW*) {
  // FTW_PHYS reports a link as FTW_SL and never walks through it; the
  // folders come after what they hold (FTW_DEPTH).
  int r = kind == FTW_DP ? rmdir(path) : unlink(path);
  // An entry that is already gone counts as removed; a nonzero result ends the walk.
  return r == 0 || errno == ENOENT ? 0 : -1;
}

}  // namespace

UpdatePlaces updatePlacesOf(const std::string& root) {
  UpdatePlaces p;
  p.root = root;
  if (p.root.empty() || p.root.back() != '/') p.root += '/';
  p.folder = p.root + "update/";
  return p;
}

bool openUpdateFolder(const UpdatePlaces& places, std::string* why) {
  // The last slash is cut off because lstat on a path ending in one would follow a link to its
  // folder.
  std::string dir = places.folder.substr(0, places.folder.size() - 1);
  if (mkdir(dir.c_str(), kPrivateFolder) != 0 && errno != EEXIST) {
    *why = dir + " cannot be made: " + strerror(errno);
    return false;
  }
  struct stat st;
  // EEXIST above also lets a file, a link or an older folder through, so what is really there
  // decides. The mask 077 is group and others: 0700 passes, 0750 leaves 050 and is refused.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() ||
      (st.st_mode & 077) != 0) {
    *why = dir + " is not a private folder of this user (a real folder, mode 0700)";
    return false;
  }
  return true;
}

bool removeTree(const std::string& path) {
  struct stat st;
  // A path that was never there is a success, so a first run passes.
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
  return nftw(path.c_str(), removeEntry, kWalkDescriptors, FTW_PHYS | FTW_DEPTH) == 0 &&
         lstat(path.c_str(), &st) != 0;
}

bool freshStaging(const UpdatePlaces& places, std::string* why) {
  std::string staging = places.staging();
  if (!removeTree(staging)) {
    *why = staging + " cannot be emptied";
    return false;
  }
  if (mkdir(staging.c_str(), kPrivateFolder) != 0) {
    *why = staging + " cannot be made: " + strerror(errno);
    return false;
  }
  return true;
}

void splitUpdatePath(const std::string& path, std::string* folder, std::string* name) {
  size_t slash = path.rfind('/');
  *folder = slash == std::string::npos ? "" : path.substr(0, slash);
  *name = slash == std::string::npos ? path : path.substr(slash + 1);
}

int openFolderBelow(int dirfd, const std::string& rel, bool create, mode_t mode) {
  // A second descriptor for the start folder lets the loop close fd at every step while dirfd
  // stays open for the caller. An empty rel returns this one.
  int fd = openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t start = 0;
  while (fd >= 0 && start < rel.size()) {
    size_t slash = rel.find('/', start);
    std::string part = rel.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    start = slash == std::string::npos ? rel.size() : slash + 1;
    if (part.empty()) continue;
    int next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && create) {
      bool made = mkdirat(fd, part.c_str(), mode) == 0;
      // EEXIST means the folder appeared between the two calls; the open below still decides
      // whether it is a real one.
      if (!made && errno != EEXIST) {
        int e = errno;
        close(fd);
        errno = e;
        return -1;
      }
      next = openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      // The mode asked for, whatever the umask took from it.
      if (made && next >= 0) fchmod(next, mode);
    }
    // close may change errno, so the error of openat is carried past it. A failed open makes fd -1
    // and ends the loop.
    int e = errno;
    close(fd);
    errno = e;
    fd = next;
  }
  return fd;
}

bool syncPath(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = fsync(fd) == 0;
  close(fd);
  return ok;
}
