// The file icons of the desktop: the extensions shared-mime-info knows,
// each one's icon name, and the icon file of a name in a freedesktop icon
// theme.
//
// globs2 lines are "weight:type:pattern[:flags]"; only simple "*.ext"
// patterns (no further wildcard) give an extension, the first line of an
// extension wins (the file is sorted by weight), letter case aside. The icon names of a type
// are, in order: its "icon" line, its "generic-icon" line, the type with
// "/" turned into "-", then "text-x-generic".
//
// A theme is "<base>/<name>/index.theme" in one of the base folders; its
// Directories are searched for an exact size match, then for the closest
// size, then the themes it inherits, and hicolor last.
#ifndef SETUP_ICON_THEME_H
#define SETUP_ICON_THEME_H

#include <map>
#include <string>
#include <utility>
#include <vector>

struct MimeExtension {
  std::string extension;  // without the dot, as spelt in the pattern
  std::string type;
};

class MimeIcons {
 public:
  // Reads globs2, icons and generic-icons of mimeDir (/usr/share/mime).
  void load(const std::string& mimeDir);
  void parse(const std::string& globs2, const std::string& icons, const std::string& genericIcons);
  const std::vector<MimeExtension>& extensions() const { return extensions_; }
  std::vector<std::string> iconNames(const std::string& type) const;

 private:
  std::vector<MimeExtension> extensions_;
  std::map<std::string, std::string> icon_, generic_;
};

class IconTheme {
 public:
  IconTheme(std::vector<std::string> baseDirs, std::string theme);
  // The file of the icon name at size, or "".
  std::string find(const std::string& name, int size);

 private:
  struct Dir {
    std::string path;  // relative to the theme folder
    int size = 0, minSize = 0, maxSize = 0, threshold = 2;
    std::string type = "Threshold";
  };
  struct Theme {
    std::string name;
    std::vector<Dir> dirs;
    std::vector<std::string> inherits;
    bool found = false;
  };
  const Theme& theme(const std::string& name);
  std::string lookIn(const std::string& themeName, const std::string& icon, int size, std::vector<std::string>* seen);
  std::string fileIn(const std::string& themeName, const Dir& d, const std::string& icon) const;

  std::vector<std::string> bases_;
  std::string top_;
  std::map<std::string, Theme> themes_;
};

#endif
