// The update programs' messages: a GTK dialog on a desktop, when the
// program was built with GTK (TQV_HAVE_GTK), else the terminal form of the
// message box (standard error, or the system log).
//
// Invariants: dialogs are used only after startUpdateDialogs found a
// display and GTK started on it, on the thread that started it.
#ifndef UPDATE_UP_MESSAGE_H
#define UPDATE_UP_MESSAGE_H

#include <stdlib.h>

#include <string>

#include "platform/msgbox/msgbox.h"

#ifdef TQV_HAVE_GTK
#include <gtk/gtk.h>

#include "update/gtk/up-window.h"
#endif

// A display to show windows on (X11 or Wayland).
inline bool updateHasDisplay() {
  const char* x = getenv("DISPLAY");
  const char* w = getenv("WAYLAND_DISPLAY");
  return (x != nullptr && *x != '\0') || (w != nullptr && *w != '\0');
}

inline bool& updateDialogsOn() {
  static bool on = false;
  return on;
}

// Starts GTK when there is a display; true when windows can be shown.
inline bool startUpdateDialogs() {
#ifdef TQV_HAVE_GTK
  updateDialogsOn() = updateHasDisplay() && gtk_init_check(nullptr, nullptr);
#endif
  return updateDialogsOn();
}

inline void updateMessage(const char* caption, const std::string& text, bool error = true) {
#ifdef TQV_HAVE_GTK
  if (updateDialogsOn()) {
    showUpdateDialog(caption, text.c_str(), error);
    return;
  }
#endif
  (void)error;
  showMessageBox(caption, text.c_str());
}

#endif
