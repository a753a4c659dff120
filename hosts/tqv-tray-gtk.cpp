#include "hosts/tqv-tray-gtk.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <atomic>
#include <future>
#include <thread>

#include "hosts/tqv-launcher.h"
#include "hosts/tqv-request.h"
#include "hosts/tqv-tray-menu.h"

namespace {

// Runs f on the GTK thread (the default main context) at its next turn.
void post(std::function<void()> f) {
  auto* held = new std::function<void()>(std::move(f));
  g_idle_add(
      [](gpointer p) -> gboolean {
        auto* fn = static_cast<std::function<void()>*>(p);
        (*fn)();
        delete fn;
        return G_SOURCE_REMOVE;
      },
      held);
}

// The two icons: a filled disc, blue while open; grey with a red bar
// across it while locked.
bool makeIcon(const std::string& path, bool locked) {
  const int size = 22;
  GdkPixbuf* pb = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  if (pb == nullptr) return false;
  gdk_pixbuf_fill(pb, 0);
  guchar* px = gdk_pixbuf_get_pixels(pb);
  int stride = gdk_pixbuf_get_rowstride(pb);
  for (int y = 0; y < size; y++) {
    for (int x = 0; x < size; x++) {
      int dx = 2 * x - size + 1, dy = 2 * y - size + 1;
      if (dx * dx + dy * dy > (size - 2) * (size - 2)) continue;
      guchar* p = px + y * stride + x * 4;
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
  if (m == nullptr && d) m = gdk_display_get_monitor(d, 0);
  if (m == nullptr) return;
  GdkRectangle area;
  gdk_monitor_get_workarea(m, &area);
  int width = 0, height = 0;
  gtk_window_get_size(w, &width, &height);
  gtk_window_move(w, area.x + area.width - width - moreLeft, area.y + area.height - height);
}

class GtkTray : public TrayShell {
 public:
  explicit GtkTray(std::function<void(uint32_t)> onCommand) : onCommand_(std::move(onCommand)) {}
  ~GtkTray() override {
    if (thread_.joinable()) {
      if (running_) post([] { gtk_main_quit(); });
      thread_.join();
    }
  }

  bool start(const std::string& iconDir, const std::string& fallbackDir) {
    std::promise<bool> started;
    std::future<bool> ready = started.get_future();
    thread_ = std::thread([&, iconDir, fallbackDir] {
      if (!gtk_init_check(nullptr, nullptr)) {
        started.set_value(false);
        return;
      }
      std::string dir = iconFolder(iconDir, fallbackDir);
      // Without a status host the library would fall back to an old-style
      // status icon, whose code reads past the icon theme's search path;
      // the indicator waits for a host instead (tqvctl serves meanwhile).
      auto* klass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
      klass->fallback = [](AppIndicator*) -> GtkStatusIcon* { return nullptr; };
      klass->unfallback = [](AppIndicator*, GtkStatusIcon*) {};
      indicator_ = app_indicator_new("tqv", trayIconLook(false).icon, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
      if (!dir.empty()) app_indicator_set_icon_theme_path(indicator_, dir.c_str());
      app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
      applyLock(readTrayState().locked);
      rebuild();
      running_ = true;
      started.set_value(true);
      gtk_main();
      running_ = false;
      g_object_unref(indicator_);
    });
    if (ready.get()) return true;
    thread_.join();
    return false;
  }

  void showLock(bool locked) override {
    if (running_) post([this, locked] { applyLock(locked); });
  }
  void refresh() override {
    if (running_) post([this] { rebuild(); });
  }
  bool runLockDialog(LockDialogModel& model) override {
    return onTrayAndWait([this, &model] { return lockDialog(model); });
  }
  void showAbout(const std::string& versionText) override {
    onTrayAndWait([versionText] { return aboutDialog(versionText); });
  }
  void runRequestDialog() override {
    onTrayAndWait([] { return requestDialog(); });
  }

 private:
  bool onTrayAndWait(std::function<bool()> f) {
    if (!running_) return false;
    std::promise<bool> done;
    std::future<bool> result = done.get_future();
    post([&] { done.set_value(f()); });
    return result.get();
  }

  void applyLock(bool locked) {
    TrayIconLook look = trayIconLook(locked);
    app_indicator_set_icon_full(indicator_, look.icon, look.tooltip);
    app_indicator_set_title(indicator_, look.tooltip);
  }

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
        w = i.checked ? gtk_check_menu_item_new_with_label(i.text.c_str())
                      : gtk_menu_item_new_with_label(i.text.c_str());
        if (i.checked) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(w), TRUE);
        if (i.isDefault) {
          char* bold = g_markup_printf_escaped("<b>%s</b>", i.text.c_str());
          gtk_label_set_markup(GTK_LABEL(gtk_bin_get_child(GTK_BIN(w))), bold);
          g_free(bold);
          *defaultItem = w;
        }
        g_object_set_data(G_OBJECT(w), "tqv-command", GUINT_TO_POINTER(i.command));
        g_signal_connect(w, "activate", G_CALLBACK(+[](GtkMenuItem* item, gpointer self) {
                           auto* tray = static_cast<GtkTray*>(self);
                           uint32_t id = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "tqv-command"));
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
    fill(menu_, buildTrayMenu(readTrayState()), &defaultItem);
    gtk_widget_show_all(menu_);
    if (defaultItem) app_indicator_set_secondary_activate_target(indicator_, defaultItem);
  }

  static bool lockDialog(LockDialogModel& model) {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(kProductName, nullptr, GTK_DIALOG_MODAL, "OK",
                                                    GTK_RESPONSE_OK, "Cancel", GTK_RESPONSE_CANCEL, nullptr);
    gtk_window_set_decorated(GTK_WINDOW(dialog), FALSE);
    GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    GtkWidget* message = gtk_label_new(model.message().c_str());
    GtkWidget* hint = gtk_label_new(model.hint().c_str());
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_max_length(GTK_ENTRY(entry), 255);
    gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    gtk_box_pack_start(GTK_BOX(box), message, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(box), hint, FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 4);
    gtk_widget_show_all(dialog);
    placeBottomRight(GTK_WINDOW(dialog));
    bool ok = false;
    while (!ok && gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK) {
      ok = model.submit(gtk_entry_get_text(GTK_ENTRY(entry)));
      gtk_entry_set_text(GTK_ENTRY(entry), "");
      gtk_label_set_text(GTK_LABEL(message), model.message().c_str());
      gtk_label_set_text(GTK_LABEL(hint), model.hint().c_str());
      gtk_widget_grab_focus(entry);
    }
    gtk_widget_destroy(dialog);
    return ok;
  }

  static bool aboutDialog(const std::string& versionText) {
    GtkWidget* dialog =
        gtk_dialog_new_with_buttons(kProductName, nullptr, GTK_DIALOG_MODAL, "OK", GTK_RESPONSE_OK, nullptr);
    gtk_window_set_decorated(GTK_WINDOW(dialog), FALSE);
    GtkWidget* box = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new("ZOREN Desktop Search"), FALSE, FALSE, 4);
    gtk_box_pack_start(GTK_BOX(box), gtk_label_new(versionText.c_str()), FALSE, FALSE, 4);
    gtk_widget_show_all(dialog);
    placeBottomRight(GTK_WINDOW(dialog), 1);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return true;
  }

  static void messageBox(GtkWindow* parent, const std::string& text) {
    GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s",
                                            text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), kProductName);
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  }

  static bool requestDialog() {
    GtkWidget* dialog = gtk_dialog_new_with_buttons(kProductName, nullptr, GTK_DIALOG_MODAL, "REQ",
                                                    GTK_RESPONSE_OK, "Cancel", GTK_RESPONSE_CANCEL, nullptr);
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
  std::atomic<bool> running_{false};
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
};

}  // namespace

std::unique_ptr<TrayShell> startTrayShell(const std::string& iconDir, const std::string& fallbackDir,
                                          std::function<void(uint32_t command)> onCommand) {
  const char* x = getenv("DISPLAY");
  const char* wayland = getenv("WAYLAND_DISPLAY");
  if ((x == nullptr || *x == 0) && (wayland == nullptr || *wayland == 0)) return nullptr;
  auto tray = std::make_unique<GtkTray>(std::move(onCommand));
  if (!tray->start(iconDir, fallbackDir)) return nullptr;
  return tray;
}
