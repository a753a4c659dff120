// stopall: stops every program of the product before an installation, an
// upgrade (no argument) or a removal (any argument), as the installer and
// tools/run.sh run it (setup/stop-all.h).
//
// The stop is the product's own routine (hosts/product-stop.h): the quit to
// TQV, the waits, IPC_EXIT to TQV-S and TQV-I, then signals to verified
// pids only. At a removal the product's marked line also leaves the user.js
// of each of the user's Firefox profiles. Exit status 0 when no program of
// the product is left running, else 1 with a line for each.
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "hosts/host-programs.h"
#include "hosts/host-reg.h"
#include "platform/config/registry-config.h"
#include "hosts/tqv-launcher.h"
#include "setup/stop-all.h"

namespace {

std::string homeFolder() {
  const char* home = getenv("HOME");
  if (home != nullptr && *home != '\0') return home;
  struct passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

}  // namespace

int main(int argc, char**) {
  applyClockSpeedFromEnvironment();
  useOwnInstallation();
  std::string appPath;
  if (!readText(kTqvKey, kRegAppPath, 1023, &appPath) || appPath.empty()) {
    fprintf(stderr, "stopall: the installation's app_path cannot be read\n");
    return 1;
  }
  return runStopAll(appPath, argc > 1, homeFolder(), defaultProductStopSeams(),
                    [](const std::string& line) { fprintf(stderr, "%s\n", line.c_str()); });
}
