// Hiding the product's page folders from the desktop's file managers: the
// name of each folder is listed in the file ".hidden" of its parent folder,
// which GNOME's and KDE's file managers honour.
//
// Invariants: a name is added once (a second run adds nothing); the other
// lines of an existing .hidden are kept as they are, and a line is only
// ever appended. A missing folder is passed over; a .hidden that is a link
// or not a plain file is left alone with a log line.
#ifndef SETUP_HIDDEN_FOLDERS_H
#define SETUP_HIDDEN_FOLDERS_H

#include <functional>
#include <string>
#include <vector>

// The page folders, relative to the program folder app_path: the document
// root html (a link to the installation's html folder) and, inside it, the
// scripts and the skin with its pictures, which the other platform kept
// beside html.
extern const std::vector<std::string> kHiddenPageFolders;

// Lists the folder's last name in its parent's .hidden; true when it is
// listed afterwards (false for a missing folder or a refused .hidden).
bool hideFolder(const std::string& folder, const std::function<void(const std::string&)>& log);

// Hides every page folder below appPath that exists.
void hidePageFolders(const std::string& appPath, const std::function<void(const std::string&)>& log);

#endif
