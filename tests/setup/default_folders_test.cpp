/*
 * Checks how the folders to index and the folders to skip are worked out from mount lines, a sysfs
 * tree, a list of accounts and the XDG user-dirs file. The mount test works on text alone, while
 * the others build what they read below the fixture's scratch root. The account source and
 * XDG_CONFIG_HOME belong to the whole process, so the tests that replace them put them back at
 * their end.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "indexer/iz-folders.h"
#include "setup/default-folders.h"
#include "setup_fixture.h"

namespace {

// The fields before the lone dash vary in number: /proc has no optional field, /data has two. Type
// and source are therefore found from the dash, not by a fixed position. A space in a mount point
// is written as the octal escape \040.
const char kMountInfo[] =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "23 22 0:5 / /proc rw - proc proc rw\n"
    "24 22 0:20 / /run rw shared:5 - tmpfs tmpfs rw\n"
    "25 22 8:2 / /boot rw - ext4 /dev/sda2 rw\n"
    "26 22 8:3 / /var/lib rw - xfs /dev/sda3 rw\n"
    "27 22 8:17 / /data rw shared:7 master:1 - ext4 /dev/sdb1 rw\n"
    "28 22 8:33 / /media/stick rw - vfat /dev/sdc1 rw\n"
    "29 22 0:40 / /net/share rw - nfs4 server:/export rw\n"
    "30 22 8:18 / /my\\040disk rw - btrfs /dev/sdb2 rw\n"
    "31 22 0:41 / /mnt/fuse rw - fuse.sshfs user@host:/ rw\n"
    "malformed line\n";

TEST(DefaultFolders, IndexFoldersAreHomeAndLocalFixedMountsOutsideTheSystem) {
  std::vector<MountEntry> mounts = parseMountInfo(kMountInfo);
  // Eleven lines go in and ten entries come out: only the malformed one is dropped here. Choosing
  // by type or place is left to indexFolders.
  ASSERT_EQ(mounts.size(), 10u);
  EXPECT_EQ(mounts[8].mountPoint, "/my disk");
  EXPECT_EQ(mounts[5].fsType, "ext4");
  EXPECT_EQ(mounts[5].source, "/dev/sdb1");
  auto removable = [](const std::string& source) { return source == "/dev/sdc1"; };
  // /boot and /var/lib lie on local disks and are still left out, as is "/" itself. Each folder in
  // the result ends in "/" and is closed by ";", the last one too.
  EXPECT_EQ(indexFolders("/home/kim", mounts, removable), "/home/kim/;/data/;/my disk/;");
}

TEST_F(ScratchRoot, RemovableOrUsbDevicesAreToldFromTheirSysfsNode) {
  // A fake /sys: sdu1 hangs below a USB port, sdr1 below a disk marked
  // removable, sdf1 below a fixed SATA disk.
  std::string sys = root_ + "/sys", dev = root_ + "/dev";
  struct Node {
    const char* name;
    const char* path;
    const char* diskRemovable;
    bool expected;
  } nodes[] = {
      {"sdu1", "devices/pci0/usb2/2-1/host6/block/sdu/sdu1", "0", true},
      {"sdr1", "devices/pci0/ata2/host1/block/sdr/sdr1", "1", true},
      {"sdf1", "devices/pci0/ata1/host0/block/sdf/sdf1", "0", false},
  };
  std::filesystem::create_directories(sys + "/class/block");
  for (const Node& n : nodes) {
    std::string node = sys + "/" + n.path;
    std::filesystem::create_directories(node);
    // The ".." leads from the partition to its disk, so sdr1 gets block/sdr/removable; sysfs keeps
    // that flag on the disk. sdu1 has "0" there and still counts, because of the usb2 part in its
    // real path.
    writeFileText(node + "/../removable", n.diskRemovable);
    std::filesystem::create_directory_symlink(node, sys + "/class/block/" + n.name);
    writeFileText(dev + "/" + n.name, "");
    EXPECT_EQ(isRemovableDevice(sys, dev + "/" + n.name), n.expected) << n.name;
  }
  // A link to the device, as /dev/disk/by-uuid gives, is followed.
  std::filesystem::create_symlink(dev + "/sdu1", dev + "/by-uuid-1");
  EXPECT_TRUE(isRemovableDevice(sys, dev + "/by-uuid-1"));
  EXPECT_FALSE(isRemovableDevice(sys, dev + "/missing"));
}

TEST_F(ScratchRoot, SkipFoldersHoldTemplatesTheRootAndOtherUsersHomes) {
  std::string homes = root_ + "/home";
  for (const char* d : {"kim", "lee", "park", "shared"}) std::filesystem::create_directories(homes + "/" + d);
  // The homes are the accounts' own: "shared" beside them is nobody's.
  setUserAccountSource([homes] {
    return std::vector<UserAccount>{{geteuid(), homes + "/kim"}, {1001, homes + "/lee"}, {1002, homes + "/park"},
                                    {2, "/usr/sbin"}};
  });
  // The order is part of the result: templates, the program's root, then the other users' homes.
  // The account with /usr/sbin adds nothing.
  EXPECT_EQ(skipFolders(homes + "/kim", homes + "/kim/Templates", "/opt/tqv"),
            homes + "/kim/Templates/;/opt/tqv/;" + homes + "/lee/;" + homes + "/park/;");
  // A root in a hidden folder is never walked anyway, and no templates.
  EXPECT_EQ(skipFolders(homes + "/kim/", "", homes + "/kim/.local/share/tqv"),
            homes + "/lee/;" + homes + "/park/;");
  // Root's home below "/" makes no folder of the system a user's home.
  setUserAccountSource([] { return std::vector<UserAccount>{{geteuid(), "/root"}}; });
  EXPECT_EQ(skipFolders("/root", "", "/opt/tqv"), "/opt/tqv/;");
  setUserAccountSource(nullptr);
}

TEST_F(ScratchRoot, TemplatesFolderComesFromUserDirs) {
  std::string home = root_ + "/h";
  const char* old = getenv("XDG_CONFIG_HOME");
  // The value is copied because the setenv below may invalidate the pointer that getenv returned.
  std::string saved = old != nullptr ? old : "";
  setenv("XDG_CONFIG_HOME", (root_ + "/cfg").c_str(), 1);
  EXPECT_EQ(xdgTemplatesFolder(home), "");
  writeFileText(root_ + "/cfg/user-dirs.dirs", "# c\nXDG_TEMPLATES_DIR=\"$HOME/서식\"\n");
  EXPECT_EQ(xdgTemplatesFolder(home), home + "/서식");
  // An entry that names the home itself counts as no templates folder; passed on to skipFolders it
  // would shut out the whole home.
  writeFileText(root_ + "/cfg/user-dirs.dirs", "XDG_TEMPLATES_DIR=\"$HOME/\"\n");
  EXPECT_EQ(xdgTemplatesFolder(home), "");
  if (old != nullptr) {
    setenv("XDG_CONFIG_HOME", saved.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
