// The Firefox profile folders of a profiles.ini or installs.ini text.
#include "websupport/ws-firefox-profiles.h"

#include <set>

namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0; }

}  // namespace

// Reads the text line by line, collecting path and relative for the current section. A folder is
// added only when its section ends, since IsRelative may stand before or after Path.
std::vector<std::string> firefoxProfileFolders(const std::string& root, const std::string& ini) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  std::string path;
  bool relative = true;
  // What names a folder in the current section: Path in a profile's,
  // Default in an install's, nothing in [General] or before any section.
  enum { kNone, kProfile, kInstall } section = kNone;
  auto flush = [&] {
    if (section != kNone && !path.empty()) {
      // With root "/r", "a/b" becomes "/r/a/b"; a path starting with '/' is kept as it is, even
      // when marked relative.
      std::string folder = relative && path[0] != '/' ? root + "/" + path : path;
      // The set drops repeats while out keeps the order of first appearance.
      if (seen.insert(folder).second) out.push_back(folder);
    }
    path.clear();
    relative = true;
  };
  size_t start = 0;
  while (start < ini.size()) {
    size_t end = ini.find('\n', start);
    if (end == std::string::npos) end = ini.size();
    std::string line = ini.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) continue;
    line = line.substr(b);
    if (line[0] == '[') {
      flush();
      // For "[Profile0]" the ']' is at 9, so 8 characters from position 1 give "Profile0". Without
      // a ']' the rest of the line is the name.
      std::string name = line.substr(1, line.find(']') == std::string::npos ? std::string::npos : line.find(']') - 1);
      section = startsWith(name, "Profile") ? kProfile : name == "General" ? kNone : kInstall;
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
    size_t v = value.find_first_not_of(" \t");
    value = v == std::string::npos ? std::string() : value.substr(v);
    bool names = (section == kProfile && key == "Path") || (section == kInstall && key == "Default");
    if (names) {
      // An empty value, or one with a NUL inside, leaves the path already read in place.
      if (!value.empty() && value.find('\0') == std::string::npos) path = value;
    } else if (key == "IsRelative" && section == kProfile) {
      relative = value != "0";
    }
  }
  // No header follows the last section, so its folder would be lost without this.
  flush();
  return out;
}
