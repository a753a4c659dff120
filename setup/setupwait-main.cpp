// setupwait: first-run configuration of an installation, as a console
// program. Its messages go to standard error in the terminal's code set;
// the exit status is 0 when the installation is complete, 1 otherwise, so
// an install script stops on failure.
#include <locale.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "indexer/hwzi.h"
#include "setup/setup-folders.h"
#include "setup/setup-pass.h"
#include "setup/term-text.h"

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

}  // namespace

int main() {
  setlocale(LC_ALL, "");
  tellOnTerminal(kCaption, "환경 설정을 구성중 입니다.");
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
  return runSetupWait(env) == 0 ? 0 : 1;
}
