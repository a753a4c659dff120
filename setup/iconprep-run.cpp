#include "setup/iconprep-run.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "platform/config/ini-file.h"
#include "setup/icon-theme.h"
#include "setup/setup-folders.h"

namespace {

constexpr int kIconSize = 16;
constexpr size_t kListNameMax = 11;
constexpr char kGenericIcon[] = "text-x-generic";

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

bool iconExtensionAllowed(const std::string& ext) {
  if (ext.empty()) return false;
  for (char c : ext)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '+' && c != '-') return false;
  return true;
}

int extractIcons(const IconPrepEnv& env) {
  std::string app = env.appPath;
  if (app.empty()) {
    char cwd[4096];
    app = getcwd(cwd, sizeof cwd) != nullptr ? cwd : ".";
  }
  std::string base;
  if (!baseFolderOf(app, &base)) base = collapseSeparators(app + "/");
  std::string listPath = collapseSeparators(app + "/~tmp0415");
  std::string iconDir = base + "icon";
  if (mkdir(iconDir.c_str(), 0755) != 0 && errno != EEXIST) {
    env.tell("Error in mkdir : " + iconDir + ": " + strerror(errno));
    return -1;
  }
  struct stat st;
  if (lstat(iconDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    env.tell("Error in mkdir : " + iconDir + " is not a folder");
    return -1;
  }

  MimeIcons mime;
  mime.load(env.mimeDir);
  IconTheme theme(env.iconDirs, env.theme);
  std::map<std::string, IconImage> rendered;  // many types share an icon file
  size_t found = 0, written = 0;
  std::string names;
  for (const MimeExtension& m : mime.extensions()) {
    ++found;
    if (!iconExtensionAllowed(m.extension)) continue;
    std::string file;
    for (const std::string& name : mime.iconNames(m.type))
      if (!(file = theme.find(name, kIconSize)).empty()) break;
    // The pages ask for the icon of an extension in lower case.
    std::string lower = m.extension;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string target = iconDir + "/ico." + lower + ".ico";
    bool ok = false;
    if (!file.empty()) {
      auto it = rendered.find(file);
      if (it == rendered.end()) {
        IconImage im;
        if (!env.render(file, &im)) im = IconImage();
        it = rendered.emplace(file, im).first;
      }
      ok = it->second.width > 0 && writeIconFile(target, {it->second}) == 1;
    }
    if (!ok) {
      unlink(target.c_str());  // an icon of an earlier run is not this run's
      continue;
    }
    ++written;
    if (m.extension.size() <= kListNameMax) names += upper(m.extension) + "\n";
  }
  // Beside a file whose extension has no icon of its own the pages ask for
  // the icon name "ico.ico" as a file, "ico.ico.ico" (the name and ".ico",
  // like every other icon); it is not an extension, so neither listed nor
  // counted.
  const std::string genericTarget = iconDir + "/ico.ico.ico";
  std::string genericFile = theme.find(kGenericIcon, kIconSize);
  IconImage generic;
  if (genericFile.empty() || !env.render(genericFile, &generic) || generic.width <= 0 ||
      writeIconFile(genericTarget, {generic}) != 1)
    unlink(genericTarget.c_str());
  bool success = found > 0 && written * 2 >= found;
  std::string list = std::to_string(found) + "\n" + names + (success ? "" : "== FAILURE ==\n");
  std::string why;
  // Written whole and atomically: the web server may be reading the old one.
  std::string tmp = listPath + ".new";
  {
    FILE* f = fopen(tmp.c_str(), "wbx");
    if (f == nullptr && errno == EEXIST && unlink(tmp.c_str()) == 0) f = fopen(tmp.c_str(), "wbx");
    if (f == nullptr || fwrite(list.data(), 1, list.size(), f) != list.size() || fclose(f) != 0 ||
        rename(tmp.c_str(), listPath.c_str()) != 0) {
      env.tell("Can not get ICON (C2291)");
      return -1;
    }
  }
  IniFile cfg;
  cfg.load(&why, env.settingsPath);
  cfg.set(kIconSection, kIconStatusKey, success ? "SUCCESS" : "FAIL");
  cfg.save(&why, env.settingsPath);
  return 0;
}
