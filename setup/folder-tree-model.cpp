/*
 * Holds a folder tree as a flat vector of items that refer to each other by index. Roots are made
 * from the mount list in the constructor, and fill later reads one directory level at a time and
 * inserts the folders that pass listedFolder. setMarked pushes a mark down the subtree and then
 * recomputes the ancestors from their children. Changes are collected first and reported through
 * onAdded and onChanged afterwards, so a listener reads finished state. Items are not removed, so
 * an id stays valid for the life of the model.
 */
#include "setup/folder-tree-model.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Names the other platform's profiles and system left in every drive.
const char* const kProfileNames[] = {"Local Settings", "Application Data", "Cookies", "Recent"};
// Compared exactly, case included, and applied even to the path that FolderTreePaths::shown
// exempts from the profile names.
const char* const kSystemNames[] = {"RECYCLER", "WUTemp", "MSOCache", "XecureSSL", "yessign"};

// The byte comparison settles names that differ only in case, so "Docs" comes before "docs" and
// the sort order does not depend on the directory's own order.
bool before(const std::string& a, const std::string& b) {
  int c = strcasecmp(a.c_str(), b.c_str());
  return c != 0 ? c < 0 : a < b;
}

bool startsWith(const std::string& s, const char* prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

// A folder that can be entered: what the other platform tested by making
// it the current folder, without touching this process's own.
bool enterable(int dirFd, const char* name) {
  struct stat st;
  // Flag 0 follows links, so a link to a folder counts as a folder. The name is resolved against
  // dirFd, not against the current folder.
  return fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode) && faccessat(dirFd, name, X_OK, 0) == 0;
}

// Stops at the first folder found and does not apply listedFolder. A folder that holds nothing but
// filtered names therefore shows an expand button until fill corrects it.
bool hasSubfolder(const std::string& path) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (!found) {
    struct dirent* e = readdir(dir);
    if (e == nullptr) break;
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    found = enterable(dirfd(dir), e->d_name);
  }
  closedir(dir);
  return found;
}

}  // namespace

std::vector<FolderTreeRoot> folderTreeRoots(const std::vector<MountEntry>& mounts,
                                            const std::function<bool(const std::string&)>& removable) {
  std::vector<FolderTreeRoot> roots;
  for (const MountEntry& m : mounts) {
    // Leaves out mounts whose source is no device path, such as proc or tmpfs.
    if (!startsWith(m.source, "/dev/")) continue;
    bool seen = false;
    // The first mount on a mount point wins; a later device mounted at the same place adds no
    // second root.
    for (const FolderTreeRoot& r : roots) seen = seen || r.mountPoint == m.mountPoint;
    if (seen) continue;
    FolderTreeRoot r{m.mountPoint, DRIVE_FIXED};
    // The file system type is tested before the device name, so an iso9660 image mounted from
    // /dev/loop0 is a CD as well.
    if (m.fsType == "iso9660" || m.fsType == "udf" || startsWith(m.source, "/dev/sr"))
      r.kind = DRIVE_CD;
    else if (startsWith(m.source, "/dev/fd"))
      r.kind = DRIVE_FLOPPY;
    else if (removable && removable(m.source))
      r.kind = DRIVE_REMOVABLE;
    roots.push_back(r);
  }
  return roots;
}

int drivePicture(DriveKind kind) {
  switch (kind) {
    case DRIVE_CD: return PICTURE_CD;
    case DRIVE_FLOPPY: return PICTURE_FLOPPY;
    case DRIVE_REMOVABLE: return PICTURE_REMOVABLE;
    default: return PICTURE_FIXED;
  }
}

bool listedFolder(const std::string& name, const std::string& path, const FolderTreePaths& paths) {
  // Paths are compared as whole texts and need the final "/". An empty setting switches its rule
  // off.
  if ((!paths.hidden1.empty() && path == paths.hidden1) || (!paths.hidden2.empty() && path == paths.hidden2))
    return false;
  // The exemption covers the profile names alone: a folder "Recent" is listed when its path equals
  // paths.shown, but the system names and the "$" rule below still apply.
  if (paths.shown.empty() || path != paths.shown)
    for (const char* n : kProfileNames)
      if (name == n) return false;
  for (const char* n : kSystemNames)
    if (name == n) return false;
  // Drops names such as "$tmp$" and "$$"; the length test keeps a folder named by a single "$".
  if (name.size() >= 2 && name.front() == '$' && name.back() == '$') return false;
  return true;
}

// roots_ is declared before rootInfo_ and so takes the size before the vector is moved away; the
// other order would read a moved-from vector. Item ids and rootInfo_ indexes agree for the roots,
// which pathOf relies on.
FolderTreeModel::FolderTreeModel(std::vector<FolderTreeRoot> roots, FolderTreePaths paths)
    : roots_((int)roots.size()), paths_(std::move(paths)), rootInfo_(std::move(roots)) {
  for (const FolderTreeRoot& r : rootInfo_) {
    Item i;
    i.text = r.mountPoint;
    i.picture = drivePicture(r.kind);
    i.hasSubfolders = hasSubfolder(r.mountPoint);
    items_.push_back(i);
  }
}

std::string FolderTreeModel::pathOf(int id) const {
  std::vector<int> chain;
  // Collects the ids from the item up to its root, so chain.back() is a root id and a valid index
  // into rootInfo_.
  for (int at = id; at >= 0; at = items_[at].parent) chain.push_back(at);
  std::string path = rootInfo_[chain.back()].mountPoint;
  if (path.empty() || path.back() != '/') path += '/';
  // Runs from the item just below the root down to the item itself. For a chain of three k takes 1
  // and 0; for a root alone the body does not run.
  for (size_t k = chain.size() - 1; k-- > 0;) path += items_[chain[k]].text + "/";
  return path;
}

int FolderTreeModel::find(const std::string& path) const {
  // Rebuilds each path, and the lowest id wins. With roots "/" and "/home", the path "/home/"
  // finds the second root, not a folder item home below "/".
  for (int id = 0; id < (int)items_.size(); id++)
    if (pathOf(id) == path) return id;
  return -1;
}

int FolderTreeModel::insertChild(int parent, const std::string& name, bool hasSubfolders) {
  Item i;
  i.text = name;
  i.parent = parent;
  i.hasSubfolders = hasSubfolders;
  int id = (int)items_.size();
  items_.push_back(i);
  // Taken after the push_back, which may move items_ and would leave an earlier reference
  // dangling. The new item must also be stored already, because the comparison reads its text by
  // id.
  std::vector<int>& kids = items_[parent].children;
  auto at = std::lower_bound(kids.begin(), kids.end(), id,
                             [this](int a, int b) { return before(items_[a].text, items_[b].text); });
  kids.insert(at, id);
  return id;
}

std::vector<int> FolderTreeModel::fill(int id) {
  std::vector<int> added;
  std::string path = pathOf(id);
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return added;
  std::vector<std::string> names;
  while (struct dirent* e = readdir(dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (enterable(dirfd(dir), e->d_name)) names.push_back(e->d_name);
  }
  // The names are gathered first so that this directory is closed before hasSubfolder opens each
  // of the children.
  closedir(dir);
  for (const std::string& name : names) {
    bool child = false;
    // Makes a repeated fill add just the new folders. Children that have since gone from the disk
    // remain as items.
    for (int k : items_[id].children) child = child || items_[k].text == name;
    std::string childPath = path + name + "/";
    if (child || !listedFolder(name, childPath, paths_)) continue;
    added.push_back(insertChild(id, name, hasSubfolder(childPath)));
  }
  // Replaces the earlier guess by what was really listed. When opendir failed above, the old value
  // stays.
  items_[id].hasSubfolders = !items_[id].children.empty();
  // Reported after the last insertion, so at the first call the children list already holds
  // siblings the listener has not heard of yet.
  for (int a : added)
    if (onAdded) onAdded(a);
  // What a marked folder brings in comes in marked.
  if (items_[id].marked && !added.empty()) {
    std::vector<int> changed;
    markSubtree(id, true, &changed);
    for (int c : changed)
      if (onChanged) onChanged(c);
  }
  return added;
}

void FolderTreeModel::markSubtree(int id, bool on, std::vector<int>* changed) {
  Item& i = items_[id];
  if (i.marked != on || i.bold != on) changed->push_back(id);
  i.marked = on;
  i.bold = on;
  for (int k : std::vector<int>(i.children)) markSubtree(k, on, changed);
}

// Works from the parent up to the root, because each level reads its children's new state. Each
// ancestor has at least the child on this path, so "all" is not true for want of children. With
// kim and lee below home, marking kim makes home bold but unmarked; marking lee too makes home
// marked.
void FolderTreeModel::followAncestors(int id, std::vector<int>* changed) {
  for (int at = items_[id].parent; at >= 0; at = items_[at].parent) {
    bool all = true;
    for (int k : items_[at].children) all = all && items_[k].marked;
    if (items_[at].marked != all) changed->push_back(at);
    items_[at].marked = all;
  }
  for (int at = items_[id].parent; at >= 0; at = items_[at].parent) {
    bool any = false;
    for (int k : items_[at].children) any = any || items_[k].bold;
    if (items_[at].bold != any) changed->push_back(at);
    items_[at].bold = any;
  }
}

void FolderTreeModel::setMarked(int id, bool on) {
  std::vector<int> changed;
  markSubtree(id, on, &changed);
  followAncestors(id, &changed);
  // An ancestor can be listed once for its mark and once for its bold state; sorting and unique
  // let each item be reported once.
  std::sort(changed.begin(), changed.end());
  changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
  for (int c : changed)
    if (onChanged) onChanged(c);
}

// A marked item ends the descent and an item that is not bold has nothing marked below it. If home
// holds a marked kim and an unmarked lee, and etc is marked, the root "/" gives 2.
int FolderTreeModel::countBelow(int id) const {
  const Item& i = items_[id];
  if (i.marked) return 1;
  if (!i.bold) return 0;
  int n = 0;
  for (int k : i.children) n += countBelow(k);
  return n;
}

int FolderTreeModel::markedCount() const {
  int n = 0;
  for (int r = 0; r < roots_; r++)
    if (items_[r].bold) n += countBelow(r);
  return n;
}

std::string FolderTreeModel::labelText() const {
  // The longest int takes 11 characters and the fixed text 19, so 64 bytes leave room to spare.
  char text[64];
  snprintf(text, sizeof text, "%d Selected Folder(s)", markedCount());
  return text;
}

// Leaves out the item itself and, unlike countBelow, goes on below a marked item. The menu can
// therefore list more paths than markedCount counts.
void FolderTreeModel::markedPaths(int id, std::vector<std::string>* out) const {
  for (int k : items_[id].children) {
    if (items_[k].marked) out->push_back(pathOf(k));
    markedPaths(k, out);
  }
}

std::vector<FolderMenuEntry> FolderTreeModel::contextMenu(int id) const {
  const Item& i = items_[id];
  std::vector<FolderMenuEntry> menu;
  // A root is named by its mount point, where the other platform named a
  // drive by its letter.
  menu.push_back({FolderMenuEntry::COMMAND, i.text + (isRoot(id) ? " 드라이브 확인하기" : " 폴더 확인하기"), FOLDER_CMD_OPEN});
  menu.push_back({FolderMenuEntry::SEPARATOR, "", FOLDER_CMD_NONE});
  if (i.marked)
    menu.push_back({FolderMenuEntry::COMMAND, "현재 폴더 해제하기", FOLDER_CMD_UNMARK});
  else
    menu.push_back({FolderMenuEntry::COMMAND, "현재 폴더 선택하기", FOLDER_CMD_MARK});
  menu.push_back({FolderMenuEntry::SEPARATOR, "", FOLDER_CMD_NONE});
  // A bold child means there is a marked item somewhere below; without one the subtree need not be
  // walked.
  bool boldChild = false;
  for (int k : i.children) boldChild = boldChild || items_[k].bold;
  std::vector<std::string> paths;
  if (boldChild) markedPaths(id, &paths);
  if (paths.empty()) menu.push_back({FolderMenuEntry::COMMAND, "선택 폴더 없음", FOLDER_CMD_NONE});
  for (const std::string& p : paths) menu.push_back({FolderMenuEntry::COMMAND, p, FOLDER_CMD_MARKED_PATH});
  return menu;
}
