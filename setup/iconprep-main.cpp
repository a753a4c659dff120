// iconprep: extracts the file icons of the desktop for the result pages
// and reports to setupwait through the per-user settings file. No window,
// no arguments; messages go to standard error.
#include <locale.h>

#include "hosts/host-reg.h"
#include "setup/icon-render.h"
#include "setup/iconprep-run.h"
#include "setup/setup-folders.h"
#include "setup/term-text.h"

int main() {
  setlocale(LC_ALL, "");
  IconPrepEnv env;
  readText(kTqvKey, "app_path", 1023, &env.appPath);
  env.settingsPath = userSettingsPath(setupInstallRoot());
  env.render = [](const std::string& file, IconImage* out) { return renderIconFile(file, 16, out); };
  env.tell = [](const std::string& text) { tellOnTerminal("ZOREN Desktop Search", text); };
  return extractIcons(env) == 0 ? 0 : 1;
}
