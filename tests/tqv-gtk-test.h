// Helpers of the tests that drive GTK windows on a virtual display
// (xvfb-run): finding widgets and their texts, synthetic clicks, keys and
// focus changes, screenshots kept in the build folder, and a script run on
// GTK's thread against whichever dialog shows.
//
// Invariants: every helper runs on GTK's thread. A script's source is
// removed when it is done or destroyed, so it never runs past its owner.
#pragma once

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

inline void gtkCollect(GtkWidget* w, std::vector<GtkWidget*>* out) {
  out->push_back(w);
  if (GTK_IS_CONTAINER(w))
    gtk_container_foreach(GTK_CONTAINER(w), [](GtkWidget* c, gpointer o) {
      gtkCollect(c, static_cast<std::vector<GtkWidget*>*>(o));
    }, out);
}

inline std::vector<GtkWidget*> gtkWidgetsOf(GtkWidget* top) {
  std::vector<GtkWidget*> all;
  gtkCollect(top, &all);
  return all;
}

inline std::vector<std::string> gtkLabelsOf(GtkWidget* top) {
  std::vector<std::string> out;
  for (GtkWidget* w : gtkWidgetsOf(top))
    if (GTK_IS_LABEL(w)) out.push_back(gtk_label_get_text(GTK_LABEL(w)));
  return out;
}

// The window as it draws itself, as "<TQV_SCREENSHOT_DIR>/<name>.png":
// drawn anew into a picture, so a part whose repaint is still pending on
// the display shows as it is meant to. Taken before the step changes the
// window (synthetic focus events leave it drawing nothing until its next
// layout); the main loop is not run here, since a box that another thread
// posts would then open inside the script's own step and wait for it.
inline void gtkKeepScreenshot(GtkWidget* top, const std::string& name) {
  ASSERT_TRUE(gtk_widget_get_mapped(top)) << name;
  int width = gtk_widget_get_allocated_width(top), height = gtk_widget_get_allocated_height(top);
  cairo_surface_t* shot = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(shot);
  gtk_widget_draw(top, cr);
  cairo_destroy(cr);
  mkdir(TQV_SCREENSHOT_DIR, 0755);
  std::string path = std::string(TQV_SCREENSHOT_DIR) + "/" + name + ".png";
  EXPECT_EQ(cairo_surface_write_to_png(shot, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
  cairo_surface_destroy(shot);
}

inline GdkSeat* gtkSeat() { return gdk_display_get_default_seat(gdk_display_get_default()); }

inline void gtkSendFocus(GtkWidget* w, bool in) {
  GdkEvent* e = gdk_event_new(GDK_FOCUS_CHANGE);
  e->focus_change.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
  e->focus_change.in = in;
  gtk_widget_send_focus_change(w, e);
  gdk_event_free(e);
}

// A press of the first button at (x, y) of the window given (the widget's
// own when null).
inline void gtkSendClick(GtkWidget* w, GdkWindow* window = nullptr, double x = 0, double y = 0) {
  GdkEvent* e = gdk_event_new(GDK_BUTTON_PRESS);
  e->button.window = GDK_WINDOW(g_object_ref(window ? window : gtk_widget_get_window(w)));
  e->button.button = 1;
  e->button.x = x;
  e->button.y = y;
  gdk_event_set_device(e, gdk_seat_get_pointer(gtkSeat()));
  gtk_widget_event(w, e);
  gdk_event_free(e);
}

inline void gtkSendKey(GtkWidget* w, GdkEventType type, guint keyval, guint state) {
  GdkEvent* e = gdk_event_new(type);
  e->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(w)));
  e->key.keyval = keyval;
  e->key.state = state;
  gdk_event_set_device(e, gdk_seat_get_keyboard(gtkSeat()));
  gtk_widget_event(w, e);
  gdk_event_free(e);
}

// Every 50 ms, hands each mapped dialog and the tick's number to the
// script, until it answers true.
struct GtkDialogScript {
  std::function<bool(GtkWidget* dialog, int tick)> step;
  int ticks = 0;
  guint source = 0;
  explicit GtkDialogScript(std::function<bool(GtkWidget*, int)> s) : step(std::move(s)) {
    source = g_timeout_add(50, [](gpointer self) -> gboolean {
      auto* me = static_cast<GtkDialogScript*>(self);
      GList* tops = gtk_window_list_toplevels();
      bool done = false;
      for (GList* t = tops; t && !done; t = t->next) {
        GtkWidget* w = GTK_WIDGET(t->data);
        if (GTK_IS_DIALOG(w) && gtk_widget_get_mapped(w)) done = me->step(w, me->ticks++);
      }
      g_list_free(tops);
      if (done) me->source = 0;
      return done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
    }, this);
  }
  ~GtkDialogScript() {
    if (source) g_source_remove(source);
  }
  GtkDialogScript(const GtkDialogScript&) = delete;
  GtkDialogScript& operator=(const GtkDialogScript&) = delete;
};
