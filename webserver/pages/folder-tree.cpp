#include "webserver/pages/folder-tree.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <vector>

#include "platform/text/markup-escape.h"
#include "webserver/pages/local-action-page.h"
#include "webserver/pages/page-env.h"
#include "webserver/pages/page-escape.h"

namespace {

const char* const kPseudoFileSystems[] = {
    "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs",
    "tracefs", "pstore", "bpf", "configfs", "fusectl", "mqueue", "hugetlbfs", "autofs",
    "binfmt_misc", "efivarfs", "selinuxfs", "rpc_pipefs", "nsfs", "fuse.gvfsd-fuse",
    "fuse.portal"};

// A field of mountinfo with its octal escapes (\040 for a blank) undone.
std::string unescapeMountField(const std::string& f) {
  std::string out;
  for (size_t i = 0; i < f.size(); i++) {
    if (f[i] == '\\' && i + 3 < f.size() && isdigit((unsigned char)f[i + 1])) {
      out += (char)strtol(f.substr(i + 1, 3).c_str(), nullptr, 8);
      i += 3;
    } else {
      out += f[i];
    }
  }
  return out;
}

struct MountFacts {
  std::string device;  // major:minor
  std::string type;
};

// Mount point -> device and type, from mountinfo's text.
std::unordered_map<std::string, MountFacts> readMounts(const std::string& text) {
  std::unordered_map<std::string, MountFacts> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::istringstream f(line);
    std::string id, parent, device, root, point, word;
    f >> id >> parent >> device >> root >> point;
    while (f >> word && word != "-") {
    }
    std::string type;
    f >> type;
    if (!point.empty()) out[unescapeMountField(point)] = {device, type};
  }
  return out;
}

bool removableDevice(const std::string& device) {
  char resolved[PATH_MAX];
  if (realpath(("/sys/dev/block/" + device).c_str(), resolved) == nullptr) return false;
  if (isUsbDevicePath(resolved)) return true;
  // A partition's flag is its disk's, one folder up.
  std::string dir = resolved;
  for (int up = 0; up < 2 && !dir.empty(); up++) {
    std::ifstream flag(dir + "/removable");
    char c = 0;
    if (flag >> c) return c == '1';
    dir = dir.substr(0, dir.rfind('/'));
  }
  return false;
}

bool leftOut(const std::unordered_map<std::string, MountFacts>& mounts, const std::string& path) {
  auto it = mounts.find(path);
  if (it == mounts.end()) return false;
  for (const char* t : kPseudoFileSystems)
    if (it->second.type == t) return true;
  return removableDevice(it->second.device);
}

// A name the browser hands back byte for byte: valid UTF-8 without control
// characters.
bool returnableName(const char* name) {
  const unsigned char* p = (const unsigned char*)name;
  while (*p) {
    if (*p < 0x20 || *p == 0x7f) return false;
    if (*p < 0x80) {
      p++;
      continue;
    }
    int n = (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
    if (n < 0 || (*p == 0xC0 || *p == 0xC1)) return false;
    for (int i = 1; i <= n; i++)
      if ((p[i] & 0xC0) != 0x80) return false;
    p += n + 1;
  }
  return true;
}

// Folders are read with getdents64 into a buffer the caller keeps, not
// through a DIR: no allocation a folder, and none of fdopendir's fstat and
// two fcntl calls, for each of the thousands of folders one level may hold.
constexpr size_t kEntryBufferSize = 32 * 1024;

// Calls f(name, type) for each entry until it returns false; false when the
// folder could not be read.
template <class F>
bool forEachEntry(int fd, std::vector<char>& buffer, F&& f) {
  for (;;) {
    ssize_t n = getdents64(fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n == 0;
    for (ssize_t at = 0; at < n;) {
      const auto* e = reinterpret_cast<const struct dirent64*>(buffer.data() + at);
      at += e->d_reclen;
      if (!f(e->d_name, e->d_type)) return true;
    }
  }
}

bool isDotOrDotDot(const char* name) { return strcmp(name, ".") == 0 || strcmp(name, "..") == 0; }

bool isRealFolder(int dirfd, const char* name, unsigned char type) {
  if (type == DT_DIR) return true;
  if (type != DT_UNKNOWN) return false;
  struct stat st;
  return fstatat(dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

int noSubfolderAt(int dirfd, const char* name, std::vector<char>& buffer) {
  int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 1;
  int none = 1;
  forEachEntry(fd, buffer, [&](const char* entry, unsigned char type) {
    if (isDotOrDotDot(entry) || !isRealFolder(fd, entry, type)) return true;
    none = 0;
    return false;
  });
  close(fd);
  return none;
}

class TreeBuilder {
 public:
  TreeBuilder(std::string& doc, int depth, int* found)
      : doc_(doc), depth_(depth), found_(found), entries_(kEntryBufferSize), childEntries_(kEntryBufferSize) {
    std::ifstream f("/proc/self/mountinfo");
    std::stringstream text;
    text << f.rdbuf();
    mounts_ = readMounts(text.str());
  }

  void item(bool child, const std::string& id, const std::string& text) {
    doc_ += "<item child=\"";
    doc_ += child ? "1" : "0";
    doc_ += "\" id=\"" + xmlText(id) + "\" text=\"" + xmlText(text) + "\"></item>";
    *found_ = 1;
  }

  // Whether a folder of the tree may be shown or walked through.
  bool shown(const std::string& full, const char* name) const {
    return name[0] != '.' && returnableName(name) && !leftOut(mounts_, full);
  }

  // The folders of `folder` (ending in "/") at `level`, or the way down
  // along `rest` towards the requested level.
  void level(const std::string& folder, const std::string& rest, int level) {
    if (!rest.empty()) {
      size_t slash = rest.find('/');
      std::string component = rest.substr(0, slash);
      std::string remaining = slash == std::string::npos ? "" : rest.substr(slash + 1);
      std::string next = folder + component;
      struct stat st;
      if (component.empty() || !shown(next, component.c_str()) ||
          lstat(next.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
      this->level(next + "/", remaining, level + 1);
      return;
    }
    if (level != depth_) return;
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // Listed in the order of their names' bytes, as a person looks for one.
    std::vector<std::pair<std::string, bool>> found;
    std::string full = folder;  // each entry's path, in one buffer
    forEachEntry(fd, entries_, [&](const char* name, unsigned char type) {
      if (!isRealFolder(fd, name, type) || isDotOrDotDot(name)) return true;
      full.resize(folder.size());
      full += name;
      if (shown(full, name)) found.emplace_back(name, noSubfolderAt(fd, name, childEntries_) == 0);
      return true;
    });
    close(fd);
    std::sort(found.begin(), found.end());
    for (const auto& [name, child] : found) item(child, folder + name + "/", name);
  }

 private:
  std::string& doc_;
  int depth_;
  int* found_;
  std::unordered_map<std::string, MountFacts> mounts_;
  // A level's entries, and those of the folder looked into for a subfolder.
  std::vector<char> entries_;
  std::vector<char> childEntries_;
};

constexpr char kTreeHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tree id=\"";

}  // namespace

std::string xmlText(const std::string& text) { return MarkupEscaped(text, MarkupPlace::kXmlTreeName); }

int hasNoSubfolder(const std::string& path) {
  std::vector<char> buffer(kEntryBufferSize);
  return noSubfolderAt(AT_FDCWD, path.c_str(), buffer);
}

bool isLeftOutMount(const std::string& mountinfo, const std::string& path) {
  return leftOut(readMounts(mountinfo), path);
}

bool folderTreeDocument(const std::string& path, const std::string& id, std::string* doc) {
  if (path.size() > PATH_MAX || id.size() > PATH_MAX) return false;
  std::string want = path;
  if (!want.empty() && want.back() != '/') want += '/';
  int depth = 0;
  for (char c : want) depth += c == '/';
  int found = 0;
  std::string items;
  TreeBuilder tree(items, depth, &found);
  if (want.empty()) tree.item(hasNoSubfolder("/") == 0, "/", "/");
  else if (want[0] == '/') tree.level("/", want.substr(1), 1);
  *doc = kTreeHead + xmlText(id) + "\">" + items + "</tree>";
  return true;
}

int LocalActionPage::buildFolderTree(const std::string& path, const std::string& id) {
  folderDepth = 0;
  itemFound = 0;
  std::string doc;
  if (!folderTreeDocument(path, id, &doc)) return LOCAL_ACTION_REFUSED;
  for (char c : path) folderDepth += c == '/';
  if (!path.empty() && path.back() != '/') folderDepth++;
  itemFound = doc.find("<item ") != std::string::npos;
  setPageText(percentEncode(doc));
  return 0;
}

int LocalActionPage::appendFolderLevel(const std::string& folder, const std::string& rest,
                                       std::string& doc, int level, const std::string& id) {
  (void)id;
  TreeBuilder tree(doc, folderDepth, &itemFound);
  tree.level(folder, rest, level);
  return 0;
}
