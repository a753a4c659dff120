/*
 * Decides whether a listed name may be written below the installation root, in two stages. The
 * text rule works on the path alone and touches no file; the link check then looks at the real
 * tree, part by part. The link check does not test how the parts are spelled, so a path has to
 * pass the text rule first.
 */
#include "update/up-name.h"

#include <errno.h>
#include <sys/stat.h>

namespace {

bool componentByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '+' || c == '-';
}

bool topFolder(const std::string& c) { return c == "bin" || c == "data" || c == "html" || c == "icon"; }

}  // namespace

std::string listedNameToPath(const std::string& listed) {
  std::string path = listed;
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

bool updatePathAllowed(const std::string& path, std::string* why) {
  if (path.empty() || path.size() > kUpdateNameMax) {
    *why = "the name is empty or longer than 255 bytes";
    return false;
  }
  size_t start = 0;
  for (int index = 0;; index++) {
    size_t slash = path.find('/', start);
    std::string c = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (c.empty() || c.size() > kUpdateComponentMax) {
      *why = "a part of the name is empty or longer than 64 bytes";
      return false;
    }
    if (c[0] == '.') {
      *why = "a part of the name begins with \".\"";
      return false;
    }
    for (unsigned char b : c) {
      if (!componentByte(b)) {
        *why = "the name holds a byte outside A-Z a-z 0-9 . _ + -";
        return false;
      }
    }
    if (index == 0 && !topFolder(c)) {
      *why = "the name is not below bin, data, html or icon";
      return false;
    }
    if (slash == std::string::npos) {
      if (index == 0) {
        *why = "the name has no file below its folder";
        return false;
      }
      return true;
    }
    // After a trailing slash start equals the path's size, where substr still gives an empty part,
    // so "bin/" is refused on the next round.
    start = slash + 1;
  }
}

// Borrows the file rule by adding a one-letter file: data/sub is tested as data/sub/f. The two
// added bytes count, so a folder has at most 253.
bool updateFolderAllowed(const std::string& folder) {
  std::string why;
  return folder.size() + 2 <= kUpdateNameMax && updatePathAllowed(folder + "/f", &why);
}

// True is the refusing answer here, also given when a part cannot be examined.
bool updatePathThroughLink(const std::string& root, const std::string& path, std::string* why) {
  std::string at = root;
  if (!at.empty() && at.back() != '/') at += '/';
  size_t start = 0;
  for (;;) {
    size_t slash = path.find('/', start);
    bool last = slash == std::string::npos;
    at += path.substr(start, last ? std::string::npos : slash - start);
    struct stat st;
    if (lstat(at.c_str(), &st) != 0) {
      // What does not exist yet is made by the update itself, as a folder
      // or as the file; only a part that cannot be looked at is refused.
      if (errno == ENOENT) return false;
      *why = at + " cannot be looked at";
      return true;
    }
    // Tested before the kinds below, since lstat reports a link as neither file nor folder and the
    // reason would then be less exact.
    if (S_ISLNK(st.st_mode)) {
      *why = at + " is a symbolic link";
      return true;
    }
    if (last) {
      if (!S_ISREG(st.st_mode)) {
        *why = at + " is not a regular file";
        return true;
      }
      return false;
    }
    if (!S_ISDIR(st.st_mode)) {
      *why = at + " is not a folder";
      return true;
    }
    at += '/';
    start = slash + 1;
  }
}
