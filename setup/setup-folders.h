// The folders and files of an installation as set-up sees them: the
// installation root, the base folder above the program folder, the
// per-user settings file and the index volume folders.
//
// Invariants: every folder these helpers give back ends in exactly one
// "/"; no path is cut at a repeated separator (the rest of it is kept);
// the base folder is the parent of app_path whatever the program folder is
// named, and an empty app_path has none.
#ifndef SETUP_SETUP_FOLDERS_H
#define SETUP_SETUP_FOLDERS_H

#include <string>

// Section and keys of the per-user settings file.
constexpr char kVolumeSection[] = "VOLUME";
constexpr char kVolInitKey[] = "VOL_INIT";
constexpr char kVolPathKey[] = "VOL_PATH";
constexpr char kIconSection[] = "ICON";
constexpr char kIconStatusKey[] = "STATUS";

// The installation root the registry of this process lives in.
std::string setupInstallRoot();

// Turns "\" into "/" and every run of separators into one.
std::string collapseSeparators(const std::string& path);

// The parent of app_path, ending in "/"; false when app_path is empty or
// has no parent ("/" alone).
bool baseFolderOf(const std::string& appPath, std::string* base);

// "<root>/tqv.cfg.<user>", the user's login name or "UnknownUser".
std::string userSettingsPath(const std::string& root);

// True when any of the volume folders below volPath holds an entry, i.e.
// volumes were made there before.
bool volumesPresent(const std::string& volPath);

#endif
