// Rendering of an icon file (PNG, SVG through librsvg, XPM) at a size,
// through gdk-pixbuf, into the pixels the icon writer takes.
#ifndef SETUP_ICON_RENDER_H
#define SETUP_ICON_RENDER_H

#include <string>

#include "setup/ico-writer.h"

// false when the file cannot be read.
bool renderIconFile(const std::string& file, int size, IconImage* out);

#endif
