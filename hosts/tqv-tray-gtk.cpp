/*
 * Runs the tray icon, its menu and the launcher's dialogs on one GTK thread of their own.
 * startTrayShell creates a GtkTray, whose start launches that thread and waits until the indicator
 * and menu exist or GTK has refused. After that, calls from other threads are handed over: icon
 * and menu updates are posted, while dialogs block the caller until they close. Chosen menu items
 * travel the other way through onCommand_, called on the tray's thread. Destroying the tray ends
 * the GTK loop and joins the thread.
 */
#include "hosts/tqv-tray-gtk.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

#include "hosts/gtk-thread.h"
#include "hosts/tqv-about.h"
#include "hosts/tqv-launcher.h"
#include "hosts/tqv-picture-button.h"
#include "hosts/tqv-request.h"
#include "hosts/tqv-tray-menu.h"

namespace {

// The two icons: a filled disc, blue while open; grey with a red bar
// across it while locked.
bool makeIcon(const std::string& path, bool locked) {
  const int size = 22;
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  if (pb == nullptr) return false;
  // Zero is fully transparent, so the pixels skipped below stay clear around the disc.
  gdk_pixbuf_fill(pb, 0);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) {
      // Coordinates are doubled because the centre of 22 pixels lies between the 10th and 11th: x
      // = 0 gives -21 and x = 21 gives 21. The limit of 20 is then a radius of 10 pixels, which
      // leaves the outermost pixels clear.
      int dx = 2 * x - size + 1, dy = 2 * y - size + 1;
      if (dx * dx + dy * dy > (size - 2) * (size - 2)) continue;
      guchar* p = px + y * stride + x * 4;
      // Four rows, with nine above and nine below, keep the bar centred in the 22.
      bool bar = locked && y >= 9 && y <= 12;
      p[0] = bar ? 220 : locked ? 120 : 40;
      p[1] = bar ? 30 : locked ? 120 : 110;
      p[2] = bar ? 30 : locked ? 120 : 220;
      p[3] = 255;
    }
  }
  gboolean ok = gdk_pixbuf_save(pb, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(pb);
  return ok;
}

// The folder holding both icon files, made when missing; empty when none
// can be written.
std::string iconFolder(const std::string& preferred, const std::string& fallback) {
  for (const std::string& dir : {preferred, fallback}) {
    if (dir.empty()) continue;
    // The result is ignored because the folder usually exists already; whether the icons are there
    // or can be written decides. Only the last level of the path is made.
    mkdir(dir.c_str(), 0700);
    bool ok = true;
    for (bool locked : {false, true}) {
      std::string path = dir + "/" + trayIconLook(locked).icon + ".png";
      struct stat st;
      if (stat(path.c_str(), &st) != 0) ok = ok && makeIcon(path, locked);
    }
    if (ok) return dir;
  }
  return "";
}

// Bottom right of the work area (the about dialog one pixel further
// left), on top of other windows.
void placeBottomRight(GtkWindow* w, int moreLeft = 0) {
  gtk_window_set_keep_above(w, TRUE);
  GdkDisplay* d = gdk_display_get_default();
  GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
  // Some displays, such as Wayland ones, name no primary monitor; the first one serves then.
  if (m == nullptr && d) m = gdk_display_get_monitor(d, 0);
  if (m == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(m, &area);
  int width = 0, height = 0;
  // The size is known only once the window's contents are laid out, so callers show the dialog
  // before placing it. With a work area of 1920 by 1040 at (0, 0), a window of 300 by 200 goes to
  // (1620, 840).
  gtk_window_get_size(w, &width, &height);
  gtk_window_move(w, area.x + area.width - width - moreLeft, area.y + area.height - height);
}

// The tray behind the TrayShell interface. The indicator and the menu are touched on thread_ only;
// the public methods may run on another thread and pass their work over with gtkPost or
// gtkCallAndWait.
class GtkTray : public TrayShell {
 public:
  explicit GtkTray(std::function<void(uint32_t)> onCommand) : onCommand_(std::move(onCommand)) {}
  // The quit is posted because it must end the loop that runs on the tray's thread. After a failed
  // start the thread is already joined and nothing is left to do.
  ~GtkTray() override {
    if (thread_.joinable()) {
      if (running_) gtkPost([] { gtk_main_quit(); });
      thread_.join();
    }
  }

  bool start(const std::string& iconDir, const std::string& fallbackDir) {
    std::promise<bool> started;
    std::future<bool> ready = started.get_future();
    // GTK must be used from the thread that initialised it, so the initialisation and everything
    // after it happen in here. The two folder names are copied, as the thread needs its own.
    thread_ = std::thread([&, iconDir, fallbackDir] {
      if (!gtk_init_check(nullptr, nullptr)) {
        started.set_value(false);
        return;
      }
      std::string dir = iconFolder(iconDir, fallbackDir);
      pictures_ = dir;
      // Without a status host the library would fall back to an old-style
      // status icon, whose code reads past the icon theme's search path;
      // the indicator waits for a host instead (tqvctl serves meanwhile).
      auto* klass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
      klass->fallback = [](AppIndicator*) -> GtkStatusIcon* { return nullptr; };
      klass->unfallback = [](AppIndicator*, GtkStatusIcon*) {};
      indicator_ = app_indicator_new("tqv", trayIconLook(false).icon, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
      // The indicator looks its icons up by name without ".png"; this path leads it to the files
      // iconFolder found or wrote.
      if (!dir.empty()) app_indicator_set_icon_theme_path(indicator_, dir.c_str());
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
      // The indicator was created with the open look, so a lock already in force is applied before
      // the loop starts.
      applyLock(readTrayState().locked);
      rebuild();
      // Set before the promise is answered: otherwise a showLock or refresh made right after start
      // returned could find the tray not running and be dropped.
      running_ = true;
      started.set_value(true);
      gtk_main();
      running_ = false;
      g_object_unref(indicator_);
    });
    if (ready.get()) return true;
    // The thread ends by itself after reporting failure; joining it here leaves nothing for the
    // destructor to wait for.
    thread_.join();
    return false;
  }

  void showLock(bool locked) override {
    if (running_) gtkPost([this, locked] { applyLock(locked); });
  }
  void refresh() override {
    if (running_) gtkPost([this] { rebuild(); });
  }
  bool runLockDialog(LockDialogModel& model) override {
    // The model can be passed by reference because this call does not return before the dialog is
    // closed.
    return onTrayAndWait([this, &model] { return lockDialog(pictures_, model); });
  }
  void showAbout(const std::string& versionText) override {
    onTrayAndWait([this, versionText] { return aboutDialog(pictures_, versionText); });
  }
  void showOldAbout(const std::string& titleText, std::function<void()> openPage) override {
    onTrayAndWait([this, titleText, openPage] { return oldAboutDialog(pictures_, titleText, openPage); });
  }
  void runRequestDialog() override {
    onTrayAndWait([this] { return requestDialog(pictures_); });
  }

 private:
  // Without a running tray the answer is false, which for the lock dialog is the same as Cancel.
  // The caller is blocked while the dialog is open, so the tray's thread must not wait for that
  // caller in turn.
  bool onTrayAndWait(std::function<bool()> f) {
    if (!running_) return false;
    return gtkCallAndWait<bool>(f);
  }

  void applyLock(bool locked) {
    TrayIconLook look = trayIconLook(locked);
    app_indicator_set_icon_full(indicator_, look.icon, look.tooltip);
    app_indicator_set_title(indicator_, look.tooltip);
  }

  // Fills a menu from the item list and calls itself for submenus. The same defaultItem is handed
  // down, so the default may sit at any depth, and the last one met wins.
  void fill(GtkWidget* menu, const std::vector<TrayMenuItem>& items, GtkWidget** defaultItem) {
    for (const TrayMenuItem& i : items) {
      GtkWidget* w = nullptr;
      if (i.kind == TrayMenuItem::SEPARATOR) {
        w = gtk_separator_menu_item_new();
      } else if (i.kind == TrayMenuItem::POPUP) {
        w = gtk_menu_item_new_with_label(i.text.c_str());
        GtkWidget* sub = gtk_menu_new();
        fill(sub, i.children, defaultItem);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(w), sub);
      } else {
        // Only a checked item becomes a check item; an unchecked one is plain. A changed state
        // therefore needs a rebuild, not just a new mark.
        w = i.checked ? gtk_check_menu_item_new_with_label(i.text.c_str())
                      : gtk_menu_item_new_with_label(i.text.c_str());
        // Must come before the signal is connected: setting the mark emits "activate" itself, and
        // a connected handler would send the command while the menu is being built.
        if (i.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
        if (i.isDefault) {
          // The text is escaped, so a "&" or "<" in it cannot break the markup.
          char* bold = g_markup_printf_escaped("<b>%s</b>", i.text.c_str());
          gtk_label_set_markup(GTK_LABEL(gtk_bin_get_child(GTK_BIN(w))), bold);
          g_free(bold);
          *defaultItem = w;
        }
        // The id is stored in the pointer value itself, so there is nothing to free.
        g_object_set_data(G_OBJECT(w), "tqv-command", GUINT_TO_POINTER(i.command));
        g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                           auto* tray = static_cast<GtkTray*>(self);
                           uint32_t id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "tqv-command"));
                           // Runs inside GTK's loop and has to return quickly: the launcher may be
                           // waiting in onTrayAndWait for this very thread.
                           tray->onCommand_(id);
                         }),
                         this);
      }
      if (i.greyed) gtk_widget_set_sensitive(w, FALSE);
      gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
    }
  }

  // The indicator keeps one menu; it is emptied and filled again, so the
  // panel's copy follows without a new menu object.
  void rebuild() {
    if (menu_ == nullptr) {
      menu_ = gtk_menu_new();
      app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    }
    gtk_container_foreach(GTK_CONTAINER(menu_), [](GtkWidget* w, gpointer) { gtk_widget_destroy(w); }, nullptr);
    GtkWidget* defaultItem = nullptr;
    // The state is read afresh on each rebuild, so refresh needs no arguments.
    fill(menu_, buildTrayMenu(readTrayState()), &defaultItem);
    // New GTK widgets start hidden, so the items added above must be shown each time.
    gtk_widget_show_all(menu_);
    // A middle click on the icon then activates the default item. The target is set anew because
    // the previous item was destroyed with the old contents.
    if (defaultItem) app_indicator_set_secondary_activate_target(indicator_, defaultItem);
  }

  // A dialog without buttons of its own, with the picture buttons given.
  static GtkWidget* pictureDialog(const std::string& pictures,
                                  std::initializer_list<std::pair<const char*, int>> buttons) {
    GtkWidget* dialog = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(dialog), kProductName);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    for (const auto& [caption, response] : buttons) {
      std::string c = caption;
      // Any caption other than "OK" and "Cancel" gets the request text, so a new kind of button
      // needs its own case here.
      const char* face = c == "OK" ? "확인" : c == "Cancel" ? "취소" : "신청";
      // As an action widget the button ends gtk_dialog_run with its response, with no click
      // handler of its own.
      gtk_dialog_add_action_widget(GTK_DIALOG(dialog), pictureButtonNew(pictures, c, face), response);
    }
    return dialog;
  }

  // Asks for the password until the model accepts it or the user gives up. Only an accepted entry
  // returns true; Cancel or closing the window leaves ok false.
  static bool lockDialog(const std::string& pictures, LockDialogModel& model) {
    GtkWidget* dialog = pictureDialog(pictures, {{"OK", GTK_RESPONSE_OK}, {"Cancel", GTK_RESPONSE_CANCEL}});
    gtk_window_set_decorated(GTK_WINDOW(dialog), FALSE);
    GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* message = gtk_label_new(model.message().c_str());
    GtkWidget* hint = gtk_label_new(model.hint().c_str());
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_max_length(GTK_ENTRY(entry), 255);
    // Enter in the entry triggers the default response, set to OK on the next line.
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_box_pack_start(GTK_BOX(box), message, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(box), hint, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 4);
    gtk_widget_show_all(dialog);
    placeBottomRight(GTK_WINDOW(dialog));
    bool ok = false;
    while (!ok && gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
      // The text belongs to the entry, so it is submitted before the entry is cleared. The message
      // and hint are read again afterwards, since submit may change what the model says.
      ok = model.submit(gtk_entry_get_text(GTK_ENTRY(entry)));
      gtk_entry_set_text(GTK_ENTRY(entry), "");
      gtk_label_set_text(GTK_LABEL(message), model.message().c_str());
      gtk_label_set_text(GTK_LABEL(hint), model.hint().c_str());
      gtk_widget_grab_focus(entry);
    }
    gtk_widget_destroy(dialog);
    return ok;
  }

  static bool aboutDialog(const std::string& pictures, const std::string& versionText) {
    GtkWidget* dialog = pictureDialog(pictures, {{"OK", GTK_RESPONSE_OK}});
    gtk_window_set_decorated(GTK_WINDOW(dialog), FALSE);
    GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    for (const char* text : {kAboutProductLine, versionText.c_str(), kMakerNotice, kMakerNotice2})
      gtk_box_pack_start(GTK_BOX(box), gtk_label_new(text), FALSE, FALSE, 4);
    gtk_widget_show_all(dialog);
    placeBottomRight(GTK_WINDOW(dialog), 1);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return true;
  }

  static void messageBox(GtkWindow* parent, const std::string& text) {
    // The text is passed through "%s" because it can come from the server, and a percent sign in
    // it must not be read as a format.
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                            text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), kProductName);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  }

  // Dialog 100: the product's icon, whose clicks count, the title text,
  // the platform line and the maker's notice; its key filter opens the
  // page after more than five clicks (hosts/tqv-about.h).
  static bool oldAboutDialog(const std::string& pictures, const std::string& titleText,
                             const std::function<void()>& openPage) {
    // Lives on this function's stack while the signal handlers hold its address. That holds
    // because gtk_dialog_run blocks here and the dialog is destroyed before the return.
    struct State {
      OldAboutModel model;
      bool upHeld = false;
      std::function<void()> openPage;
    } state{{}, false, openPage};
    GtkWidget* dialog = gtk_dialog_new_with_buttons(titleText.c_str(), nullptr, GTK_DIALOG_MODAL, "OK",
                                                    GTK_RESPONSE_OK, nullptr);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    // An image has no window of its own and receives no clicks; the event box around it does.
    GtkWidget* icon = gtk_event_box_new();
    gtk_widget_set_name(icon, "tqv-about-icon");
    std::string iconFile = pictures + "/" + trayIconLook(false).icon + ".png";
    gtk_container_add(GTK_CONTAINER(icon), gtk_image_new_from_file(iconFile.c_str()));
    g_signal_connect(icon, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* e, gpointer p) -> gboolean {
                       // A double click arrives as two plain presses and an extra double-press
                       // event. Counting only plain presses makes it two clicks, not three.
                       if (e->type == GDK_BUTTON_PRESS) static_cast<State*>(p)->model.iconClicked();
                       return FALSE;
                     }),
                     &state);
    GtkWidget* texts = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
    for (const char* text : {titleText.c_str(), kOldAboutPlatform, kMakerNotice}) {
      GtkWidget* label = gtk_label_new(text);
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      gtk_box_pack_start(GTK_BOX(texts), label, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 8);
    gtk_box_pack_start(GTK_BOX(row), texts, TRUE, TRUE, 8);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE, 8);
    // Serves both key signals and tells them apart by the event type. The event's state holds
    // modifiers such as Ctrl but not the Up key, so upHeld remembers that one between events. With
    // Ctrl held and Up then pressed, the model is asked with both true.
    auto onKey = +[](GtkWidget*, GdkEventKey* e, gpointer p) -> gboolean {
      auto* st = static_cast<State*>(p);
      bool isUp = e->keyval == GDK_KEY_Up || e->keyval == GDK_KEY_KP_Up;
      if (e->type == GDK_KEY_RELEASE) {
        if (isUp) st->upHeld = false;
        return FALSE;
      }
      if (isUp) st->upHeld = true;
      if (st->model.keyPressed((e->state & GDK_CONTROL_MASK) != 0, st->upHeld)) {
        if (st->openPage) st->openPage();
        // TRUE ends the handling here, so the dialog does not also act on the key.
        return TRUE;
      }
      return FALSE;
    };
    g_signal_connect(dialog, "key-press-event", G_CALLBACK(onKey), &state);
    g_signal_connect(dialog, "key-release-event", G_CALLBACK(onKey), &state);
    gtk_widget_show_all(dialog);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return true;
  }

  // Returns true when the outcome closed the dialog, which is not the same as a granted request: a
  // refusal by the server or a missing setting closes it too.
  static bool requestDialog(const std::string& pictures) {
    GtkWidget* dialog = pictureDialog(pictures, {{"REQ", GTK_RESPONSE_OK}, {"Cancel", GTK_RESPONSE_CANCEL}});
    gtk_window_set_decorated(GTK_WINDOW(dialog), FALSE);
    GtkWidget* grid = gtk_grid_new();
    GtkWidget* fields[3];
    const char* names[3] = {"사용자 이름", "소속", "전화번호"};
    for (int i = 0; i < 3; i++) {
      fields[i] = gtk_entry_new();
      gtk_grid_attach(GTK_GRID(grid), gtk_label_new(names[i]), 0, i, 1, 1);
      gtk_grid_attach(GTK_GRID(grid), fields[i], 1, i, 1, 1);
    }
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), grid, FALSE, FALSE, 4);
    gtk_widget_show_all(dialog);
    placeBottomRight(GTK_WINDOW(dialog));
    bool done = false;
    // The fields are not cleared between rounds, so after an empty field or a failed fetch the
    // user corrects the text instead of typing it all again.
    while (!done && gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
      RequestOutcome r = sendUseRequest(gtk_entry_get_text(GTK_ENTRY(fields[0])),
                                        gtk_entry_get_text(GTK_ENTRY(fields[1])),
                                        gtk_entry_get_text(GTK_ENTRY(fields[2])));
      messageBox(GTK_WINDOW(dialog), r.message);
      done = r.closes;
    }
    gtk_widget_destroy(dialog);
    return done;
  }

  std::function<void(uint32_t)> onCommand_;
  std::thread thread_;
  // Atomic because the tray's thread writes it while other threads read it to decide whether work
  // can be handed over.
  std::atomic<bool> running_{false};
  // Created, used and released on the tray's thread, where the last reference is dropped after the
  // loop ends.
  AppIndicator* indicator_ = nullptr;
  std::string pictures_;  // the folder of the icons and the buttons' pictures
  GtkWidget* menu_ = nullptr;
};

}  // namespace

// Returns null when neither display variable holds a value or when GTK cannot start, so callers
// must check the result before use. A variable set to the empty text counts as unset.
std::unique_ptr<TrayShell> startTrayShell(const std::string& iconDir, const std::string& fallbackDir,
                                          std::function<void(uint32_t command)> onCommand) {
  const char* x = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  if ((x == nullptr || *x == 0) && (wayland == nullptr || *wayland == 0)) return nullptr;
  auto tray = std::make_unique<GtkTray>(std::move(onCommand));
  if (!tray->start(iconDir, fallbackDir)) return nullptr;
  return tray;
}
