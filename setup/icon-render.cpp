/*
 * Loads an image scaled to fit a square, centres it on a transparent canvas and repacks the canvas
 * bytes as 0xAARRGGBB pixels, top row first; out is left untouched when loading fails.
 */
#include "setup/icon-render.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>

bool renderIconFile(const std::string& file, int size, IconImage* out) {
  GError* error = nullptr;
  GdkPixbuf* loaded = gdk_pixbuf_new_from_file_at_size(file.c_str(), size, size, &error);
  if (loaded == nullptr) {
    if (error != nullptr) g_error_free(error);
    return false;
  }
  // An icon narrower or lower than the size is centred on a clear square.
  GdkPixbuf* square = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, size, size);
  // A new pixbuf's memory is not initialized, so the margins would otherwise hold random pixels.
  gdk_pixbuf_fill(square, 0);
  int w = std::min(gdk_pixbuf_get_width(loaded), size), h = std::min(gdk_pixbuf_get_height(loaded), size);
  GdkPixbuf* rgba = gdk_pixbuf_add_alpha(loaded, FALSE, 0, 0, 0);
  // Loading keeps the proportions: a 48 x 24 image at size 16 becomes 16 x 8 and lands at x 0, y
  // 4.
  gdk_pixbuf_copy_area(rgba, 0, 0, w, h, square, (size - w) / 2, (size - h) / 2);
  out->width = out->height = size;
  out->argb.assign(static_cast<size_t>(size) * size, 0);
  const guchar* pixels = gdk_pixbuf_read_pixels(square);
  int stride = gdk_pixbuf_get_rowstride(square);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Rows may be longer than size * 4 bytes, so the row start comes from the stride. The bytes
      // of a pixel are R, G, B, A.
      const guchar* p = pixels + static_cast<size_t>(y) * stride + x * 4;
      out->argb[static_cast<size_t>(y) * size + x] =
          (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
  g_object_unref(rgba);
  g_object_unref(square);
  g_object_unref(loaded);
  return true;
}
