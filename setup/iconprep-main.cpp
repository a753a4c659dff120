// iconprep: extracts the file icons of the desktop for the result pages
// and reports to setupwait through the per-user settings file. No window,
// no arguments; messages go to standard error. Its pid file lets the
// stop-all program stop it by a verified record, as the other programs.
#include <locale.h>
#include <stdio.h>

#include "hosts/host-reg.h"
#include "platform/config/registry-config.h"
#include "platform/proc/proc-pidfile.h"
#include "setup/icon-render.h"
#include "setup/iconprep-run.h"
#include "setup/setup-folders.h"
#include "setup/term-text.h"

int main() {
  setlocale(LC_ALL, "");
  IconPrepEnv env;
  readText(kTqvKey, kRegAppPath, 1023, &env.appPath);
  env.settingsPath = userSettingsPath(setupInstallRoot());
  env.render = [](const std::string& file, IconImage* out) { return renderIconFile(file, 16, out); };
  env.tell = [](const std::string& text) { tellOnTerminal("ZOREN Desktop Search", text); };
  char err[256];
  if (procWritePidFile(err, sizeof err, "iconprep", 0) != 0) fprintf(stderr, "iconprep: %s\n", err);
  int r = extractIcons(env) == 0 ? 0 : 1;
  procRemoveOwnPidFile("iconprep");
  return r;
}
