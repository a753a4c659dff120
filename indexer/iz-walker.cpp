/*
 * Walks a folder tree depth first, handing out one path per call of Next. Three stacks, dirs_,
 * folders_ and devices_, describe the open folders from the start folder down to the current one;
 * enter pushes on all three and leave pops them together. Open must succeed before Next yields
 * anything, and it also reads the pseudo devices that enter checks against.
 */
#include "indexer/iz-walker.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

const char* const kPseudoTypes[] = {"proc",    "sysfs",     "devtmpfs",  "devpts", "cgroup",  "cgroup2",
                                    "securityfs", "debugfs", "tracefs", "pstore", "bpf",     "mqueue",
                                    "configfs", "fusectl",  "binfmt_misc", "autofs", "hugetlbfs", "efivarfs"};
const char* const kPseudoMounts[] = {"/proc", "/sys", "/dev", "/run"};

// Devices of the pseudo file systems, and of whatever is mounted on the
// system folders that hold only them.
std::vector<dev_t> pseudoDevices() {
  // Without the mount table the list is empty, and enter then refuses no folder for its device.
  std::vector<dev_t> out;
  FILE* f = fopen("/proc/self/mountinfo", "re");
  if (!f) return out;
  char line[4096];
  while (fgets(line, sizeof line, f)) {
    unsigned maj = 0, min = 0;
    char mountPoint[2048];
    if (sscanf(line, "%*s %*s %u:%u %*s %2047s", &maj, &min, mountPoint) != 3) continue;
    // The number of optional fields before " - " varies, so the type is looked up after this mark
    // and not by its position.
    const char* sep = strstr(line, " - ");
    if (!sep) continue;
    char type[256];
    if (sscanf(sep + 3, "%255s", type) != 1) continue;
    bool pseudo = false;
    for (const char* t : kPseudoTypes) pseudo = pseudo || strcmp(type, t) == 0;
    for (const char* m : kPseudoMounts) pseudo = pseudo || strcmp(mountPoint, m) == 0;
    if (pseudo) out.push_back(makedev(maj, min));
  }
  fclose(f);
  return out;
}

}  // namespace

std::string DirectoryWalker::normalise(const std::string& path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(i, end - i);
    // The first part is empty only when the path begins with '/'.
    if (i == 0 && part.empty()) {
      out = "/";
    } else if (part.empty() || part == ".") {
    } else if (part == "..") {
      if (out.size() > 1) {
        // The search starts before the closing slash: "/a/b/" has size 5, the slash found is at 2,
        // and "/a/" remains. At the root ".." changes nothing.
        size_t cut = out.rfind('/', out.size() - 2);
        out.erase(cut == std::string::npos ? 0 : cut + 1);
      }
    } else {
      out += part + "/";
    }
    i = end + 1;
  }
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

int DirectoryWalker::Open(const char* path, bool recursive, bool reportFolders) {
  Close();
  recursive_ = recursive;
  reportFolders_ = reportFolders;
  std::string p = path ? path : "";
  if (p.empty() || p[0] != '/') {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 1;
    p = std::string(cwd) + "/" + p;
  }
  pseudo_ = pseudoDevices();
  // The start folder may itself be a link, unlike the folders below it, which enter opens with
  // O_NOFOLLOW.
  int fd = open(normalise(p).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 1;
  DIR* d = fdopendir(fd);
  // After success the stream owns the descriptor and closedir closes it; until then it must be
  // closed by hand.
  if (!d) {
    close(fd);
    return 1;
  }
  struct stat st;
  fstat(fd, &st);
  dirs_.push_back(d);
  folders_.push_back(normalise(p));
  devices_.push_back(st.st_dev);
  return 0;
}

// 0 when the folder is now the current one; 1 when it cannot be entered.
int DirectoryWalker::enter(const std::string& name) {
  if (static_cast<int>(dirs_.size()) > kMaxDepth) return 1;
  // Opening relative to the parent's descriptor avoids resolving the whole path again, and
  // O_NOFOLLOW refuses a name that became a link after it was read.
  int fd = openat(dirfd(dirs_.back()), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 1;
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    return 1;
  }
  // Only a change of device is checked, so a walk started on a pseudo file system still goes down
  // within it.
  if (st.st_dev != devices_.back()) {
    for (dev_t p : pseudo_) {
      if (p == st.st_dev) {
        close(fd);
        return 1;
      }
    }
  }
  DIR* d = fdopendir(fd);
  if (!d) {
    close(fd);
    return 1;
  }
  dirs_.push_back(d);
  folders_.push_back(folders_.back() + name + "/");
  devices_.push_back(st.st_dev);
  return 0;
}

void DirectoryWalker::leave() {
  closedir(dirs_.back());
  dirs_.pop_back();
  folders_.pop_back();
  devices_.pop_back();
}

int DirectoryWalker::SkipPending() {
  pending_ = false;
  return 0;
}

int DirectoryWalker::Next(std::string& out) {
  if (dirs_.empty()) return 1;
  // The folder reported last is entered only now, which gives the caller the time between two
  // calls for SkipPending. A failure needs no report, since the folder was already handed out.
  if (pending_) {
    pending_ = false;
    enter(pendingName_);
  }
  for (;;) {
    struct dirent* e = readdir(dirs_.back());
    if (!e) {
      // The start folder stays open at the end, until Close or the next Open.
      if (dirs_.size() == 1) return 1;
      leave();
      continue;
    }
    if (e->d_name[0] == '.') continue;
    unsigned char type = e->d_type;
    // Some file systems do not fill in d_type, so the type is then read from the entry itself,
    // without following a link.
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dirfd(dirs_.back()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    std::string full = folders_.back() + e->d_name;
    if (type == DT_REG) {
      out = full;
      return 0;
    }
    if (type != DT_DIR) continue;  // links, FIFOs, sockets, devices
    if (recursive_ && reportFolders_) {
      pending_ = true;
      // Copied because the next readdir may overwrite the entry.
      pendingName_ = e->d_name;
      out = full;
      return 0;
    }
    if (recursive_) {
      // In this mode an entered folder is not reported, but one that cannot be entered is, in
      // place of its contents.
      if (enter(e->d_name) != 0) {
        out = full;
        return 0;
      }
      continue;
    }
    if (reportFolders_) {
      out = full;
      return 0;
    }
  }
}

void DirectoryWalker::Close() {
  while (!dirs_.empty()) leave();
  pending_ = false;
}
