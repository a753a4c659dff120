// The manifest of an update: the signed list of every file it installs,
// with its mode, size and SHA-256.
//
// Format (UTF-8, every line ends in LF, at most kManifestMaxBytes bytes
// and kManifestMaxFiles files):
//   TQV-UPDATE 1
//   product <product line>
//   version <version>
//   file <mode, 4 octal digits> <size, decimal> <64 lower-case hex digits> <path>
//   ...
// The file lines are in the order the files are installed; the paths are
// relative, joined by "/" (the name rule, up-name.h, is checked apart).
//
// Invariants: the parser reads only the bytes given, checks every field's
// form and bound before it keeps it (a mode of no more than rwxr-xr-x, a
// size of at most kUpdateMaxBytes), refuses a path named twice or one that
// is a folder of another, and never fails other than by its result (it is
// fuzzed). formatManifest writes what the parser reads back equal.
#ifndef UPDATE_UP_MANIFEST_H
#define UPDATE_UP_MANIFEST_H

#include <stdint.h>

#include <string>
#include <vector>

struct ManifestFile {
  unsigned mode = 0;
  int64_t size = 0;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string path;
};

struct UpdateManifest {
  std::string product;
  std::string version;
  std::vector<ManifestFile> files;
};

// True with the manifest; false with the reason (and the line) in why.
bool parseManifest(const std::string& bytes, UpdateManifest* out, std::string* why);

// The manifest's text.
std::string formatManifest(const UpdateManifest& m);

#endif
