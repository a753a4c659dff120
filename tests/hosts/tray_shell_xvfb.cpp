// The tray shell on a real display and session bus (run under xvfb-run and
// dbus-run-session): a stand-in status host takes the indicator's
// registration, reads its title, icon and menu over D-Bus as a desktop's
// panel does, clicks items and the middle button, and sees the commands
// arrive; without a display there is no tray.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "hosts/host-reg.h"
#include "hosts/tqv-about.h"
#include "hosts/tqv-picture-button.h"
#include "hosts/tqv-tray-gtk.h"
#include "hosts/tqv-tray-menu.h"
#include "hosts/tqv-version.h"
#include "tests/hosts/tqvi_fixture.h"
#include "tests/tqv-gtk-test.h"
#include "websupport/ws-lockstate.h"

namespace {

const char kWatcherXml[] =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "<signal name='StatusNotifierItemRegistered'><arg type='s'/></signal>"
    "</interface></node>";

// The status host stand-in: its own bus connection and main context on a
// thread of its own; it keeps the item's bus name and object path.
struct StatusHost {
  // A context of its own lets the watcher answer on its thread while the test's thread sits in a
  // blocking call.
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  GDBusConnection* bus = nullptr;
  std::thread thread;
  std::mutex lock;
  // Where the indicator can be reached; both are empty until it registers. They are written on the
  // host's thread and need lock.
  std::string itemName, itemPath;

  StatusHost() {
    // GDBus runs an object's handlers in the context that was the thread default when the object
    // was registered. Without this push they would go to the default context instead of the one
    // the thread below runs.
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    // Opens a separate connection instead of the process's shared one, so the host is a different
    // bus client from the tray, as a panel would be. The message-bus flag makes GDBus introduce
    // itself to the bus, which it needs before it can own a name.
    bus = g_dbus_connection_new_for_address_sync(
        address, (GDBusConnectionFlags)(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    EXPECT_NE(bus, nullptr) << (error ? error->message : "");
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {
        [](GDBusConnection*, const gchar* sender, const gchar*, const gchar*, const gchar* method,
           GVariant* params, GDBusMethodInvocation* call, gpointer self) {
          // self is the pointer given at registration, this StatusHost.
          auto* host = static_cast<StatusHost*>(self);
          if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
            const gchar* service = nullptr;
            // "&s" borrows the text from params, so it is copied into the strings below before the
            // call ends.
            g_variant_get(params, "(&s)", &service);
            std::lock_guard<std::mutex> hold(host->lock);
            // An item may register with an object path or with a bus name. "/org/x/item" gives the
            // sender as name and that text as path; ":1.7" gives ":1.7" as name and the usual
            // "/StatusNotifierItem" as path.
            host->itemName = service && service[0] == '/' ? sender : service;
            host->itemPath = service && service[0] == '/' ? service : "/StatusNotifierItem";
          }
          // Each method gets an empty reply, also the one that is otherwise ignored, because a
          // caller left without a reply would wait until its time-out.
          g_dbus_method_invocation_return_value(call, nullptr);
        },
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError**,
           gpointer) -> GVariant* {
          // Tells the indicator that somebody is there to show it.
          if (g_strcmp0(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
          if (g_strcmp0(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
          // Left for the list of registered items, which is given as empty.
          return g_variant_new_strv(nullptr, 0);
        },
        nullptr,
        {}};
    // The object is in place before the name is asked for, so a client that sees the name appear
    // can call it straight away.
    g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, this,
                                      nullptr, &error);
    // The registration holds its own reference to the interface description, so this one can go.
    g_dbus_node_info_unref(node);
    GVariant* owned = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", "org.kde.StatusNotifierWatcher", 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, &error);
    EXPECT_NE(owned, nullptr) << (error ? error->message : "");
    if (owned) g_variant_unref(owned);
    g_main_context_pop_thread_default(context);
    // Started last, when the object and the name are set up. Calls that came in before wait in the
    // context until the loop runs.
    thread = std::thread([this] {
      g_main_context_push_thread_default(context);
      g_main_loop_run(loop);
      g_main_context_pop_thread_default(context);
    });
  }
  ~StatusHost() {
    // The loop is stopped and the thread joined before the connection, loop and context are
    // released, since the thread uses them until it returns.
    g_main_loop_quit(loop);
    thread.join();
    g_object_unref(bus);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }
  // Polled from the test's thread while the watcher's thread may be storing the name, hence the
  // lock.
  bool registered() {
    std::lock_guard<std::mutex> hold(lock);
    return !itemName.empty();
  }
  // A method call on the item's side; null on failure.
  GVariant* call(const std::string& path, const char* iface, const char* method, GVariant* args) {
    std::string name;
    {
      // Held for the copy alone. The call below can block for up to five seconds, and the
      // watcher's thread takes the same lock when an item registers.
      std::lock_guard<std::mutex> hold(lock);
      name = itemName;
    }
    GError* error = nullptr;
    GVariant* r = g_dbus_connection_call_sync(bus, name.c_str(), path.c_str(), iface, method, args, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error) {
      // Adds a failure but lets the test go on, so callers must check for null. The caller owns
      // the returned value and has to unref it.
      ADD_FAILURE() << method << ": " << error->message;
      g_error_free(error);
    }
    return r;
  }
  // Get answers with the value wrapped in a variant, hence the two unpacking steps. Title and
  // IconName are strings while Menu is an object path, and both kinds are read as text; another
  // type, or a failed call, gives "".
  std::string itemProperty(const char* name) {
    GVariant* r = call(itemPath, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (r == nullptr) return "";
    GVariant* inner = nullptr;
    g_variant_get(r, "(v)", &inner);
    std::string out = g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) ||
                              g_variant_is_of_type(inner, G_VARIANT_TYPE_OBJECT_PATH)
                          ? g_variant_get_string(inner, nullptr)
                          : "";
    g_variant_unref(inner);
    g_variant_unref(r);
    return out;
  }
};

// One node of the menu tree, flattened: depth 1 is an item of the menu itself, depth 2 one inside
// a popup.
struct MenuEntry {
  int id;
  std::string label;
  int depth;
};

// Flattens a menu node and what lies below it into out, parents before their children, which is
// the order the panel shows.
void walk(GVariant* node, int depth, std::vector<MenuEntry>* out) {
  gint32 id = 0;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  // A node is its id, its properties and its children. The "@" forms return new references, which
  // are released at the end.
  g_variant_get(node, "(i@a{sv}@av)", &id, &props, &children);
  const gchar* label = nullptr;
  const gchar* type = nullptr;
  // The texts are borrowed from props and stay valid until props is released, after they have been
  // copied into out.
  g_variant_lookup(props, "label", "&s", &label);
  g_variant_lookup(props, "type", "&s", &type);
  // Depth 0 is the root that holds the menu and is no item itself. A separator is told by its
  // type, since it has no label to go by.
  if (depth > 0) out->push_back({id, type && g_strcmp0(type, "separator") == 0 ? "---" : label ? label : "", depth});
  GVariantIter it;
  g_variant_iter_init(&it, children);
  GVariant* child = nullptr;
  // Each child comes unwrapped from its variant with a reference of its own, released after the
  // recursion.
  while (g_variant_iter_next(&it, "v", &child)) {
    walk(child, depth + 1, out);
    g_variant_unref(child);
  }
  g_variant_unref(props);
  g_variant_unref(children);
}

// Asks up to 200 times, 50 ms apart, so it gives up after about ten seconds, and then asks once
// more for the result. The condition runs again after it first held, so it must bear repeating.
template <typename F>
bool waitFor(F cond) {
  for (int i = 0; i < 200 && !cond(); i++) usleep(50000);
  return cond();
}

TEST(TrayShell, TheIndicatorAsAStatusHostSeesIt) {
  ASSERT_NE(getenv("DISPLAY"), nullptr) << "run under xvfb-run";
  TempRegistry registry;
  writeDword(kIndexKey, "I20", 1);
  // Created before the tray, so the watcher is on the bus when the indicator looks for it.
  StatusHost host;
  std::mutex lock;
  std::vector<uint32_t> commands;
  std::string icons = registry.root + "/icon";
  auto tray = startTrayShell(icons, registry.root + "/run", [&](uint32_t id) {
    // The command can arrive on another thread than the test's, so the list is guarded.
    std::lock_guard<std::mutex> hold(lock);
    commands.push_back(id);
  });
  ASSERT_NE(tray, nullptr);
  ASSERT_TRUE(waitFor([&] { return host.registered(); }));
  // Polled, because the registration may be seen before the icon name is in place.
  EXPECT_TRUE(waitFor([&] { return host.itemProperty("IconName") == "129"; }));
  EXPECT_EQ(host.itemProperty("Title"), "조렌 데스크톱 검색");
  // The icon name is a file name without its ending, so a panel can draw it only if the tray has
  // put the picture in that folder.
  EXPECT_EQ(access((icons + "/129.png").c_str(), R_OK), 0);
  EXPECT_EQ(access((icons + "/138.png").c_str(), R_OK), 0);
  std::string menuPath = host.itemProperty("Menu");
  ASSERT_FALSE(menuPath.empty());
  auto layout = [&] {
    std::vector<MenuEntry> entries;
    // Parent 0 with depth -1 asks for the whole tree from the root, and the empty list of names
    // asks for all properties.
    GVariant* r = host.call(menuPath, "com.canonical.dbusmenu", "GetLayout",
                            g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (r == nullptr) return entries;
    // The reply's first member is the layout's revision; the second is the root node.
    GVariant* root = g_variant_get_child_value(r, 1);
    walk(root, 0, &entries);
    g_variant_unref(root);
    g_variant_unref(r);
    return entries;
  };
  auto labels = [](const std::vector<MenuEntry>& entries) {
    std::vector<std::string> out;
    // Depth 1 gets no indent and depth 2 gets two blanks, the form want is built in below.
    for (const MenuEntry& e : entries) out.push_back(std::string(2 * (e.depth - 1), ' ') + e.label);
    return out;
  };
  // The model's items, in its order, as the panel shows them.
  std::vector<std::string> want;
  // Built from the same registry state the tray reads, so the test compares the tray with the
  // model and not with a fixed list.
  for (const TrayMenuItem& i : buildTrayMenu(readTrayState())) {
    want.push_back(i.kind == TrayMenuItem::SEPARATOR ? "---" : i.text);
    for (const TrayMenuItem& k : i.children) want.push_back("  " + k.text);
  }
  std::vector<MenuEntry> entries = layout();
  std::vector<std::string> got = labels(entries);
  for (std::string& g : got)  // the default item's bold markup
    if (g.find("<b>") != std::string::npos) g = g.substr(g.find("<b>") + 3, g.find("</b>") - g.find("<b>") - 3);
  EXPECT_EQ(got, want);
  // A click on "정보" and the middle click reach their commands.
  int about = -1;
  // The tray's menu gives out the ids, so the item is found by its label.
  for (const MenuEntry& e : entries)
    if (e.label == "정보") about = e.id;
  ASSERT_GE(about, 0);
  // A menu click is an event with the item's id, its kind, a value and a time. The reply does not
  // prove that the command has run, which is why the commands are awaited below.
  GVariant* r = host.call(menuPath, "com.canonical.dbusmenu", "Event",
                          g_variant_new("(isvu)", about, "clicked", g_variant_new_int32(0), 0u));
  if (r) g_variant_unref(r);
  // SecondaryActivate is what a panel calls for a middle click. It must give 32772, the command of
  // the menu's default item.
  r = host.call(host.itemPath, "org.kde.StatusNotifierItem", "SecondaryActivate", g_variant_new("(ii)", 0, 0));
  if (r) g_variant_unref(r);
  EXPECT_TRUE(waitFor([&] {
    std::lock_guard<std::mutex> hold(lock);
    return commands.size() >= 2;
  }));
  {
    std::lock_guard<std::mutex> hold(lock);
    // Compares the whole list: the item's click first, the middle click second, and no third
    // command.
    EXPECT_EQ(commands, (std::vector<uint32_t>{CMD_ABOUT, 32772}));
  }
  // The lock: icon 138 and its tooltip; the menu, built again, offers the unlock.
  ASSERT_EQ(WriteLockState(1), 0);
  // showLock() changes the icon and title, and refresh() rebuilds the menu from the stored state.
  // The state therefore has to be written before both.
  tray->showLock(true);
  tray->refresh();
  EXPECT_TRUE(waitFor([&] { return host.itemProperty("IconName") == "138"; }));
  EXPECT_EQ(host.itemProperty("Title"), "잠금설정이 되어 있습니다.");
  EXPECT_TRUE(waitFor([&] {
    // Fetches the layout anew on each try, since the rebuilt menu reaches the bus some time after
    // refresh() returns.
    for (const MenuEntry& e : layout())
      if (e.label == "잠금해제") return true;
    return false;
  }));
  // Ends the tray while the list and the mutex its callback uses still exist.
  tray.reset();
}

// Without a status host the indicator stays unregistered, and menu
// rebuilds and icon changes must not break it.
TEST(TrayShell, NoStatusHostNoHarm) {
  TempRegistry registry;
  auto tray = startTrayShell(registry.root + "/icon", registry.root + "/run", [](uint32_t) {});
  ASSERT_NE(tray, nullptr);
  for (int i = 0; i < 10; i++) {
    // The pause in each round gives the tray time to carry out the rebuild and the icon change
    // before the next pair arrives.
    tray->refresh();
    tray->showLock(i % 2 == 0);
    usleep(50000);
  }
  tray.reset();
}

// Plays the user at the tray's dialogs from the tray's own thread: types
// the next text into the dialog's entries and presses its first button;
// a message box is read and closed.
struct DialogUser {
  std::mutex lock;
  // Taken from the front, one set for each press; the strings in a set fill the entries from top
  // to bottom.
  std::vector<std::vector<std::string>> entries;  // one set a press
  std::vector<std::string> said;                  // message boxes and labels seen
  guint source = 0;
  // The timer belongs to the default main context, which the tray's thread runs, so tick() may use
  // GTK there. It comes every 50 ms and also fires while a dialog runs its nested loop.
  DialogUser() {
    source = g_timeout_add(50, [](gpointer self) -> gboolean { return static_cast<DialogUser*>(self)->tick(); },
                           this);
  }
  // The timer holds a plain pointer to this object and must not outlive it.
  ~DialogUser() { g_source_remove(source); }
  gboolean tick() {
    GList* tops = gtk_window_list_toplevels();
    // A message box runs inside the dialog that showed it: it goes first.
    tops = g_list_sort(tops, [](gconstpointer a, gconstpointer b) {
      // Negative when a is a message box and b is not, which sorts a to the front.
      return (int)GTK_IS_MESSAGE_DIALOG(b) - (int)GTK_IS_MESSAGE_DIALOG(a);
    });
    for (GList* t = tops; t; t = t->next) {
      GtkWidget* w = GTK_WIDGET(t->data);
      // Skips windows that are no dialogs and dialogs that exist but are not shown.
      if (!GTK_IS_DIALOG(w) || !gtk_widget_get_visible(w)) continue;
      std::vector<GtkWidget*> all = gtkWidgetsOf(w);
      std::lock_guard<std::mutex> hold(lock);
      if (GTK_IS_MESSAGE_DIALOG(w)) {
        gchar* text = nullptr;
        g_object_get(w, "text", &text, nullptr);
        said.push_back(text ? text : "");
        g_free(text);
        // One dialog is served in a tick. The response may destroy it, and the list holds no
        // references to its windows, so the loop ends here instead of going on.
        gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
        break;
      }
      // With no set left the dialog stays open and untouched. A test therefore has to supply a set
      // for each press it needs, or the call that runs the dialog does not return.
      if (entries.empty()) break;
      std::vector<std::string> next = entries.front();
      entries.erase(entries.begin());
      std::vector<GtkWidget*> fields;
      for (GtkWidget* c : all) {
        // Empty labels and the captions inside buttons are left out, so said holds just the texts
        // the user reads.
        if (GTK_IS_LABEL(c) && *gtk_label_get_text(GTK_LABEL(c)) && !gtk_widget_get_ancestor(c, GTK_TYPE_BUTTON))
          said.push_back(gtk_label_get_text(GTK_LABEL(c)));
        if (GTK_IS_ENTRY(c)) fields.push_back(c);
      }
      // Top to bottom, as the user sees them.
      std::stable_sort(fields.begin(), fields.end(), [](GtkWidget* a, GtkWidget* b) {
        // The order in the widget tree need not be the order on the screen, so the vertical
        // position decides.
        GtkAllocation x, y;
        gtk_widget_get_allocation(a, &x);
        gtk_widget_get_allocation(b, &y);
        return x.y < y.y;
      });
      // Stops at the shorter of the two, so extra entries keep their text and extra strings are
      // dropped.
      for (size_t k = 0; k < fields.size() && k < next.size(); k++)
        gtk_entry_set_text(GTK_ENTRY(fields[k]), next[k].c_str());
      gtk_dialog_response(GTK_DIALOG(w), GTK_RESPONSE_OK);
      break;
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
  }
};

TEST(TrayShell, TheDialogsTakeWhatIsTyped) {
  TempRegistry registry;
  auto tray = startTrayShell(registry.root + "/icon", registry.root + "/run", [](uint32_t) {});
  ASSERT_NE(tray, nullptr);
  DialogUser user;
  {
    std::lock_guard<std::mutex> hold(user.lock);
    // Three presses: an empty password, which is refused with a message; " pw "; and "pw" as its
    // repetition. The last two match and the model keeps "pw", so blanks at the ends don't count.
    user.entries = {{""}, {" pw "}, {"pw"}};
  }
  LockDialogModel model(true, "");
  // Returns when the dialog has closed, so the entries have to be queued before it.
  EXPECT_TRUE(tray->runLockDialog(model));
  EXPECT_EQ(model.password(), "pw");
  {
    std::lock_guard<std::mutex> hold(user.lock);
    EXPECT_EQ(user.said, (std::vector<std::string>{"잠금설정 비밀번호를 등록하세요.", "비밀번호가 입력되지 않았습니다.",
                                                   "잠금설정 비밀번호를 등록하세요.", "잠금설정 비밀번호를 확인합니다.",
                                                   "다시 입력해 주세요."}));
    user.said.clear();
    // The request: an empty name keeps the dialog open; without F1 it closes.
    user.entries = {{"", "b", "c"}, {"a", "b", "c"}};
  }
  // The first set has no name and brings a message with the dialog left open; the second is
  // complete and meets the message about the server's address.
  tray->runRequestDialog();
  {
    std::lock_guard<std::mutex> hold(user.lock);
    std::vector<std::string> boxes;
    // said also holds the dialog's own labels, so the two messages are picked out by a piece of
    // their text.
    for (const std::string& t : user.said)
      if (t.find("입력하세요") != std::string::npos || t.find("Desktop Server") != std::string::npos)
        boxes.push_back(t);
    EXPECT_EQ(boxes, (std::vector<std::string>{"사용자 이름을 입력하세요.",
                                               "Desktop Server IP가 설정되어 있지 않습니다. IP 설정후 다시 시도해 주십시오."}));
  }
  tray.reset();
}

// Dialog 155 with its picture button, and dialog 100 with its hidden key,
// each kept as a screenshot.
TEST(TrayShell, TheAboutDialogsAndTheirPictureButtons) {
  TempRegistry registry;
  std::string icons = registry.root + "/icon";
  auto tray = startTrayShell(icons, registry.root + "/run", [](uint32_t) {});
  ASSERT_NE(tray, nullptr);
  std::mutex lock;
  std::vector<std::string> labels, pictures;
  {
    // The script is called again and again with a rising tick until it returns true. The block
    // ends it before the next dialog gets its own script.
    GtkDialogScript script([&](GtkWidget* dialog, int tick) {
      if (tick < 3) return false;  // drawn first
      std::lock_guard<std::mutex> hold(lock);
      labels = gtkLabelsOf(dialog);
      gtkKeepScreenshot(dialog, "about-155");
      for (GtkWidget* w : gtkWidgetsOf(dialog)) {
        // An empty name means that the widget is no picture button.
        if (pictureButtonShown(w).empty()) continue;
        // Notes the picture before focus, with focus and after it. For the one button this gives
        // OKU, OKF and OKU, so losing the focus must bring the first picture back.
        pictures.push_back(pictureButtonShown(w));
        gtkSendFocus(w, true);
        pictures.push_back(pictureButtonShown(w));
        gtkSendFocus(w, false);
        pictures.push_back(pictureButtonShown(w));
      }
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      return true;
    });
    // Blocks until the script closes the dialog, so what the script gathered can be read
    // afterwards.
    tray->showAbout("Version 1.3 (Build : 1.3.004)");
  }
  EXPECT_EQ(labels, (std::vector<std::string>{kAboutProductLine, "Version 1.3 (Build : 1.3.004)", kMakerNotice,
                                              kMakerNotice2}));
  EXPECT_EQ(pictures, (std::vector<std::string>{"OKU", "OKF", "OKU"}));
  for (const char* p : {"/OKU.png", "/OKF.png"}) EXPECT_EQ(access((icons + p).c_str(), R_OK), 0) << p;

  // Raised by the tray's callback and read both in the script and by the test.
  std::atomic<int> opened{0};
  std::string title;
  std::vector<int> opensSeen;
  {
    GtkDialogScript script([&](GtkWidget* dialog, int tick) {
      if (tick < 3) return false;
      std::lock_guard<std::mutex> hold(lock);
      title = gtk_window_get_title(GTK_WINDOW(dialog));
      labels = gtkLabelsOf(dialog);
      GtkWidget* icon = nullptr;
      for (GtkWidget* w : gtkWidgetsOf(dialog))
        if (g_strcmp0(gtk_widget_get_name(w), "tqv-about-icon") == 0) icon = w;
      // The dialog is closed on this path too, since showOldAbout() would otherwise never return
      // and the test would hang.
      if (icon == nullptr) {
        ADD_FAILURE() << "no icon";
        gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
        return true;
      }
      gtkKeepScreenshot(dialog, "about-100");
      // Five clicks are not enough; Ctrl without Up is not the key.
      for (int i = 0; i < 5; i++) gtkSendClick(icon);
      // Ctrl+Up after five clicks must do nothing, and it must not clear the count either: the
      // next single click is enough to make the key work.
      gtkSendKey(dialog, GDK_KEY_PRESS, GDK_KEY_Up, GDK_CONTROL_MASK);
      gtkSendKey(dialog, GDK_KEY_RELEASE, GDK_KEY_Up, GDK_CONTROL_MASK);
      opensSeen.push_back(opened);
      gtkSendClick(icon);
      // The sixth click is in by now, but Ctrl with another letter must not open anything.
      gtkSendKey(dialog, GDK_KEY_PRESS, GDK_KEY_a, GDK_CONTROL_MASK);
      opensSeen.push_back(opened);
      // Opens once, raising opened from 0 to 1.
      gtkSendKey(dialog, GDK_KEY_PRESS, GDK_KEY_Up, GDK_CONTROL_MASK);  // Ctrl and Up held
      opensSeen.push_back(opened);
      // The same key without new clicks leaves opened at 1, because the opening used up the
      // clicks.
      gtkSendKey(dialog, GDK_KEY_PRESS, GDK_KEY_Up, GDK_CONTROL_MASK);  // the count began again
      gtkSendKey(dialog, GDK_KEY_RELEASE, GDK_KEY_Up, GDK_CONTROL_MASK);
      opensSeen.push_back(opened);
      gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
      return true;
    });
    // From "1, 3, 4, 0" the title takes 1.3.004: the third number is filled up to three digits and
    // the fourth is not shown.
    tray->showOldAbout(makeVersionTitle("1, 3, 4, 0"), [&] { opened++; });
  }
  EXPECT_EQ(title, "Zoren Desktop Search Ver 1.3.004");
  EXPECT_EQ(labels, (std::vector<std::string>{"Zoren Desktop Search Ver 1.3.004", kOldAboutPlatform, kMakerNotice,
                                              "OK"}));
  // The four readings in order: after five clicks, after the wrong key, after the right key, and
  // after the right key again.
  EXPECT_EQ(opensSeen, (std::vector<int>{0, 0, 1, 1}));
  tray.reset();
}

TEST(TrayShell, NoDisplayNoTray) {
  // Copied before unsetenv(), since the pointer from getenv() need not stay valid once the
  // environment changes.
  std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  // GTK can also connect through Wayland, so both variables have to go for there to be no display.
  unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(startTrayShell("/nonexistent", "/nonexistent", [](uint32_t) {}), nullptr);
  // Puts the display back for tests that run later in the same process; if none was set, it stays
  // unset.
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
}

}  // namespace
