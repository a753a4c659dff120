/*
 * Walks a folder tree into a sorted manifest and signs it. signTree loads the secret key, has
 * manifestOfTree hash the files, formats the result, checks that the text parses, and only then
 * writes manifest and signature into the tree. The first unfit entry ends the walk with a reason,
 * and *out stays untouched.
 */
#include "update/up-tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/fs/fs-replace.h"
#include "update/up-limits.h"
#include "update/up-name.h"
#include "update/up-sign.h"

namespace fs = std::filesystem;

bool manifestOfTree(const std::string& tree, const std::string& product, const std::string& version,
                    UpdateManifest* out, std::string* why) {
  UpdateManifest m;
  m.product = product;
  m.version = version;
  std::error_code ec;
  fs::recursive_directory_iterator it(tree, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // The status is the link's own, so a symbolic link is neither folder nor regular file and is
    // refused below.
    fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    std::string rel = fs::relative(it->path(), tree, ec).generic_string();
    // rel is the path from the tree's top, so only the two files there are left out, and signing a
    // tree again does not list its earlier manifest. Folders are passed over here but still walked
    // into.
    if (rel == kManifestName || rel == kSignatureName || fs::is_directory(st)) continue;
    if (!fs::is_regular_file(st)) {
      *why = rel + " is not a regular file";
      return false;
    }
    if (!updatePathAllowed(rel, why)) {
      *why = rel + ": " + *why;
      return false;
    }
    ManifestFile f;
    f.path = rel;
    // Only the owner's execute bit counts: 0700 becomes 0755, 0660 becomes 0644.
    f.mode = (st.permissions() & fs::perms::owner_exec) != fs::perms::none ? 0755 : 0644;
    int fd = open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool read = fd >= 0 && sha256OfDescriptor(fd, &f.size, &f.sha256);
    if (fd >= 0) close(fd);
    if (!read) {
      *why = rel + " cannot be read";
      return false;
    }
    m.files.push_back(std::move(f));
  }
  if (ec) {
    *why = tree + " cannot be walked: " + ec.message();
    return false;
  }
  // The walk's order is unspecified; sorting gives the same tree the same text to sign.
  std::sort(m.files.begin(), m.files.end(),
            [](const ManifestFile& a, const ManifestFile& b) { return a.path < b.path; });
  *out = std::move(m);
  return true;
}

bool signTree(const std::string& tree, const std::string& secretKeyPath, const std::string& product,
              const std::string& version, std::string* why) {
  UpdateSecretKey key;
  UpdateManifest m;
  if (!updateCryptoReady()) {
    *why = "libsodium cannot start";
    return false;
  }
  if (!readSecretKeyFile(secretKeyPath, &key, why) || !manifestOfTree(tree, product, version, &m, why)) return false;
  std::string text = formatManifest(m);
  UpdateManifest back;
  if (!parseManifest(text, &back, why)) return false;
  if (fsReplaceFile(why, tree + "/" + kManifestName, text, true) != 0 ||
      fsReplaceFile(why, tree + "/" + kSignatureName, signManifest(text, key), true) != 0)
    return false;
  return true;
}
