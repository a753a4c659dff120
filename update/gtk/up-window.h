// TQV-U's windows on a desktop: the update window shown while the update
// is fetched and checked, and the update programs' message dialogs.
//
// The update window: small, without a title bar, above the others and
// centred, without a taskbar button; a bar that pulses on a 150 ms timer
// through its 16 steps, and the files done of those listed. It closes at
// the end of the download, after the hold of up-progress.h when it
// succeeded; the window system cannot close it before.
//
// Invariants: GTK runs on the calling thread and was started before
// (gtk_init_check). The worker's posts reach GTK's thread as an idle call
// that drains the view's queue; at most one such call is pending, and the
// window removes it when it goes, so no call outlives the window.
#ifndef UPDATE_GTK_UP_WINDOW_H
#define UPDATE_GTK_UP_WINDOW_H

#include <gtk/gtk.h>

#include <mutex>
#include <string>

#include "update/up-progress.h"

// One step of the bar, and the steps of one sweep.
constexpr int kUpdatePulseMs = 150;
constexpr int kUpdatePulseSteps = 16;

class UpdateWindow : public ProgressView {
 public:
  UpdateWindow();
  ~UpdateWindow() override;
  UpdateWindow(const UpdateWindow&) = delete;
  UpdateWindow& operator=(const UpdateWindow&) = delete;

  void run() override;

  // What it shows (GTK's thread only).
  GtkWidget* window() const { return window_; }
  std::string filesText() const;
  int pulses() const { return pulses_; }

 private:
  void wake() override;
  void show(const ProgressEvent& e);
  void quit();
  void finish();
  static gboolean drain(gpointer self);
  static gboolean pulse(gpointer self);
  static gboolean close(gpointer self);

  GtkWidget* window_ = nullptr;
  GtkProgressBar* bar_ = nullptr;
  GtkLabel* files_ = nullptr;
  GMainLoop* loop_ = nullptr;
  guint pulseTimer_ = 0, closeTimer_ = 0;
  int pulses_ = 0;
  bool quit_ = false;
  std::mutex wakeLock_;  // pendingWake_
  guint pendingWake_ = 0;
};

// A modal message box captioned caption, with the error or the
// information icon; it returns once OK was pressed.
void showUpdateDialog(const char* caption, const char* text, bool error);

#endif
