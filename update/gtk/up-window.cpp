/*
 * Shows the update's progress in a small GTK window and blocks in a main loop of its own until the
 * download has ended. wake() schedules drain() as an idle call; drain() hands the queued events to
 * show(), which updates the file count or, at the end, quits the loop at once or through
 * closeTimer_. A separate function shows a blocking message box.
 */
#include "update/gtk/up-window.h"

#include "sys/sy-clock.h"

namespace {

constexpr char kWindowTitle[] = "조렌 데스크톱 검색";
constexpr char kCaptionText[] = "조렌 데스크톱 검색을 업데이트하고 있습니다.";
constexpr char kIconName[] = "system-software-update";
constexpr int kBorder = 16;
constexpr int kSpacing = 10;
constexpr int kWidth = 329;
constexpr int kUsPerMs = 1000;

// Done 3 of listed 12 gives "파일 3 / 12".
std::string filesLine(int done, int listed) {
  return "파일 " + std::to_string(done) + " / " + std::to_string(listed);
}

}  // namespace

UpdateWindow::UpdateWindow() {
  loop_ = g_main_loop_new(nullptr, FALSE);
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, kWindowTitle);
  gtk_window_set_decorated(w, FALSE);
  gtk_window_set_keep_above(w, TRUE);
  gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_type_hint(w, GDK_WINDOW_TYPE_HINT_UTILITY);
  gtk_window_set_skip_taskbar_hint(w, TRUE);
  gtk_window_set_resizable(w, FALSE);
  gtk_window_set_icon_name(w, kIconName);
  gtk_widget_set_size_request(window_, kWidth, -1);
  // Only the end of the download closes it.
  g_signal_connect(window_, "delete-event", G_CALLBACK(gtk_true), nullptr);
  GtkWidget* frame = gtk_frame_new(nullptr);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, kSpacing);
  gtk_container_set_border_width(GTK_CONTAINER(column), kBorder);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, kSpacing);
  gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_icon_name(kIconName, GTK_ICON_SIZE_DIALOG), FALSE, FALSE, 0);
  GtkWidget* caption = gtk_label_new(kCaptionText);
  gtk_label_set_xalign(GTK_LABEL(caption), 0);
  gtk_box_pack_start(GTK_BOX(row), caption, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);
  bar_ = GTK_PROGRESS_BAR(gtk_progress_bar_new());
  // A step of 1/16 every 150 ms crosses the bar in 16 * 150 = 2400 ms.
  gtk_progress_bar_set_pulse_step(bar_, 1.0 / kUpdatePulseSteps);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(bar_), FALSE, FALSE, 0);
  files_ = GTK_LABEL(gtk_label_new(""));
  gtk_label_set_xalign(files_, 1);
  gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(files_), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(frame), column);
  gtk_container_add(GTK_CONTAINER(window_), frame);
}

UpdateWindow::~UpdateWindow() {
  {
    // The idle call holds a bare pointer to this window, so it must be gone before the members
    // are.
    std::lock_guard<std::mutex> hold(wakeLock_);
    if (pendingWake_ != 0) g_source_remove(pendingWake_);
    pendingWake_ = 0;
  }
  finish();
  if (window_ != nullptr) gtk_widget_destroy(window_);
  g_main_loop_unref(loop_);
}

std::string UpdateWindow::filesText() const { return gtk_label_get_text(files_); }

void UpdateWindow::run() {
  gtk_widget_show_all(window_);
  pulseTimer_ = g_timeout_add(kUpdatePulseMs, pulse, this);
  if (!quit_) g_main_loop_run(loop_);
  // The timers go first, because the event loop below could still dispatch them on the hidden
  // window.
  finish();
  gtk_widget_hide(window_);
  // The hide reaches the display before whatever comes next.
  while (gtk_events_pending()) gtk_main_iteration();
}

void UpdateWindow::quit() {
  // A quit before the loop runs would be lost: the loop is not entered.
  quit_ = true;
  g_main_loop_quit(loop_);
}

void UpdateWindow::finish() {
  // Runs at the end of run() and again in the destructor; an id of 0 means no timer is set, so the
  // second call does nothing.
  if (pulseTimer_ != 0) g_source_remove(pulseTimer_);
  if (closeTimer_ != 0) g_source_remove(closeTimer_);
  pulseTimer_ = closeTimer_ = 0;
}

void UpdateWindow::wake() {
  std::lock_guard<std::mutex> hold(wakeLock_);
  // The lock is held until the id is stored. drain() may start on GTK's thread at once, and if it
  // cleared the id before this assignment, the stale id would block later wakes.
  if (pendingWake_ == 0) pendingWake_ = g_idle_add(drain, this);
}

gboolean UpdateWindow::drain(gpointer self) {
  auto* me = static_cast<UpdateWindow*>(self);
  {
    std::lock_guard<std::mutex> hold(me->wakeLock_);
    // Cleared before take(), so an event queued while the loop below runs gets a new idle call;
    // cleared afterwards, it could stay queued unseen.
    me->pendingWake_ = 0;
  }
  for (const ProgressEvent& e : me->take()) me->show(e);
  return G_SOURCE_REMOVE;
}

void UpdateWindow::show(const ProgressEvent& e) {
  switch (e.kind) {
    case ProgressEvent::kStarted:
    case ProgressEvent::kFileDone:
      gtk_label_set_text(files_, filesLine(e.done, e.listed).c_str());
      break;
    case ProgressEvent::kEnded: {
      int64_t hold = e.ok ? holdAfterDownloadMs(e.tookMs) : 0;
      if (hold <= 0) {
        quit();
        break;
      }
      // The hold is on the project clock, the timer on the real one.
      guint realMs = static_cast<guint>(sy_clock_real_us(hold) / kUsPerMs);
      // The loop runs on through the hold, so the bar keeps pulsing until close(). A real wait of
      // 2500 us becomes 2 ms; one under 1000 us divides to 0 and is raised to 1.
      closeTimer_ = g_timeout_add(realMs > 0 ? realMs : 1, close, this);
      break;
    }
  }
}

gboolean UpdateWindow::pulse(gpointer self) {
  auto* me = static_cast<UpdateWindow*>(self);
  gtk_progress_bar_pulse(me->bar_);
  me->pulses_++;
  return G_SOURCE_CONTINUE;
}

gboolean UpdateWindow::close(gpointer self) {
  auto* me = static_cast<UpdateWindow*>(self);
  // GLib drops this timer when the callback returns G_SOURCE_REMOVE, so finish() must not find its
  // id.
  me->closeTimer_ = 0;
  me->quit();
  return G_SOURCE_REMOVE;
}

void showUpdateDialog(const char* caption, const char* text, bool error) {
  // The text goes through "%s" so that a percent sign in it is not read as a format.
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, error ? GTK_MESSAGE_ERROR : GTK_MESSAGE_INFO,
                                          GTK_BUTTONS_OK, "%s", text);
  gtk_window_set_title(GTK_WINDOW(box), caption);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration();
}
