/*
 * Works out set-up's paths from the registry folder, app_path and the login name, and looks for
 * volumes already made. Each function computes its answer afresh and keeps nothing, so the order
 * of calls does not matter.
 */
#include "setup/setup-folders.h"

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/registry/reg-store.h"

std::string setupInstallRoot() {
  std::string folder = reg_folder();
  // Cut by length alone, so reg_folder() has to end in "/registry": "/opt/x/registry" gives
  // "/opt/x".
  return folder.substr(0, folder.size() - std::string("/registry").size());
}

std::string collapseSeparators(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '\\') c = '/';
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}

bool baseFolderOf(const std::string& appPath, std::string* base) {
  std::string path = collapseSeparators(appPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // "/opt//app/" has become "/opt/app" here and gives "/opt/"; "/app" gives "/"; a bare "app" has
  // no separator and is refused.
  size_t slash = path.rfind('/');
  if (path.empty() || path == "/" || slash == std::string::npos) return false;
  *base = path.substr(0, slash + 1);
  return true;
}

std::string userSettingsPath(const std::string& root) {
  std::string user = "UnknownUser";
  struct passwd pw, *found = nullptr;
  char buf[4096];
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found != nullptr && pw.pw_name[0])
    user = pw.pw_name;
  std::string folder = root;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "tqv.cfg." + user;
}

bool volumesPresent(const std::string& volPath) {
  for (const char* name : {"volumef", "volumem", "volumeh"}) {
    DIR* dir = opendir((volPath + name).c_str());
    // A folder that cannot be opened counts as empty.
    if (dir == nullptr) continue;
    bool any = false;
    while (struct dirent* e = readdir(dir)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") {
        any = true;
        break;
      }
    }
    closedir(dir);
    if (any) return true;
  }
  return false;
}
