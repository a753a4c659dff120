// The folder-selection tree's state over a scratch tree: the roots and
// their pictures, the listing rules, lazy filling in sorted order, the
// marking and bold rules, the count and the context menu.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "setup/folder-tree-model.h"
#include "setup_fixture.h"

namespace {

namespace fs = std::filesystem;

// Covers which mounts become roots: /proc and the nfs share give none, and "/", mounted twice,
// gives one.
TEST(FolderTreeRoots, OnePerStorageMountWithItsPicture) {
  std::vector<MountEntry> mounts = {
      {"/", "ext4", "/dev/sda1"},        {"/proc", "proc", "proc"},          {"/media/cd", "iso9660", "/dev/sr0"},
      {"/media/dvd", "udf", "/dev/sr1"}, {"/media/usb", "vfat", "/dev/sdb1"}, {"/mnt/floppy", "vfat", "/dev/fd0"},
      {"/", "ext4", "/dev/sda1"},        {"/srv", "xfs", "/dev/mapper/vg-srv"}, {"/net", "nfs", "server:/x"},
  };
  auto roots = folderTreeRoots(mounts, [](const std::string& s) { return s == "/dev/sdb1"; });
  std::vector<std::pair<std::string, int>> got;
  for (const FolderTreeRoot& r : roots) got.push_back({r.mountPoint, drivePicture(r.kind)});
  // The file system alone does not settle the picture: both vfat mounts differ, /media/usb getting
  // 3 through the callback and /dev/fd0 getting 4. The iso9660 and udf discs share picture 2.
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int>>{{"/", 5},
                                                          {"/media/cd", 2},
                                                          {"/media/dvd", 2},
                                                          {"/media/usb", 3},
                                                          {"/mnt/floppy", 4},
                                                          {"/srv", 5}}));
  // A drive of unknown kind is shown like a fixed disk instead of going without a picture.
  EXPECT_EQ(drivePicture(DRIVE_UNKNOWN), PICTURE_FIXED);
}

TEST(FolderTreeRoots, TheListingRules) {
  // The first two paths hide a folder by its full path. The third does the opposite and lets one
  // folder through the name filter: /data/Cookies/ is listed, /home/Cookies/ is not.
  FolderTreePaths paths{"/data/skip/", "/data/also/", "/data/Cookies/"};
  // The filtered names are matched with their case, so "Recent" goes and "recent" stays. A dollar
  // sign hides a folder only when it stands at both ends, and a lone "$" does not count as both.
  struct Case {
    const char* name;
    const char* path;
    bool listed;
  } cases[] = {
      {"skip", "/data/skip/", false},         {"also", "/data/also/", false},
      {"Cookies", "/data/Cookies/", true},    {"Cookies", "/home/Cookies/", false},
      {"Local Settings", "/x/Local Settings/", false}, {"Application Data", "/x/Application Data/", false},
      {"Recent", "/x/Recent/", false},        {"recent", "/x/recent/", true},
      {"RECYCLER", "/x/RECYCLER/", false},    {"WUTemp", "/x/WUTemp/", false},
      {"MSOCache", "/x/MSOCache/", false},    {"XecureSSL", "/x/XecureSSL/", false},
      {"yessign", "/x/yessign/", false},      {"$RECYCLE.BIN$", "/x/$RECYCLE.BIN$/", false},
      {"$only", "/x/$only/", true},           {"only$", "/x/only$/", true},
      {"$", "/x/$/", true},                   {"docs", "/x/docs/", true},
  };
  for (const Case& c : cases) EXPECT_EQ(listedFolder(c.name, c.path, paths), c.listed) << c.path;
}

class FolderTree : public ScratchRoot {
 protected:
  // The base class goes first, as top_ is built from root_.
  void SetUp() override {
    ScratchRoot::SetUp();
    top_ = root_ + "/drive";
    // The capitals test the sort order; $sys$, RECYCLER and Cookies test the name filter inside a
    // real listing. c has nothing below it and serves as the leaf.
    for (const char* d : {"b/b1", "A/a1", "A/a2", "A/a3/deep", "c", "$sys$", "$only", "RECYCLER", "Cookies"})
      fs::create_directories(top_ + "/" + d);
    writeFileText(top_ + "/file.txt", "not a folder");
    fs::create_directory_symlink(top_ + "/A", top_ + "/link");
  }
  // The model over the scratch drive, its events recorded.
  std::unique_ptr<FolderTreeModel> model(FolderTreePaths paths = {}) {
    auto m = std::make_unique<FolderTreeModel>(std::vector<FolderTreeRoot>{{top_, DRIVE_FIXED}}, paths);
    // All models of one test record into the same two vectors, so a test clears them before the
    // step whose events it checks.
    m->onAdded = [this](int id) { added_.push_back(id); };
    m->onChanged = [this](int id) { changed_.push_back(id); };
    return m;
  }
  std::vector<std::string> names(const FolderTreeModel& m, int id) {
    std::vector<std::string> out;
    for (int k : m.item(id).children) out.push_back(m.item(k).text);
    return out;
  }
  std::string top_;
  std::vector<int> added_, changed_;
};

TEST_F(FolderTree, FillingListsFoldersSortedAndOnce) {
  auto m = model();
  ASSERT_EQ(m->rootCount(), 1);
  // Whether there is anything to open is known before the children are read, so a tree can offer
  // to open a folder that is not yet filled.
  EXPECT_TRUE(m->item(0).hasSubfolders);
  EXPECT_EQ(m->item(0).picture, PICTURE_FIXED);
  EXPECT_TRUE(m->item(0).children.empty());  // not filled before it is opened
  m->fill(0);
  // Sorting ignores case, otherwise "b" would come after every capital. The plain file is left
  // out, while the link to a folder is listed like one.
  EXPECT_EQ(names(*m, 0), (std::vector<std::string>{"$only", "A", "b", "c", "link"}));
  EXPECT_EQ(added_.size(), 5u);
  int a = m->find(top_ + "/A/");
  ASSERT_GE(a, 0);
  EXPECT_TRUE(m->item(a).hasSubfolders);
  EXPECT_FALSE(m->item(m->find(top_ + "/c/")).hasSubfolders);
  EXPECT_EQ(m->item(a).picture, PICTURE_FOLDER);
  // Filling again brings only what is new.
  fs::create_directories(top_ + "/Bb");
  added_.clear();
  m->fill(0);
  // Five of the six folders were there already, so only Bb is reported, and it is sorted in
  // between b and c rather than appended.
  ASSERT_EQ(added_.size(), 1u);
  EXPECT_EQ(m->pathOf(added_[0]), top_ + "/Bb/");
  EXPECT_EQ(names(*m, 0), (std::vector<std::string>{"$only", "A", "b", "Bb", "c", "link"}));
  // The creator's paths: hidden ones are left out, the shown one lists a
  // filtered name.
  added_.clear();
  // The empty second path hides nothing.
  auto n = model({top_ + "/b/", "", top_ + "/Cookies/"});
  n->fill(0);
  EXPECT_EQ(names(*n, 0), (std::vector<std::string>{"$only", "A", "Bb", "c", "Cookies", "link"}));
}

TEST_F(FolderTree, MarksFollowTheSubtreeAndTheAncestors) {
  auto m = model();
  m->fill(0);
  int a = m->find(top_ + "/A/");
  m->fill(a);
  int a1 = m->find(top_ + "/A/a1/"), a2 = m->find(top_ + "/A/a2/"), a3 = m->find(top_ + "/A/a3/");
  // deep becomes an item only when a3 is filled, and it has to be one before its mark can be
  // checked.
  m->fill(a3);
  int deep = m->find(top_ + "/A/a3/deep/");
  EXPECT_EQ(m->labelText(), "0 Selected Folder(s)");
  m->setMarked(a1, true);
  m->setMarked(a2, true);
  EXPECT_FALSE(m->item(a).marked);
  // Bold tells that something below is marked. Two of A's three children are, so A and the root
  // turn bold without being marked themselves.
  EXPECT_TRUE(m->item(a).bold);
  EXPECT_TRUE(m->item(0).bold);
  EXPECT_EQ(m->labelText(), "2 Selected Folder(s)");
  // Marking the last unmarked child marks the folder, which then counts
  // once for all of it; its own subtree was marked with it.
  changed_.clear();
  m->toggle(a3);
  EXPECT_TRUE(m->item(deep).marked);
  EXPECT_TRUE(m->item(a).marked);
  // The count takes only the topmost marked folders: with a3 marked, A stands for a1, a2 and a3,
  // and the number falls from 2 to 1.
  EXPECT_EQ(m->markedCount(), 1);
  // Only items whose state really changed are reported. a1 and a2 were marked before, and the root
  // was already bold and stays unmarked.
  EXPECT_EQ(std::vector<int>(changed_), (std::vector<int>{a, a3, deep}));
  // Unmarking any child unmarks the folder but keeps it bold.
  m->setMarked(deep, false);
  // deep was the only child of a3, so a3 loses both states. A stays bold through a1 and a2, which
  // count singly again.
  EXPECT_FALSE(m->item(a3).marked);
  EXPECT_FALSE(m->item(a3).bold);
  EXPECT_FALSE(m->item(a).marked);
  EXPECT_TRUE(m->item(a).bold);
  EXPECT_EQ(m->labelText(), "2 Selected Folder(s)");
  // Unmarking the folder clears everything below it.
  m->setMarked(a, false);
  // The root is in the list because its bold came only from the marks below A and has to go with
  // them.
  for (int id : {a, a1, a2, a3, deep, 0}) {
    EXPECT_FALSE(m->item(id).marked) << id;
    EXPECT_FALSE(m->item(id).bold) << id;
  }
  // A marked folder brings in its new children marked.
  int b = m->find(top_ + "/b/");
  m->setMarked(b, true);
  m->fill(b);
  // b was marked before its children were read. Were b1 to come in unmarked, b would claim a whole
  // subtree that it does not have.
  EXPECT_TRUE(m->item(m->find(top_ + "/b/b1/")).marked);
  EXPECT_EQ(m->markedCount(), 1);
}

TEST_F(FolderTree, TheContextMenuNamesTheItemAndTheMarkedFolders) {
  auto m = model();
  m->fill(0);
  int a = m->find(top_ + "/A/");
  m->fill(a);
  // Turns each entry into its text and command number, so that a whole menu can be compared at
  // once.
  auto texts = [](const std::vector<FolderMenuEntry>& menu) {
    std::vector<std::string> out;
    for (const FolderMenuEntry& e : menu)
      out.push_back(e.kind == FolderMenuEntry::SEPARATOR ? "---" : e.text + " " + std::to_string(e.command));
    return out;
  };
  EXPECT_EQ(texts(m->contextMenu(a)),
            (std::vector<std::string>{"A 폴더 확인하기 32005", "---", "현재 폴더 선택하기 32003", "---", "선택 폴더 없음 0"}));
  // a2 is marked before a1, yet the menu lists a1 first: the marked folders come in tree order,
  // not in the order of marking. Both share the command 32000, so only the text tells them apart.
  m->setMarked(m->find(top_ + "/A/a2/"), true);
  m->setMarked(m->find(top_ + "/A/a1/"), true);
  EXPECT_EQ(texts(m->contextMenu(0)),
            (std::vector<std::string>{top_ + " 드라이브 확인하기 32005", "---", "현재 폴더 선택하기 32003", "---",
                                      top_ + "/A/a1/ 32000", top_ + "/A/a2/ 32000"}));
  m->setMarked(a, true);
  // Entry 2 follows the view entry and the first separator. On a marked folder it changes from
  // selecting, 32003, to clearing, 32004.
  EXPECT_EQ(texts(m->contextMenu(a))[2], "현재 폴더 해제하기 32004");
  // A marked folder with nothing listed below it has no bold child.
  int c = m->find(top_ + "/c/");
  m->setMarked(c, true);
  EXPECT_EQ(texts(m->contextMenu(c)).back(), "선택 폴더 없음 0");
}

}  // namespace
