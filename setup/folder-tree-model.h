// The folder-selection tree's own state, apart from its window
// (setup/gtk/folder-tree-ctrl.h draws it): one root item per mounted file
// system, folders listed lazily below them, the marks the user sets, the
// bold marks that lead to them, the count of marked folders and the
// context menu.
//
// Items: the roots come first (ids 0 .. roots - 1); every item keeps its
// children sorted by name (without regard to case, then byte for byte).
// The path of an item is its root's mount point followed by "/" and by
// the name of each item below the root, each followed by "/": "/home/kim/"
// for the item kim below the item home of the root "/".
//
// Invariants, after every call:
// - marked: the item was marked, or every one of its children is marked;
//   marking or unmarking an item does the same to all items below it.
// - bold: the item is marked or one of its children is bold.
// - An item is listed only by the listing rules (listedFolder), and a
//   folder is a child at most once; filling a marked item marks what it
//   brought in.
#ifndef SETUP_FOLDER_TREE_MODEL_H
#define SETUP_FOLDER_TREE_MODEL_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "setup/default-folders.h"

// The pictures of the folder image list.
enum FolderPicture {
  PICTURE_FOLDER = 0,
  PICTURE_FOLDER_SELECTED = 1,
  PICTURE_CD = 2,
  PICTURE_REMOVABLE = 3,
  PICTURE_FLOPPY = 4,
  PICTURE_FIXED = 5,
};

// The menu commands of the tree.
enum : uint32_t {
  FOLDER_CMD_NONE = 0,
  FOLDER_CMD_MARKED_PATH = 32000,  // a marked folder's path; nothing handles it
  FOLDER_CMD_MARK = 32003,
  FOLDER_CMD_UNMARK = 32004,
  FOLDER_CMD_OPEN = 32005,
};

enum DriveKind { DRIVE_FIXED, DRIVE_CD, DRIVE_REMOVABLE, DRIVE_FLOPPY, DRIVE_UNKNOWN };

struct FolderTreeRoot {
  std::string mountPoint;
  DriveKind kind = DRIVE_UNKNOWN;
};

// The roots for the mounted file systems: one per mount point of a
// storage device (its source under /dev), in mount order. CD file systems
// and /dev/sr* are CDs, /dev/fd* floppies, removable(source) removable;
// the rest fixed.
std::vector<FolderTreeRoot> folderTreeRoots(const std::vector<MountEntry>& mounts,
                                            const std::function<bool(const std::string&)>& removable);

// The picture of a root of that kind: fixed 5, CD 2, floppy 4, other
// removable 3, a kind that cannot be told 5.
int drivePicture(DriveKind kind);

// The creator's three paths (each ending in "/"): two never listed, and one
// listed even when its name is one of the filtered ones.
struct FolderTreePaths {
  std::string hidden1, hidden2, shown;
};

// The listing rules for a folder name and its path (ending in "/").
bool listedFolder(const std::string& name, const std::string& path, const FolderTreePaths& paths);

struct FolderMenuEntry {
  enum Kind { COMMAND, SEPARATOR } kind = COMMAND;
  std::string text;
  uint32_t command = FOLDER_CMD_NONE;
};

class FolderTreeModel {
 public:
  struct Item {
    std::string text;
    int parent = -1;
    std::vector<int> children;  // sorted by text
    bool marked = false;
    bool bold = false;
    bool hasSubfolders = false;  // shows an expand button before it is filled
    int picture = PICTURE_FOLDER;
  };

  FolderTreeModel(std::vector<FolderTreeRoot> roots, FolderTreePaths paths);

  int rootCount() const { return roots_; }
  int itemCount() const { return (int)items_.size(); }
  const Item& item(int id) const { return items_[id]; }
  bool isRoot(int id) const { return id < roots_; }
  std::string pathOf(int id) const;
  // The item of a path ending in "/", searching the items made so far; -1.
  int find(const std::string& path) const;

  // Lists the folder of the item and adds the folders not yet its children;
  // the ids added, each reported to onAdded as well.
  std::vector<int> fill(int id);
  // Marks or unmarks the item's subtree, then the ancestors' marks and
  // bold marks follow; every item that changed goes to onChanged.
  void setMarked(int id, bool on);
  void toggle(int id) { setMarked(id, !items_[id].marked); }

  // The marked folders: each marked item counts once for its subtree.
  int markedCount() const;
  std::string labelText() const;  // "%d Selected Folder(s)"
  std::vector<FolderMenuEntry> contextMenu(int id) const;

  std::function<void(int id)> onAdded;
  std::function<void(int id)> onChanged;

 private:
  void markSubtree(int id, bool on, std::vector<int>* changed);
  void followAncestors(int id, std::vector<int>* changed);
  int countBelow(int id) const;
  void markedPaths(int id, std::vector<std::string>* out) const;
  int insertChild(int parent, const std::string& name, bool hasSubfolders);

  int roots_;
  FolderTreePaths paths_;
  std::vector<FolderTreeRoot> rootInfo_;
  std::vector<Item> items_;
};

#endif
