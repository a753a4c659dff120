// setupwait: first-run configuration of an installation. On a desktop it
// shows its waiting dialog and its messages as boxes (setup/gtk/); else
// its messages go to standard error in the terminal's code set. The exit
// status is 0 when the installation is complete, 1 otherwise, so an
// install script stops on failure.
#include <locale.h>
#include <stdio.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "indexer/hwzi.h"
#include "setup/setup-folders.h"
#include "setup/setup-pass.h"
#include "setup/term-text.h"
#ifdef TQV_HAVE_GTK
#include <gtk/gtk.h>

#include "setup/gtk/wait-dialog.h"
#endif

namespace {

const char kCaption[] = "조렌 데스크톱 검색";

std::string homeFolder() {
  const char* home = getenv("HOME");
  if (home != nullptr && *home) return home;
  struct passwd* pw = getpwuid(getuid());
  return pw != nullptr && pw->pw_dir ? pw->pw_dir : "/";
}

std::string readAll(const char* path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool haveDisplay() {
  const char* x = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x) || (wayland != nullptr && *wayland);
}

}  // namespace

int main() {
  setlocale(LC_ALL, "");
  SetupEnv env;
  env.root = setupInstallRoot();
  env.home = homeFolder();
  env.templates = xdgTemplatesFolder(env.home);
  env.mounts = parseMountInfo(readAll("/proc/self/mountinfo"));
  env.removable = [](const std::string& source) { return isRemovableDevice("/sys", source); };
  env.createVolume = [](std::string* err) {
    char buf[HWZI_ERRBUF_SIZE] = "";
    int rc = HWZI_CreateVolume(buf);
    *err = buf;
    if (rc != 0) tellOnTerminal(kCaption, std::string("HWZI_CreateVolume: ") + buf);
    return rc;
  };
  env.tell = [](const std::string& text) { tellOnTerminal(kCaption, text); };
  env.ask = [](const std::string& text) { return askOnTerminal(kCaption, text); };
  env.log = [](const std::string& line) { fprintf(stderr, "setupwait: %s\n", line.c_str()); };
#ifdef TQV_HAVE_GTK
  // On a desktop the waiting dialog shows, and the messages are boxes.
  if (haveDisplay() && gtk_init_check(nullptr, nullptr))
    return runWithWaitDialog(env, [](SetupEnv& e) { return runSetupWait(e); }) == 0 ? 0 : 1;
#endif
  tellOnTerminal(kCaption, "환경 설정을 구성중 입니다.");
  return runSetupWait(env) == 0 ? 0 : 1;
}
