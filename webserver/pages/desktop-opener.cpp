#include "webserver/pages/desktop-opener.h"

#include <errno.h>
#include <stdlib.h>
#include <ctype.h>
#include <string.h>
#include <sys/wait.h>

#include "sys/sy-spawn.h"

namespace {

// Starts the program with the arguments and waits for it: 0 when it ran
// and exited 0.
int spawnAndWait(const std::string& program, const std::vector<std::string>& args,
                 std::string* message) {
  // The argument array needs writable char pointers, so these copies own the bytes and must not
  // change or go away before the spawn call returns.
  std::vector<std::string> copies(args);
  std::string name = program;
  std::vector<char*> argv;
  argv.push_back(name.data());
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  // Looked up on PATH, with our descriptors, signal mask and environment,
  // as the opener programs have always been started.
  const T_SPAWN_PLAN plan = {nullptr, 0, SY_SPAWN_KEEP_ALL, nullptr, true, false, nullptr};
  pid_t pid = 0;
  int r = sy_spawn(&pid, program.c_str(), argv.data(), nullptr, &plan);
  if (r != 0) {
    if (message) *message = "cannot start " + program + ": " + strerror(r);
    return -1;
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (message) *message = program + " failed";
    return -1;
  }
  return 0;
}

std::string programOr(const char* variable, const char* fallback) {
  const char* env = getenv(variable);
  // A variable that is set but empty counts as unset.
  return env && *env ? env : fallback;
}

class SpawnDesktopOpener : public DesktopOpener {
 public:
  int open(const std::vector<std::string>& args, std::string* message) override {
    return spawnAndWait(programOr("TQV_OPENER", "xdg-open"), args, message);
  }
};

}  // namespace

std::string fileUri(const std::string& path) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    if (isalnum(c) || strchr("-._~/", c) != nullptr) {
      out += (char)c;
    } else {
      // A blank, byte 0x20, becomes "%20". The unsigned loop variable keeps both digit indexes
      // within 0 to 15 for bytes above 0x7F.
      out += '%';
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

int DesktopOpener::showItem(const std::string& path, std::string* message) {
  std::vector<std::string> args = {"call", "--session", "--timeout", "5",
                                   "--dest", "org.freedesktop.FileManager1",
                                   "--object-path", "/org/freedesktop/FileManager1",
                                   "--method", "org.freedesktop.FileManager1.ShowItems",
                                   "['" + fileUri(path) + "']", ""};
  // No message is taken from this first try, because the fallback below may still succeed.
  if (spawnAndWait(programOr("TQV_FILE_MANAGER", "gdbus"), args, nullptr) == 0) return 0;
  size_t slash = path.rfind('/');
  // "/a.txt" has its only slash at 0, where substr would give an empty folder, so "/" is named
  // instead.
  return open({slash == 0 ? std::string("/") : path.substr(0, slash)}, message);
}

DesktopOpener& spawnDesktopOpener() {
  static SpawnDesktopOpener opener;
  return opener;
}
