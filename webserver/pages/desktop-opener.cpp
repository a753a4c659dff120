#include "webserver/pages/desktop-opener.h"

#include <errno.h>
#include <spawn.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

extern char** environ;

namespace {

class SpawnDesktopOpener : public DesktopOpener {
 public:
  int open(const std::vector<std::string>& args, std::string* message) override {
    const char* env = getenv("TQV_OPENER");
    std::string program = env && *env ? env : "xdg-open";
    std::vector<char*> argv;
    argv.push_back(program.data());
    std::vector<std::string> copies(args);
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int r = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ);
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
};

}  // namespace

DesktopOpener& spawnDesktopOpener() {
  static SpawnDesktopOpener opener;
  return opener;
}
