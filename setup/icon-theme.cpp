/*
 * Answers two lookups that a caller can chain: from a MIME type to candidate icon names, and from
 * an icon name to a file in a theme. MimeIcons is filled once from three text databases and then
 * only read. IconTheme reads a theme's index when it is first needed and keeps it, so later
 * changes on disk are not seen by that object. Its search goes through one theme's folders by
 * size, then through the inherited themes, with one list of visited names shared by the whole
 * search.
 */
#include "setup/icon-theme.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "platform/config/ini-file.h"

namespace {

// A file that cannot be opened gives an empty string, so a missing database simply yields no
// entries.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Empty parts are dropped, so an empty value gives an empty list; spaces around a part are kept.
std::vector<std::string> split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep))
    if (!part.empty()) out.push_back(part);
  return out;
}

void readPairs(const std::string& text, std::map<std::string, std::string>* out) {
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    size_t colon = line.find(':');
    if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
    // emplace keeps the first value when a type is listed twice.
    out->emplace(line.substr(0, colon), line.substr(colon + 1));
  }
}

bool isFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Takes the whole text or nothing: "48" gives 48, while "48px", a negative number or one from
// 100000 up gives the fallback.
int number(const std::string& text, int fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  long v = strtol(text.c_str(), &end, 10);
  return end != nullptr && *end == '\0' && v >= 0 && v < 100000 ? static_cast<int>(v) : fallback;
}

}  // namespace

void MimeIcons::load(const std::string& mimeDir) {
  parse(readAll(mimeDir + "/globs2"), readAll(mimeDir + "/icons"), readAll(mimeDir + "/generic-icons"));
}

void MimeIcons::parse(const std::string& globs2, const std::string& icons, const std::string& genericIcons) {
  extensions_.clear();
  icon_.clear();
  generic_.clear();
  std::istringstream lines(globs2);
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#') continue;
    size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
    if (b == std::string::npos) continue;
    // From "50:image/png:*.png:cs" this takes the type image/png and the pattern "*.png:cs"; the
    // flags are cut off next, leaving the extension png.
    std::string type = line.substr(a + 1, b - a - 1);
    std::string pattern = line.substr(b + 1);
    size_t flags = pattern.find(':');
    if (flags != std::string::npos) pattern.resize(flags);
    if (pattern.size() < 3 || pattern.compare(0, 2, "*.") != 0) continue;
    std::string ext = pattern.substr(2);
    // A dot may remain, so "*.tar.gz" gives "tar.gz", but a further wildcard has no single
    // extension to stand for.
    if (ext.find_first_of("*?[]\\") != std::string::npos) continue;
    // Extensions compare without letter case, as the pages look them up.
    std::string folded = ext;
    std::transform(folded.begin(), folded.end(), folded.begin(), [](unsigned char c) { return std::tolower(c); });
    // The folded form is used only to find duplicates; the entry keeps the spelling of its first
    // line.
    if (std::find(seen.begin(), seen.end(), folded) != seen.end()) continue;
    seen.push_back(folded);
    extensions_.push_back({ext, type});
  }
  readPairs(icons, &icon_);
  readPairs(genericIcons, &generic_);
}

// The last two names are added for every type, so the list is never empty: text/x-python gives at
// least text-x-python and text-x-generic. A name can occur twice.
std::vector<std::string> MimeIcons::iconNames(const std::string& type) const {
  std::vector<std::string> out;
  auto i = icon_.find(type);
  if (i != icon_.end()) out.push_back(i->second);
  auto g = generic_.find(type);
  if (g != generic_.end()) out.push_back(g->second);
  std::string dashed = type;
  std::replace(dashed.begin(), dashed.end(), '/', '-');
  out.push_back(dashed);
  out.push_back("text-x-generic");
  return out;
}

IconTheme::IconTheme(std::vector<std::string> baseDirs, std::string theme)
    : bases_(std::move(baseDirs)), top_(std::move(theme)) {}

const IconTheme::Theme& IconTheme::theme(const std::string& name) {
  auto it = themes_.find(name);
  if (it != themes_.end()) return it->second;
  // The entry is made before the search, so a theme without an index is remembered as empty and
  // not looked for again. References into a std::map stay valid when other themes are added.
  Theme& t = themes_[name];
  t.name = name;
  for (const std::string& base : bases_) {
    std::string index = base + "/" + name + "/index.theme";
    if (!isFile(index)) continue;
    IniFile ini;
    ini.parse(readAll(index));
    t.found = true;
    t.inherits = split(ini.get("Icon Theme", "Inherits", "", 4096), ',');
    for (const std::string& d : split(ini.get("Icon Theme", "Directories", "", 65536), ',')) {
      Dir dir;
      dir.path = d;
      // A folder without a usable Size gets 0 and is dropped below; MinSize and MaxSize fall back
      // to Size.
      dir.size = number(ini.get(d, "Size", "", 16), 0);
      dir.minSize = number(ini.get(d, "MinSize", "", 16), dir.size);
      dir.maxSize = number(ini.get(d, "MaxSize", "", 16), dir.size);
      dir.threshold = number(ini.get(d, "Threshold", "", 16), 2);
      dir.type = ini.get(d, "Type", "Threshold", 32);
      if (dir.size > 0) t.dirs.push_back(dir);
    }
    // The first base folder with an index supplies the theme's description; fileIn still looks for
    // the icons in all bases.
    break;
  }
  return t;
}

// Base order comes before file type: an .svg in an earlier base wins over a .png in a later one.
std::string IconTheme::fileIn(const std::string& themeName, const Dir& d, const std::string& icon) const {
  for (const std::string& base : bases_)
    for (const char* ext : {".png", ".svg", ".xpm"}) {
      std::string path = base + "/" + themeName + "/" + d.path + "/" + icon + ext;
      if (isFile(path)) return path;
    }
  return "";
}

std::string IconTheme::lookIn(const std::string& themeName, const std::string& icon, int size,
                              std::vector<std::string>* seen) {
  // Themes may inherit each other in a circle; a name already visited ends that branch.
  if (std::find(seen->begin(), seen->end(), themeName) != seen->end()) return "";
  seen->push_back(themeName);
  const Theme t = theme(themeName);
  // The distance is how far the wanted size lies outside the folder's range, 0 inside it. With
  // Size 24 and Threshold 2 the range is 22 to 26, so 22 gives 0 and 16 gives 6.
  auto distance = [size](const Dir& d) {
    if (d.type == "Fixed") return std::abs(d.size - size);
    if (d.type == "Scalable") return size < d.minSize ? d.minSize - size : size > d.maxSize ? size - d.maxSize : 0;
    int lo = d.size - d.threshold, hi = d.size + d.threshold;
    return size < lo ? lo - size : size > hi ? size - hi : 0;
  };
  for (const Dir& d : t.dirs)
    if (distance(d) == 0) {
      std::string f = fileIn(themeName, d, icon);
      if (!f.empty()) return f;
    }
  std::string best;
  int bestDistance = 1 << 30;
  for (const Dir& d : t.dirs) {
    int dd = distance(d);
    // Folders at distance 0 were tried above. On a tie the folder listed first stays, and files
    // are looked up only for folders that would improve the result.
    if (dd == 0 || dd >= bestDistance) continue;
    std::string f = fileIn(themeName, d, icon);
    if (!f.empty()) {
      best = f;
      bestDistance = dd;
    }
  }
  if (!best.empty()) return best;
  // Parents are reached only when this theme has the icon in no size, so a badly fitting icon here
  // wins over an exact one in a parent. Each parent is searched with its own parents before the
  // next.
  for (const std::string& parent : t.inherits) {
    std::string f = lookIn(parent, icon, size, seen);
    if (!f.empty()) return f;
  }
  return "";
}

std::string IconTheme::find(const std::string& name, int size) {
  std::vector<std::string> seen;
  std::string f = lookIn(top_, name, size, &seen);
  // With the same seen list, hicolor is not searched again if the inheritance already led there.
  if (f.empty()) f = lookIn("hicolor", name, size, &seen);
  return f;
}
