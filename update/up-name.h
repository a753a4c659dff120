// The name rule of an update: which relative paths an update may write
// below the installation root.
//
// Invariants: a path that passes is at most kUpdateNameMax bytes of
// components joined by single "/"; each component is 1 to
// kUpdateComponentMax bytes of A-Z a-z 0-9 . _ + -, and none begins with
// "." (so neither "." nor ".." nor a hidden name); the first is one of the
// installation's folders bin, data, html or icon. Such a path can never
// leave the root by its text: what remains is a link inside the tree,
// which updatePathThroughLink finds before anything is changed.
#ifndef UPDATE_UP_NAME_H
#define UPDATE_UP_NAME_H

#include <string>

constexpr size_t kUpdateNameMax = 255;
constexpr size_t kUpdateComponentMax = 64;

// The listed name as a path: every "\" read as "/".
std::string listedNameToPath(const std::string& listed);

// True when path passes the rule; else false with the reason in why.
bool updatePathAllowed(const std::string& path, std::string* why);

// True when folder could hold a path that passes (a folder an apply may
// make or remove: "icon", "data/sub").
bool updateFolderAllowed(const std::string& folder);

// True when some existing part of path below root (a folder on the way or
// the file itself) is a symbolic link, or a folder on the way is not a
// folder, or the file is there and is not a regular file; why names the
// part. Nothing is followed: every part is looked at with lstat.
bool updatePathThroughLink(const std::string& root, const std::string& path, std::string* why);

#endif
