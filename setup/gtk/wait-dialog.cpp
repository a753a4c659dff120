/*
 * Keeps a small window animated while the caller's work runs on a second thread. The calling
 * thread stays in the dialog's main loop, where a timer changes the text and watches an atomic
 * flag that the worker clears at its end. Message and question callbacks cross from the worker to
 * the GTK thread and block until answered, so the loop must keep running until the work is over.
 * Only then is the worker joined, the window destroyed and the result returned.
 */
#include "setup/gtk/wait-dialog.h"

#include <gtk/gtk.h>

#include <atomic>
#include <thread>

#include "hosts/gtk-thread.h"

// Trailing spaces bring the first three forms to the same number of characters, which limits the
// jumping of the text as the dots grow.
const char* const kWaitForms[4] = {"환경 설정을 구성중 입니다.  ", "환경 설정을 구성중 입니다.. ",
                                   "환경 설정을 구성중 입니다...", "환경 설정을 구성중 입니다...."};
const char kWaitFirstText[] = "환경 설정을 구성중 입니다.";

namespace {

const char kCaption[] = "조렌 데스크톱 검색";

// Lives on the stack of runWithWaitDialog, so the timer must be gone before that function returns.
// The worker touches only running, which is why it alone is atomic; the other fields belong to the
// GTK thread.
struct WaitState {
  GtkWidget* dialog = nullptr;
  GtkLabel* label = nullptr;
  std::atomic<bool> running{true};
  int step = 0;
};

// Runs a nested main loop until the box is answered, so ticks go on behind it. The text goes
// through "%s" so that a percent sign in it is printed, not read as a format.
int box(GtkWidget* owner, GtkMessageType type, GtkButtonsType buttons, const std::string& text) {
  GtkWidget* b = gtk_message_dialog_new(GTK_WINDOW(owner), GTK_DIALOG_MODAL, type, buttons, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(b), kCaption);
  gtk_window_set_keep_above(GTK_WINDOW(b), TRUE);
  int r = gtk_dialog_run(GTK_DIALOG(b));
  gtk_widget_destroy(b);
  return r;
}

void aboutBox(GtkWidget* owner) { box(owner, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "setupwait\n버전 1.0"); }

gboolean tick(gpointer p) {
  auto* st = static_cast<WaitState*>(p);
  GdkWindow* w = gtk_widget_get_window(st->dialog);
  // Once the work is over the tick answers OK, which ends the dialog's loop, and removes its own
  // timer, so st is not used by a later tick.
  if (!st->running) {
    if (w) gdk_window_set_cursor(w, nullptr);
    gtk_dialog_response(GTK_DIALOG(st->dialog), GTK_RESPONSE_OK);
    return G_SOURCE_REMOVE;
  }
  // The GDK window exists only once the dialog is realized, and the cursor may be null when the
  // theme has none.
  if (w) {
    GdkCursor* wait = gdk_cursor_new_from_name(gdk_window_get_display(w), "wait");
    gdk_window_set_cursor(w, wait);
    if (wait) g_object_unref(wait);
  }
  gtk_label_set_text(st->label, kWaitForms[st->step]);
  st->step = (st->step + 1) % 4;
  return G_SOURCE_CONTINUE;
}

}  // namespace

int runWithWaitDialog(SetupEnv& env, const std::function<int(SetupEnv&)>& work, int tickMs) {
  WaitState st;
  st.dialog = gtk_dialog_new();
  GtkWindow* window = GTK_WINDOW(st.dialog);
  gtk_window_set_title(window, kCaption);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_window_set_type_hint(window, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_skip_taskbar_hint(window, TRUE);
  gtk_window_set_icon_name(window, "system-software-install");
  GtkWidget* group = gtk_frame_new(nullptr);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_container_set_border_width(GTK_CONTAINER(row), 10);
  gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_icon_name("system-software-install", GTK_ICON_SIZE_DIALOG),
                     FALSE, FALSE, 0);
  st.label = GTK_LABEL(gtk_label_new(kWaitFirstText));
  gtk_label_set_width_chars(st.label, 28);
  gtk_label_set_xalign(st.label, 0);
  gtk_box_pack_start(GTK_BOX(row), GTK_WIDGET(st.label), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(group), row);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(st.dialog))), group, TRUE, TRUE, 0);
  // The other platform's system menu entry, here the window's context menu.
  gtk_widget_add_events(st.dialog, GDK_BUTTON_PRESS_MASK);
  g_signal_connect(st.dialog, "button-press-event", G_CALLBACK(+[](GtkWidget* d, GdkEventButton* e, gpointer) -> gboolean {
                     // Double and triple clicks arrive as other event types, so one right click
                     // opens one menu; other presses go on to the default handling.
                     if (e->type != GDK_BUTTON_PRESS || e->button != 3) return FALSE;
                     GtkWidget* menu = gtk_menu_new();
                     GtkWidget* item = gtk_menu_item_new_with_mnemonic("setupwait 정보(_A)...");
                     g_signal_connect_swapped(item, "activate", G_CALLBACK(+[](GtkWidget* owner) { aboutBox(owner); }), d);
                     gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
                     gtk_widget_show_all(menu);
                     gtk_menu_popup_at_pointer(GTK_MENU(menu), (GdkEvent*)e);
                     return TRUE;
                   }),
                   nullptr);
  gtk_widget_show_all(st.dialog);

  // The callbacks are replaced in a copy, so the caller's env keeps its own tell and ask.
  SetupEnv shown = env;
  GtkWidget* owner = st.dialog;
  shown.tell = [owner](const std::string& text) {
    gtkCallAndWait<int>([&] { return box(owner, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, text); });
  };
  shown.ask = [owner](const std::string& text) {
    return gtkCallAndWait<bool>([&] { return box(owner, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, text) == GTK_RESPONSE_YES; });
  };
  int result = -1;
  // The result is stored before the flag is cleared, so whoever sees running as false finds the
  // result complete. The thread uses shown, result and st by reference; the join below keeps them
  // alive long enough.
  std::thread worker([&] {
    result = work(shown);
    st.running = false;
  });
  // The first tick comes after tickMs, so even work that ends at once leaves the window up that
  // long, showing kWaitFirstText.
  guint timer = g_timeout_add(tickMs, tick, &st);
  // Only the tick closes it; a close asked by the window system waits.
  while (gtk_dialog_run(GTK_DIALOG(st.dialog)) != GTK_RESPONSE_OK || st.running) {
  }
  // Joining before the loop ended would deadlock a worker waiting in tell or ask for the GTK
  // thread.
  worker.join();
  (void)timer;  // it removed itself when it closed the dialog
  gtk_widget_destroy(st.dialog);
  return result;
}
