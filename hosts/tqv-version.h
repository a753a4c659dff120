// The version texts of the about dialog and of "tqvctl version".
//
// Invariants: pure functions of their input. The short version is the
// version cut before its second "."; a version with fewer than two "." is
// used whole. kTqvFileVersion is the file version the build compiles in,
// in the comma-separated form of a version resource ("1, 0, 1, 0").
#ifndef HOSTS_TQV_VERSION_H
#define HOSTS_TQV_VERSION_H

#include <string>

extern const char kTqvFileVersion[];

// "Version <short> (Build : <version>)"; both empty for no version.
std::string aboutVersionText(const std::string& version);

// "Zoren Desktop Search Ver " with the first three numbers of a file
// version as "%d.%d.%3d", blanks as "0"; "Zoren Desktop Search Ver 1.0.001"
// for a text with fewer than three ",".
std::string makeVersionTitle(const std::string& fileVersion);

#endif
