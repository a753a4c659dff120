// The picture buttons of the launcher's small dialogs (about, privacy lock,
// shared-server request): a GTK button whose whole face is one of the
// product's pictures, "<dir>/<NAME>U.png" while it does not have the focus
// and "<dir>/<NAME>F.png" while it has it (hosts/tqv-about.h names them).
//
// Invariants: GTK's thread only. The pictures are files of the product's
// icon folder, drawn there once when missing (a designer's own files are
// never replaced); a button whose picture cannot be had shows its caption
// as text instead. There is no pressed or disabled picture: a pressed
// button keeps the picture of its focus.
#ifndef HOSTS_TQV_PICTURE_BUTTON_H
#define HOSTS_TQV_PICTURE_BUTTON_H

#include <gtk/gtk.h>

#include <string>

// Draws the two pictures of a caption into dir where they are missing;
// false when one cannot be written. face is the text drawn on them.
bool ensureButtonPictures(const std::string& dir, const std::string& caption, const std::string& face);

// A picture button for the caption ("OK", "Cancel", "REQ"), drawn with the
// face text where its pictures are missing.
GtkWidget* pictureButtonNew(const std::string& dir, const std::string& caption, const std::string& face);

// The picture a picture button shows now ("OKF", ...), "" for another widget.
std::string pictureButtonShown(GtkWidget* button);

#endif
