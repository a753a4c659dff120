// The private places of the agent exchange (see gw-private.h).
#include "client/gateways/gw-private.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "client/api/vrxc-errors.h"
#include "client/gateways/gw-support.h"
#include "sys/sy-file.h"
#include "sys/sy-msg.h"
#include "sys/sy-runtime.h"

namespace {

// Works out where the agent exchange keeps its files and sockets, and writes the request files.
// Every path starts from gw_runtime_folder: gw_agent_folder makes and checks the folder below it,
// gw_make_request_file writes into that folder, and gw_agent_socket_path names a socket beside it.
// Each function reports failure through err and its return value, and a caller uses the out string
// only after 0.
constexpr int kNameDraws = 64;

std::string shown(const std::string& path) {
  char out[GW_SHOWN_NAME + 1];
  sy_shorten_name(out, sizeof out, path.c_str());
  return out;
}

bool write_all(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    // A short write goes on from done and an interrupted one is repeated. A result of 0 counts as
    // failure, so the loop cannot spin without progress.
    ssize_t k = write(fd, text.data() + done, text.size() - done);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    done += (size_t)k;
  }
  return true;
}

}  // namespace

int gw_runtime_folder(char* err, std::string* out) {
  char msg[SY_MSG_SIZE] = "";
  char dir[PATH_MAX];
  if (sy_runtime_dir(msg, dir, sizeof dir) < 0) {
    vrxc_copy_message(err, msg);
    return -1;
  }
  *out = dir;
  return 0;
}

int gw_agent_folder(char* err, std::string* out) {
  std::string runtime;
  if (gw_runtime_folder(err, &runtime) < 0) return -1;
  std::string dir = runtime + "/dbwc";
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return vrxc_set_message(err, "cannot create folder '%s'.", shown(dir).c_str());
  struct stat st;
  // This runs for a folder just made and for one that was already there, since EEXIST tells
  // nothing about kind, owner or mode. lstat does not follow a link, so a link under this name
  // fails S_ISDIR; mode 0750 fails because 0750 & 077 is 050.
  if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return vrxc_set_message(err, "folder '%s' is not private to this user.", shown(dir).c_str());
  *out = dir;
  return 0;
}

int gw_agent_socket_path(char* err, int port, std::string* out) {
  std::string runtime;
  if (gw_runtime_folder(err, &runtime) < 0) return -1;
  std::string path = runtime + "/dbwc-" + std::to_string(port) + ".sock";
  // A path as long as sun_path is refused too, which keeps one byte for the ending 0.
  if (path.size() >= sizeof(((struct sockaddr_un*)nullptr)->sun_path))
    return vrxc_set_message(err, "socket path '%s' too long.", shown(path).c_str());
  *out = path;
  return 0;
}

int gw_make_request_file(char* err, const std::vector<std::string>& lines, char* name, std::string* path) {
  std::string text;
  for (const std::string& l : lines) {
    if (l.find('\n') != std::string::npos) return vrxc_set_message(err, "gateway value holds a line end.");
    text += l;
    text += '\n';
  }
  std::string dir;
  if (gw_agent_folder(err, &dir) < 0) return -1;
  for (int draw = 0; draw < kNameDraws; draw++) {
    uint32_t r = 0;
    if (getrandom(&r, sizeof r, 0) != (ssize_t)sizeof r) break;
    snprintf(name, GW_REQUEST_NAME_DIGITS + 1, "%08X", (unsigned)r);
    *path = dir + "/" + name;
    int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Only a taken name leads to another draw; any other error would meet the next name as well.
      if (errno == EEXIST) continue;
      break;
    }
    bool ok = write_all(fd, text);
    // close stands first so that it runs even after a failed write, and its own error also makes
    // the file count as unwritten.
    ok = close(fd) == 0 && ok;
    if (ok) return 0;
    unlink(path->c_str());
    break;
  }
  // The name is kept for the message before *path is cleared. It is empty when the first draw got
  // no random bytes, and then the folder is shown.
  std::string failed = *path;
  path->clear();
  return vrxc_set_message(err, "cannot open file '%s'.", shown(failed.empty() ? dir + "/" : failed).c_str());
}
