// Installation root, logs, and the private exchange folder.
#include "modules/gateway-common/gw-places.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sys/sy-msg.h"
#include "sys/sy-runtime.h"

namespace {

// Works out where a gateway program's files live and opens them under ownership checks. The
// installation root leads to the temp folder for logs, while the runtime folder leads to the agent
// sockets and to the dbwc folder, which is checked again each time its path is asked for.
// Functions report failure through err, and a caller may use the output path only after success.
constexpr mode_t kPrivateDir = 0700;

bool private_dir(const std::string& dir, std::string* err) {
  // An existing entry is no failure here; the check below decides whether it will do.
  if (mkdir(dir.c_str(), kPrivateDir) != 0 && errno != EEXIST) {
    *err = "cannot make '" + dir + "': " + strerror(errno) + ".";
    return false;
  }
  struct stat st;
  // lstat looks at the entry itself, so a symbolic link fails the folder test even when it points
  // to a good folder. The mask 077 refuses any group or other bit: 0700 passes, 0750 does not.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    *err = "'" + dir + "' is not a private folder of this user.";
    return false;
  }
  return true;
}

bool runtime_dir(std::string* dir, std::string* err) {
  char msg[SY_MSG_SIZE] = "", out[PATH_MAX] = "";
  if (sy_runtime_dir(msg, out, sizeof out) != 0) {
    *err = msg;
    return false;
  }
  *dir = out;
  return true;
}

}  // namespace

bool gw_install_root(std::string* root, std::string* err) {
  const char* env = getenv("TQV_ROOT");
  // Only an absolute value is taken; a relative or empty one falls through to the program's own
  // path.
  if (env != nullptr && env[0] == '/') {
    *root = env;
    return true;
  }
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) {
    *err = "cannot find this program's folder.";
    return false;
  }
  std::string p(exe, static_cast<size_t>(n));
  // The first round drops the file name, the second the folder holding it: "/opt/x/data/p.mod"
  // becomes "/opt/x/data", then "/opt/x". A path that runs out of folders stays "/".
  for (int up = 0; up < 2; up++) {
    size_t slash = p.rfind('/');
    p = slash == std::string::npos || slash == 0 ? "/" : p.substr(0, slash);
  }
  *root = p;
  return true;
}

bool gw_log_path(const std::string& name, std::string* path, std::string* err) {
  if (name.empty()) {
    *err = "no log name.";
    return false;
  }
  if (name[0] == '/') {
    *path = name;
    return true;
  }
  // The four tests cover ".." as the whole name, at the start, in the middle and at the end. Dots
  // within a longer part, as in "a..b", pass.
  if (name == ".." || name.rfind("../", 0) == 0 || name.find("/../") != std::string::npos ||
      (name.size() >= 3 && name.compare(name.size() - 3, 3, "/..") == 0)) {
    *err = "log name '" + name.substr(0, 64) + "' leaves the temp folder.";
    return false;
  }
  std::string root;
  if (!gw_install_root(&root, err)) return false;
  const std::string temp = root + "/temp";
  // Only temp itself is made; a name such as "sub/x.log" needs its folder to be there already.
  if (mkdir(temp.c_str(), kPrivateDir) != 0 && errno != EEXIST) {
    *err = "cannot make '" + temp + "': " + strerror(errno) + ".";
    return false;
  }
  *path = temp + "/" + name;
  return true;
}

bool gw_dbwc_dir(std::string* dir, std::string* err) {
  std::string runtime;
  if (!runtime_dir(&runtime, err)) return false;
  *dir = runtime + "/dbwc";
  return private_dir(*dir, err);
}

bool gw_agent_socket_path(int port, std::string* path, std::string* err) {
  std::string runtime;
  if (!runtime_dir(&runtime, err)) return false;
  *path = runtime + "/dbwc-" + std::to_string(port) + ".sock";
  return true;
}

bool gw_private_file(const std::string& prefix, std::string* path, int* fd, std::string* err) {
  std::string dir;
  if (!gw_dbwc_dir(&dir, err)) return false;
  std::string tmpl = dir + "/" + prefix + "XXXXXX";
  // mkostemp replaces the six X in place, so tmpl holds the real path only after the call.
  int f = mkostemp(tmpl.data(), O_CLOEXEC);
  if (f < 0) {
    *err = "cannot make a private file in '" + dir + "': " + strerror(errno) + ".";
    return false;
  }
  *path = tmpl;
  *fd = f;
  return true;
}

int gw_open_own_file(const std::string& path, int flags, const std::string& what, std::string* err, struct stat* st) {
  int fd = open(path.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    *err = "cannot open " + what + ": " + strerror(errno) + ".";
    return -1;
  }
  struct stat own;
  if (st == nullptr) st = &own;
  // The checks run on the open descriptor, not on the path, so they describe the very file the
  // caller will use even if the name is changed meanwhile.
  if (fstat(fd, st) != 0 || !S_ISREG(st->st_mode) || st->st_uid != geteuid()) {
    close(fd);
    *err = what + " is not a regular file of this user.";
    return -1;
  }
  return fd;
}
