// Icon extraction for the result pages: the 16-pixel icon of every file
// extension the desktop knows, written as "<root>/icon/ico.<ext>.ico" (the
// extension in lower case, as the pages ask for it), "<root>/icon/ico.ico"
// (the desktop's generic file icon, which the pages show for the others), the
// list file "<app_path>/~tmp0415" the web server reads, and the report in
// the per-user settings file (ICON STATUS "SUCCESS" or "FAIL").
//
// List file: the number of extensions found, then one line per extension
// whose icon file was made, in upper case, those of at most 11 characters;
// on failure a last line "== FAILURE ==". Lines end in a line feed.
//
// Invariants: only extensions of letters, digits, "_", "+" and "-" become
// file names (the others are counted and left out), so no name reaches
// outside the icon folder; the icon folder and the list file are both
// placed from app_path, never from the current folder. Success means at
// least one extension, and at least half of them with an icon file that
// counts as written.
#ifndef SETUP_ICONPREP_RUN_H
#define SETUP_ICONPREP_RUN_H

#include <functional>
#include <string>
#include <vector>

#include "setup/ico-writer.h"

struct IconPrepEnv {
  std::string appPath;   // the program folder; "" is the current folder
  std::string settingsPath;  // the per-user settings file
  std::string mimeDir = "/usr/share/mime";
  std::vector<std::string> iconDirs = {"/usr/share/icons"};
  std::string theme = "Adwaita";
  // Renders an icon file at 16 x 16; false when it cannot be read.
  std::function<bool(const std::string& file, IconImage* out)> render;
  std::function<void(const std::string&)> tell;
};

// True when ext may become a file name.
bool iconExtensionAllowed(const std::string& ext);

// 0 when it ran to its end (whatever the report), -1 when the list file or
// the icon folder cannot be made (no report then).
int extractIcons(const IconPrepEnv& env);

#endif
