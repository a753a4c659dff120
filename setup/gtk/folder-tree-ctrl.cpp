/*
 * Shows a FolderTreeModel in a GtkTreeView and turns clicks into calls on the model. Rows are
 * found by item id through rows_, and each row carries its id in COL_ID for the way back. A click
 * first selects the row, which updates selected_ through the selection signal, and then fills it,
 * so later steps work on a listed folder. The model answers through onAdded and onChanged, which
 * insert or redraw rows. Unfilled folders carry a placeholder child so that GTK draws an expander
 * for them.
 */
#include "setup/gtk/folder-tree-ctrl.h"

#include <sys/wait.h>

#include <thread>

#include "hosts/host-programs.h"

namespace {

// The order must match the type list given to gtk_tree_store_new; COL_COUNT is the number of
// columns, not a column.
enum Column { COL_ID, COL_CHECK, COL_PICTURE, COL_TEXT, COL_WEIGHT, COL_COUNT };

constexpr int kPictureSize = 16;
// Model ids start at 0, so -1 cannot be mistaken for an item; idAt also returns it when there is
// no row.
constexpr int kPlaceholder = -1;
const char kCommandKey[] = "tqv-folder-command";

// The set-up has no reaping loop of its own: each opener is waited for on
// a thread.
void openWithDesktop(const std::string& path) {
  int pid = 0;
  // The pid is captured by value because this function returns while the detached thread is still
  // waiting. A result other than 0 starts no thread.
  if (openForUser(path, &pid) == 0) std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
}

// The image list: the theme's folder and drive pictures, in the order of
// FolderPicture; a plain square where the theme has none.
GdkPixbuf* loadPicture(int index) {
  static const char* const kNames[6] = {"folder", "folder-open", "media-optical",
                                        "drive-removable-media", "media-floppy", "drive-harddisk"};
  GdkPixbuf* p = gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), kNames[index], kPictureSize,
                                          GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
  if (p != nullptr) return p;
  p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, kPictureSize, kPictureSize);
  // The colour is RGBA with full opacity: one for the two folder pictures (index 0 and 1), another
  // for the four drive pictures.
  gdk_pixbuf_fill(p, index < 2 ? 0xE8C060FF : 0x8090A0FF);
  return p;
}

}  // namespace

FolderTreeCtrl::FolderTreeCtrl(std::vector<FolderTreeRoot> roots, FolderTreePaths paths,
                               std::function<void(const std::string&)> open)
    : model_(std::move(roots), std::move(paths)), open_(open ? std::move(open) : openWithDesktop) {
  for (int i = 0; i < 6; i++) pictures_[i] = loadPicture(i);
  store_ = gtk_tree_store_new(COL_COUNT, G_TYPE_INT, G_TYPE_BOOLEAN, GDK_TYPE_PIXBUF, G_TYPE_STRING, G_TYPE_INT);
  view_ = GTK_TREE_VIEW(gtk_tree_view_new_with_model(GTK_TREE_MODEL(store_)));
  // Turns the floating reference into one this object owns. The scrolled window then takes its
  // own, and the destructor gives this one back.
  g_object_ref_sink(view_);
  gtk_tree_view_set_headers_visible(view_, FALSE);
  checkColumn_ = gtk_tree_view_column_new();
  GtkCellRenderer* check = gtk_cell_renderer_toggle_new();
  gtk_tree_view_column_pack_start(checkColumn_, check, FALSE);
  // The renderer just displays the mark. No "toggled" handler is connected; the button-press
  // handler below decides by column whether the box was hit.
  gtk_tree_view_column_add_attribute(checkColumn_, check, "active", COL_CHECK);
  gtk_tree_view_append_column(view_, checkColumn_);
  GtkTreeViewColumn* name = gtk_tree_view_column_new();
  GtkCellRenderer* picture = gtk_cell_renderer_pixbuf_new();
  GtkCellRenderer* text = gtk_cell_renderer_text_new();
  gtk_tree_view_column_pack_start(name, picture, FALSE);
  gtk_tree_view_column_add_attribute(name, picture, "pixbuf", COL_PICTURE);
  gtk_tree_view_column_pack_start(name, text, TRUE);
  gtk_tree_view_column_add_attribute(name, text, "text", COL_TEXT);
  gtk_tree_view_column_add_attribute(name, text, "weight", COL_WEIGHT);
  gtk_tree_view_append_column(view_, name);
  // Without this GTK would put the expander in the first visible column, beside the check box.
  gtk_tree_view_set_expander_column(view_, name);
  scrolled_ = gtk_scrolled_window_new(nullptr, nullptr);
  g_object_ref_sink(scrolled_);
  gtk_container_add(GTK_CONTAINER(scrolled_), GTK_WIDGET(view_));

  model_.onAdded = [this](int id) { addRow(id); };
  model_.onChanged = [this](int id) {
    showItem(id);
    updateLabel();
  };
  // The model made its roots in its own constructor, before onAdded was set, so their rows are
  // added by hand.
  for (int r = 0; r < model_.rootCount(); r++) addRow(r);

  // Sent before a row opens, which is the moment to list its folder. Returning FALSE lets the
  // expansion go ahead.
  g_signal_connect(view_, "test-expand-row",
                   G_CALLBACK(+[](GtkTreeView*, GtkTreeIter*, GtkTreePath* path, gpointer self) -> gboolean {
                     auto* me = static_cast<FolderTreeCtrl*>(self);
                     me->fill(me->idAt(path));
                     return FALSE;
                   }),
                   this);
  g_signal_connect(view_, "button-press-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer self) -> gboolean {
                     auto* me = static_cast<FolderTreeCtrl*>(self);
                     // Double and triple clicks arrive as separate event types and are left to
                     // GTK, as are the other buttons.
                     if (e->type != GDK_BUTTON_PRESS || (e->button != 1 && e->button != 3)) return FALSE;
                     GtkTreePath* path = nullptr;
                     GtkTreeViewColumn* column = nullptr;
                     if (!gtk_tree_view_get_path_at_pos(me->view_, (int)e->x, (int)e->y, &path, &column, nullptr,
                                                        nullptr))
                       return FALSE;
                     int id = me->idAt(path);
                     gtk_tree_path_free(path);
                     // A placeholder row has no item behind it, so GTK keeps the event.
                     if (id < 0) return FALSE;
                     if (e->button == 1)
                       me->leftClick(id, column == me->checkColumn_);
                     else
                       me->rightClick(id, true);
                     // Stops GTK's own handling, which would otherwise select and expand a second
                     // time. A click on the expander therefore goes through leftClick too.
                     return TRUE;
                   }),
                   this);
  g_signal_connect(gtk_tree_view_get_selection(view_), "changed",
                   G_CALLBACK(+[](GtkTreeSelection* s, gpointer self) {
                     auto* me = static_cast<FolderTreeCtrl*>(self);
                     GtkTreeModel* m = nullptr;
                     GtkTreeIter it;
                     int id = -1;
                     if (gtk_tree_selection_get_selected(s, &m, &it)) gtk_tree_model_get(m, &it, COL_ID, &id, -1);
                     int old = me->selected_;
                     // Set before either row is redrawn, because showItem compares the id with
                     // selected_ to choose the open or the closed folder picture.
                     me->selected_ = id;
                     if (old >= 0) me->showItem(old);
                     if (id >= 0) me->showItem(id);
                   }),
                   this);
}

FolderTreeCtrl::~FolderTreeCtrl() {
  // A view inside a window that is gone has given up its selection.
  if (GtkTreeSelection* s = gtk_tree_view_get_selection(view_)) g_signal_handlers_disconnect_by_data(s, this);
  // The handlers hold a plain pointer to this object, and the view can live on if something else
  // still refers to it.
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
  g_object_unref(scrolled_);
  g_object_unref(store_);
  for (GdkPixbuf* p : pictures_)
    if (p) g_object_unref(p);
}

int FolderTreeCtrl::idAt(GtkTreePath* path) const {
  GtkTreeIter it;
  int id = kPlaceholder;
  if (path && gtk_tree_model_get_iter(GTK_TREE_MODEL(store_), &it, path))
    gtk_tree_model_get(GTK_TREE_MODEL(store_), &it, COL_ID, &id, -1);
  return id;
}

void FolderTreeCtrl::addRow(int id) {
  // rows_, placeholder_ and shown_ are indexed by item id and grow together. The stored iterators
  // stay usable because a GtkTreeStore iterator is valid as long as its row exists.
  if ((int)rows_.size() <= id) {
    rows_.resize(id + 1);
    placeholder_.resize(id + 1, false);
    shown_.resize(id + 1, false);
  }
  const FolderTreeModel::Item& item = model_.item(id);
  // Taken after the resize above, which may move the iterators. The parent's row must already have
  // been added.
  GtkTreeIter* parent = item.parent >= 0 ? &rows_[item.parent] : nullptr;
  // GTK appends for a position of -1, which keeps the roots in mount order.
  int position = -1;
  if (item.parent >= 0) {
    const std::vector<int>& kids = model_.item(item.parent).children;
    // Only the siblings already shown count for the place.
    position = 0;
    // The model may already hold siblings without rows. With a shown and b and c new, c arriving
    // first gets position 1; b arriving next also gets 1 and pushes c to 2. Positions count real
    // rows, so the placeholder stays behind them.
    for (int k : kids) {
      if (k == id) break;
      if (k < (int)shown_.size() && shown_[k]) position++;
    }
  }
  gtk_tree_store_insert(store_, &rows_[id], parent, position);
  shown_[id] = true;
  placeholder_[id] = false;
  // An empty child is enough to make GTK draw an expander; fill takes it away once the folder has
  // been read.
  if (item.hasSubfolders) {
    GtkTreeIter stand;
    gtk_tree_store_append(store_, &stand, &rows_[id]);
    gtk_tree_store_set(store_, &stand, COL_ID, kPlaceholder, COL_TEXT, "", -1);
    placeholder_[id] = true;
  }
  showItem(id);
}

void FolderTreeCtrl::showItem(int id) {
  const FolderTreeModel::Item& item = model_.item(id);
  int picture = item.picture;
  // A root keeps its drive picture whether selected or not; below the roots the picture follows
  // the selection, and item.picture is not used.
  if (!model_.isRoot(id)) picture = id == selected_ ? PICTURE_FOLDER_SELECTED : PICTURE_FOLDER;
  gtk_tree_store_set(store_, &rows_[id], COL_ID, id, COL_CHECK, item.marked ? TRUE : FALSE, COL_PICTURE,
                     pictures_[picture], COL_TEXT, item.text.c_str(), COL_WEIGHT,
                     item.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL, -1);
}

void FolderTreeCtrl::fill(int id) {
  if (id < 0) return;
  // The new rows arrive through onAdded during this call, before the placeholder goes. Removing it
  // first would leave the row childless for a moment, and GTK collapses a row that loses its last
  // child.
  model_.fill(id);
  if (placeholder_[id]) {
    GtkTreeIter child;
    // The placeholder has been pushed behind the rows just inserted, so it is searched for by its
    // id instead of being taken as the first child.
    int n = gtk_tree_model_iter_n_children(GTK_TREE_MODEL(store_), &rows_[id]);
    for (int k = 0; k < n; k++) {
      if (!gtk_tree_model_iter_nth_child(GTK_TREE_MODEL(store_), &child, &rows_[id], k)) break;
      int cid = 0;
      gtk_tree_model_get(GTK_TREE_MODEL(store_), &child, COL_ID, &cid, -1);
      if (cid == kPlaceholder) {
        gtk_tree_store_remove(store_, &child);
        break;
      }
    }
    // Later fills skip the search. If nothing was listed the row now has no child and so no
    // expander.
    placeholder_[id] = false;
  }
}

void FolderTreeCtrl::updateLabel() {
  if (label_) gtk_label_set_text(label_, model_.labelText().c_str());
}

void FolderTreeCtrl::setLabel(GtkLabel* label) {
  label_ = label;
  updateLabel();
}

void FolderTreeCtrl::selectRow(int id) {
  gtk_tree_selection_select_iter(gtk_tree_view_get_selection(view_), &rows_[id]);
}

// Selecting comes first because the "changed" handler sets selected_ during the call, and both
// showItem and command depend on it. Filling then gives contextMenu and the expansion real
// children to work with.
void FolderTreeCtrl::select(int id) {
  selectRow(id);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
  fill(id);
}

void FolderTreeCtrl::leftClick(int id, bool onCheckBox) {
  select(id);
  // A click on the box changes the mark and leaves the row open or closed as it was.
  if (onCheckBox) {
    model_.toggle(id);
    updateLabel();
    return;
  }
  GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(store_), &rows_[id]);
  // Expanding sends "test-expand-row", so the folder is read again; the model adds just what has
  // appeared since select filled it.
  if (gtk_tree_view_row_expanded(view_, path))
    gtk_tree_view_collapse_row(view_, path);
  else
    gtk_tree_view_expand_row(view_, path, FALSE);
  gtk_tree_path_free(path);
}

GtkWidget* FolderTreeCtrl::rightClick(int id, bool show) {
  // The menu commands act on selected_ and not on this id, so the row must be selected before one
  // can be chosen.
  select(id);
  GtkWidget* menu = gtk_menu_new();
  for (const FolderMenuEntry& e : model_.contextMenu(id)) {
    GtkWidget* item = e.kind == FolderMenuEntry::SEPARATOR ? gtk_separator_menu_item_new()
                                                           : gtk_menu_item_new_with_label(e.text.c_str());
    if (e.kind == FolderMenuEntry::COMMAND) {
      // The command number is stored in the pointer value itself, so nothing is allocated and
      // nothing has to be freed.
      g_object_set_data(G_OBJECT(item), kCommandKey, GUINT_TO_POINTER(e.command));
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* i, gpointer self) {
                         uint32_t cmd = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(i), kCommandKey));
                         static_cast<FolderTreeCtrl*>(self)->command(cmd);
                       }),
                       this);
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }
  gtk_widget_show_all(menu);
  // The menu lives until it is closed; the next right click builds another.
  g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* m, gpointer) {
                     // GTK sends "deactivate" before the chosen item's "activate". Destroying the
                     // menu at once would take the item away before its command ran, so that waits
                     // for the main loop to be idle.
                     g_idle_add([](gpointer w) -> gboolean {
                       gtk_widget_destroy(GTK_WIDGET(w));
                       return G_SOURCE_REMOVE;
                     }, m);
                   }),
                   nullptr);
  // With show false the menu is built and returned without being popped up; its items still work
  // when activated.
  if (show) gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
  return menu;
}

void FolderTreeCtrl::command(uint32_t id) {
  // The selection may have been cleared while the menu was open, and -1 is no index into the
  // model.
  if (selected_ < 0) return;
  switch (id) {
    case FOLDER_CMD_OPEN:
      // The path ends in "/", as pathOf builds it, and goes to the function given to the
      // constructor or else to openWithDesktop.
      open_(model_.pathOf(selected_));
      break;
    case FOLDER_CMD_MARK:
    case FOLDER_CMD_UNMARK:
      model_.setMarked(selected_, id == FOLDER_CMD_MARK);
      updateLabel();
      break;
    default:
      break;  // a marked folder's path, or "선택 폴더 없음": nothing
  }
}

bool FolderTreeCtrl::rowExpanded(int id) const {
  // GTK asks for a non-const iterator although it only reads it here, hence the cast in this and
  // the next three methods. The returned path belongs to the caller and is freed below.
  GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(store_), const_cast<GtkTreeIter*>(&rows_[id]));
  bool open = gtk_tree_view_row_expanded(view_, path);
  gtk_tree_path_free(path);
  return open;
}

// Reads the tree store and not the model, so it tells what the row really shows. GTK hands out a
// copy of the text, which is freed after being copied into the string.
std::string FolderTreeCtrl::rowText(int id) const {
  gchar* text = nullptr;
  gtk_tree_model_get(GTK_TREE_MODEL(store_), const_cast<GtkTreeIter*>(&rows_[id]), COL_TEXT, &text, -1);
  std::string out = text ? text : "";
  g_free(text);
  return out;
}

bool FolderTreeCtrl::rowBold(int id) const {
  int weight = 0;
  gtk_tree_model_get(GTK_TREE_MODEL(store_), const_cast<GtkTreeIter*>(&rows_[id]), COL_WEIGHT, &weight, -1);
  // showItem writes one of two weights, so this comparison gives back the bold state last drawn.
  return weight == PANGO_WEIGHT_BOLD;
}

bool FolderTreeCtrl::rowChecked(int id) const {
  // GTK writes a gboolean, which is the size of an int; a C++ bool would be too small to receive
  // it.
  gboolean on = FALSE;
  gtk_tree_model_get(GTK_TREE_MODEL(store_), const_cast<GtkTreeIter*>(&rows_[id]), COL_CHECK, &on, -1);
  return on;
}
