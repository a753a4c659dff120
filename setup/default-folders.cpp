/*
 * Builds the lists of folders to index and to skip as text in which each folder ends in "/;".
 * Mount lines are parsed into entries, which are then filtered by source, type and place and last
 * by the caller's removable test. Folders are brought to one slash-ended form before they are
 * compared with each other or written, so two spellings of one folder match. Nothing that changes
 * is kept between calls.
 */
#include "setup/default-folders.h"

#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <set>
#include <sstream>

#include "indexer/iz-folders.h"
#include "setup/setup-folders.h"

namespace {

// "\040" and the like, as mountinfo writes blanks, tabs and backslashes.
std::string unescapeMount(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // Needs three characters after the backslash; otherwise it is copied as it is. In "My\040Disk"
    // the digits "040" are 32, a blank, and i moves from 2 to 5, so the loop goes on at "D".
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string digits = field.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool networkOrPseudo(const std::string& type) {
  // Names must match exactly. Types such as squashfs and iso9660 are listed although they can be
  // mounted from a /dev/ source, which the source test in indexFolders lets through.
  static const std::set<std::string> kSkipped = {
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph", "glusterfs", "lustre", "davfs",
      "fuse.sshfs", "fuse.rclone", "squashfs", "iso9660", "udf", "proc", "sysfs", "tmpfs", "devtmpfs",
      "devpts", "overlay", "autofs", "ramfs"};
  return kSkipped.count(type) != 0;
}

bool inSystemTree(const std::string& mountPoint) {
  if (mountPoint == "/") return true;
  for (const char* top : {"/boot", "/usr", "/var", "/opt", "/proc", "/sys", "/dev", "/run", "/snap"}) {
    std::string t = top;
    // The added slash keeps "/variant" out of "/var" while "/var/lib" still matches.
    if (mountPoint == t || mountPoint.compare(0, t.size() + 1, t + "/") == 0) return true;
  }
  return false;
}

std::string withSlash(const std::string& folder) {
  std::string f = collapseSeparators(folder);
  if (f.empty() || f.back() != '/') f += '/';
  return f;
}

std::string readLine(const std::string& path) {
  std::ifstream in(path);
  // Stays empty when the file cannot be read, which isRemovableDevice takes as not removable.
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace

std::vector<MountEntry> parseMountInfo(const std::string& text) {
  std::vector<MountEntry> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string x; words >> x;) w.push_back(x);
    // id parent major:minor root mount-point options [optional...] - type source super-options
    size_t dash = 6;
    while (dash < w.size() && w[dash] != "-") ++dash;
    // The number of optional fields varies, so type and source are found from the "-". In "36 35
    // 98:0 / /data rw master:1 - ext4 /dev/sda1 rw" it is word 7, the type word 8 and the source
    // word 9. A line without "-" is skipped.
    if (w.size() < 5 || dash + 2 >= w.size()) continue;
    out.push_back({unescapeMount(w[4]), w[dash + 1], unescapeMount(w[dash + 2])});
  }
  return out;
}

bool isRemovableDevice(const std::string& sysRoot, const std::string& source) {
  char real[PATH_MAX];
  // Follows links such as those in /dev/disk/by-uuid to the real device name. A source that cannot
  // be resolved counts as not removable.
  if (realpath(source.c_str(), real) == nullptr) return false;
  std::string dev = real;
  dev = dev.substr(dev.rfind('/') + 1);
  std::string node = sysRoot + "/class/block/" + dev;
  char sys[PATH_MAX];
  if (realpath(node.c_str(), sys) == nullptr) return false;
  std::string path = sys;
  if (path.find("/usb") != std::string::npos) return true;
  // A partition's removable flag lies with its disk, one folder up.
  if (readLine(node + "/removable") == "1") return true;
  // ".../block/sdb/sdb1" becomes ".../block/sdb". For a whole disk the parent normally has no such
  // file, and the answer is false.
  std::string disk = path.substr(0, path.rfind('/'));
  return readLine(disk + "/removable") == "1";
}

std::string indexFolders(const std::string& home, const std::vector<MountEntry>& mounts,
                         const std::function<bool(const std::string&)>& removable) {
  std::string out = withSlash(home) + ";";
  // Starts with the home, so a home on its own mount is not listed twice.
  std::set<std::string> seen = {withSlash(home)};
  for (const MountEntry& m : mounts) {
    if (m.source.compare(0, 5, "/dev/") != 0 || networkOrPseudo(m.fsType) || inSystemTree(m.mountPoint)) continue;
    std::string folder = withSlash(m.mountPoint);
    // The device test comes last, so it runs only for mounts that passed the others.
    if (seen.count(folder) || removable(m.source)) continue;
    seen.insert(folder);
    out += folder + ";";
  }
  return out;
}

std::string skipFolders(const std::string& home, const std::string& templates, const std::string& root) {
  std::string out;
  if (!templates.empty()) out += withSlash(templates) + ";";
  // The added slash does not matter to the test: "/home/u/.tqv/" holds "/." and is left out,
  // "/srv/tqv.d/" is listed.
  std::string r = withSlash(root);
  if (r.find("/.") == std::string::npos) out += r + ";";
  // The homes of the people's accounts, as the indexer finds them: the
  // folders beside our own home need not be anyone's home.
  for (const std::string& o : otherUserHomesBeside(home)) out += withSlash(o) + ";";
  return out;
}

std::string xdgTemplatesFolder(const std::string& home) {
  const char* config = getenv("XDG_CONFIG_HOME");
  std::string file = (config != nullptr && *config ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const std::string key = "XDG_TEMPLATES_DIR=\"";
    // The key must begin the line, so commented lines do not match; the first match decides.
    if (line.compare(0, key.size(), key) != 0) continue;
    std::string value = line.substr(key.size());
    if (value.empty() || value.back() != '"') return "";
    value.pop_back();
    // With home "/home/u", "$HOME/Templates" becomes "/home/u/Templates".
    if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
    // A templates folder set to the home itself means "none" to XDG.
    if (withSlash(value) == withSlash(home)) return "";
    return value;
  }
  return "";
}
