/*
 * Draws a caption's two button faces as PNG files and builds GTK buttons that swap between them as
 * the focus comes and goes. pictureButtonNew has the missing files drawn first, then stores the
 * folder and the caption on the widget itself. Every focus event reads both back in show to choose
 * the file. The strings belong to the widget and are freed with it, so a button needs no object
 * beside it.
 */
#include "hosts/tqv-picture-button.h"

#include <sys/stat.h>

#include "hosts/tqv-about.h"

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 22;
const char kShownKey[] = "tqv-picture";
const char kDirKey[] = "tqv-picture-dir";
const char kCaptionKey[] = "tqv-picture-caption";

std::string picturePath(const std::string& dir, const std::string& name) { return dir + "/" + name + ".png"; }

// The dialogs' background colour (236, 232, 216), a grey frame, and for
// the focused picture a blue frame of two pixels.
bool drawPicture(const std::string& path, const std::string& face, bool focused) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, focused ? 0.97 : 0.93, focused ? 0.96 : 0.91, focused ? 0.92 : 0.85);
  cairo_paint(cr);
  double line = focused ? 2.0 : 1.0;
  if (focused)
    cairo_set_source_rgb(cr, 0.16, 0.33, 0.70);
  else
    cairo_set_source_rgb(cr, 0.55, 0.55, 0.52);
  cairo_set_line_width(cr, line);
  // Cairo centres a stroke on its path, so the rectangle is inset by half the line to keep the
  // frame inside the picture. With a line of 2 it starts at (1, 1) and measures 62 by 20, and the
  // stroke covers 0 to 64 and 0 to 22.
  cairo_rectangle(cr, line / 2, line / 2, kWidth - line, kHeight - line);
  cairo_stroke(cr);
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Sans 9");
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, face.c_str(), -1);
  int w = 0, h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_move_to(cr, (kWidth - w) / 2.0, (kHeight - h) / 2.0);
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok;
}

void show(GtkWidget* button, bool focused) {
  auto* dir = static_cast<const char*>(g_object_get_data(G_OBJECT(button), kDirKey));
  auto* caption = static_cast<const char*>(g_object_get_data(G_OBJECT(button), kCaptionKey));
  std::string name = buttonPictureName(caption, focused);
  GtkWidget* image = gtk_bin_get_child(GTK_BIN(button));
  if (GTK_IS_IMAGE(image)) gtk_image_set_from_file(GTK_IMAGE(image), picturePath(dir, name).c_str());
  // Setting the key again frees the name stored before it.
  g_object_set_data_full(G_OBJECT(button), kShownKey, g_strdup(name.c_str()), g_free);
}

}  // namespace

bool ensureButtonPictures(const std::string& dir, const std::string& caption, const std::string& face) {
  bool ok = true;
  for (bool focused : {false, true}) {
    std::string path = picturePath(dir, buttonPictureName(caption, focused));
    struct stat st;
    // drawPicture stands before "&& ok" so that a failure on the first picture does not skip the
    // second. An existing file is kept even if face has changed since it was drawn.
    if (stat(path.c_str(), &st) != 0) ok = drawPicture(path, face, focused) && ok;
  }
  return ok;
}

GtkWidget* pictureButtonNew(const std::string& dir, const std::string& caption, const std::string& face) {
  // The plain text button gets none of the keys, so pictureButtonShown answers "" for it.
  if (dir.empty() || !ensureButtonPictures(dir, caption, face)) return gtk_button_new_with_label(face.c_str());
  GtkWidget* button = gtk_button_new();
  gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
  gtk_container_add(GTK_CONTAINER(button), gtk_image_new());
  gtk_widget_set_can_default(button, TRUE);
  g_object_set_data_full(G_OBJECT(button), kDirKey, g_strdup(dir.c_str()), g_free);
  g_object_set_data_full(G_OBJECT(button), kCaptionKey, g_strdup(caption.c_str()), g_free);
  // Needs the folder and the caption set just above, because show builds the file name from them.
  show(button, false);
  auto onFocus = +[](GtkWidget* w, GdkEvent* e, gpointer) -> gboolean {
    show(w, e->focus_change.in != 0);
    // FALSE lets GTK's own focus handling run as well.
    return FALSE;
  };
  g_signal_connect(button, "focus-in-event", G_CALLBACK(onFocus), nullptr);
  g_signal_connect(button, "focus-out-event", G_CALLBACK(onFocus), nullptr);
  return button;
}

std::string pictureButtonShown(GtkWidget* button) {
  auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(button), kShownKey));
  return name ? name : "";
}
