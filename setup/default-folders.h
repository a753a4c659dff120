// The default folders to index (I5) and to skip (I6) that first-run set-up
// chooses, in their registry form: each folder followed by "/;".
//
// I5: the user's home, then each local fixed file system's mount point
// outside the system tree. A mount counts as local and fixed when its
// source is a block device, its type is neither a pseudo nor a network
// file system, and the device is neither removable nor on a USB bus.
// I6: the user's templates folder, the installation root unless it lies in
// a hidden folder, and the other users' homes beside the user's own.
//
// Invariant: "/" and the system folders (/boot, /usr, /var, /opt and what
// lies below them) are never put into I5, so the walker never indexes the
// system.
#ifndef SETUP_DEFAULT_FOLDERS_H
#define SETUP_DEFAULT_FOLDERS_H

#include <functional>
#include <string>
#include <vector>

struct MountEntry {
  std::string mountPoint;  // octal escapes of mountinfo undone
  std::string fsType;
  std::string source;
};

// The entries of a /proc/self/mountinfo text; malformed lines are skipped.
std::vector<MountEntry> parseMountInfo(const std::string& text);

// True when the block device of source ("/dev/sdb1", a link such as
// "/dev/disk/by-uuid/..." or "/dev/mapper/x") is removable or on USB,
// judged from its /sys/class/block node under sysRoot ("/sys").
bool isRemovableDevice(const std::string& sysRoot, const std::string& source);

// I5 from the home folder and the mounts; removable decides each device.
std::string indexFolders(const std::string& home, const std::vector<MountEntry>& mounts,
                         const std::function<bool(const std::string&)>& removable);

// I6: the templates folder (left out when empty), the installation root
// unless it lies in a hidden folder, and the other users' homes.
std::string skipFolders(const std::string& home, const std::string& templates, const std::string& root);

// The XDG templates folder of the user's user-dirs.dirs, or "".
std::string xdgTemplatesFolder(const std::string& home);

#endif
