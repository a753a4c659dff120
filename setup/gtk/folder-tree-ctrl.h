// FolderTreeCtrl: the folder-selection tree as a GTK widget, drawing the
// state of setup/folder-tree-model.h: a row per item with its check box
// (not marked / marked), its picture and its name, bold when the item is
// bold; an expand arrow for a folder with subfolders before it is filled;
// an optional label that shows the count of marked folders; the context
// menu built anew at each right click.
//
// Events, as the user meets them:
// - left button on a row: selects it, takes the focus and fills the item;
//   on the check box it toggles the mark of the item's subtree, anywhere
//   else it expands or collapses the row;
// - right button: selects, takes the focus, fills, and shows the menu at
//   the pointer;
// - commands 32005 (open the folder with the desktop's opener), 32003
//   (mark), 32004 (unmark) on the selected item.
// The same calls are public, so a program (or a test) can drive the
// control as the user would.
//
// Invariants: GTK's thread only. Every row shows its item as the model has
// it after each call; the label follows every change of the marks.
#ifndef SETUP_GTK_FOLDER_TREE_CTRL_H
#define SETUP_GTK_FOLDER_TREE_CTRL_H

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "setup/folder-tree-model.h"

class FolderTreeCtrl {
 public:
  // open: how a folder is opened for the user (default: xdg-open with the
  // path as its one argument, never through a shell).
  FolderTreeCtrl(std::vector<FolderTreeRoot> roots, FolderTreePaths paths,
                 std::function<void(const std::string& path)> open = {});
  ~FolderTreeCtrl();
  FolderTreeCtrl(const FolderTreeCtrl&) = delete;
  FolderTreeCtrl& operator=(const FolderTreeCtrl&) = delete;

  // The control to put into a window (a scrolled tree view).
  GtkWidget* widget() const { return scrolled_; }
  GtkTreeView* view() const { return view_; }
  // The window whose text shows the count; may be null.
  void setLabel(GtkLabel* label);

  // What the left button does on the item: on its check box, or elsewhere.
  void leftClick(int id, bool onCheckBox);
  // What the right button does: the menu, shown at the pointer when asked.
  GtkWidget* rightClick(int id, bool show);
  void command(uint32_t id);
  // Selects the item and fills it.
  void select(int id);
  int selected() const { return selected_; }

  const FolderTreeModel& model() const { return model_; }
  bool rowExpanded(int id) const;
  // The row's shown name, weight and check box, for tests.
  std::string rowText(int id) const;
  bool rowBold(int id) const;
  bool rowChecked(int id) const;

 private:
  void addRow(int id);
  void showItem(int id);
  void fill(int id);
  void updateLabel();
  void selectRow(int id);
  int idAt(GtkTreePath* path) const;

  FolderTreeModel model_;
  std::function<void(const std::string&)> open_;
  GtkTreeStore* store_ = nullptr;
  GtkTreeView* view_ = nullptr;
  GtkWidget* scrolled_ = nullptr;
  GtkTreeViewColumn* checkColumn_ = nullptr;
  GtkLabel* label_ = nullptr;
  std::vector<GtkTreeIter> rows_;
  std::vector<bool> placeholder_;  // a stand-in child gives the row its arrow
  std::vector<bool> shown_;        // the item has its row
  GdkPixbuf* pictures_[6] = {};
  int selected_ = -1;
};

#endif
