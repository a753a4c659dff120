// The manifest of a folder tree, as a publisher signs it: every regular
// file below the tree (the update's own update.manifest and update.sig
// left out) in path order, mode 0755 when its owner may run it, else 0644,
// with its size and SHA-256.
//
// Invariants: nothing is followed: a symbolic link, or any entry that is
// neither a folder nor a regular file, makes the tree unfit, as does a
// path the name rule refuses; such a tree gets no manifest at all.
#ifndef UPDATE_UP_TREE_H
#define UPDATE_UP_TREE_H

#include <string>

#include "update/up-manifest.h"

bool manifestOfTree(const std::string& tree, const std::string& product, const std::string& version,
                    UpdateManifest* out, std::string* why);

// Writes tree/update.manifest and tree/update.sig, signed with the secret
// key file; false with the reason.
bool signTree(const std::string& tree, const std::string& secretKeyPath, const std::string& product,
              const std::string& version, std::string* why);

#endif
