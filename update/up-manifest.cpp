/*
 * Reads an update's manifest text into a struct and writes such a struct back as text. The parser
 * first refuses the text as a whole for its length, stray bytes or a missing last line feed, then
 * goes line by line, the line number deciding what is expected, and last checks what only the full
 * list can show. The result is moved out at the very end, so a refused manifest leaves the
 * caller's struct untouched.
 */
#include "update/up-manifest.h"

#include <stdio.h>

#include <set>

#include "update/up-limits.h"

namespace {

// The widest size field: ten digits hold every size up to the cap.
constexpr size_t kSizeDigitsMax = 10;
// The most a mode gives: rwxr-xr-x; the owner must be able to read it.
constexpr unsigned kModeMost = 0755;
constexpr unsigned kModeOwnerRead = 0400;

// The value is everything after the first blank, later blanks included. A name with nothing after
// it is refused, so a value that was accepted is never empty.
bool field(const std::string& line, const char* name, std::string* value) {
  std::string head = std::string(name) + " ";
  if (line.compare(0, head.size(), head) != 0) return false;
  *value = line.substr(head.size());
  return !value->empty();
}

bool parseMode(const std::string& t, unsigned* mode) {
  if (t.size() != 4) return false;
  unsigned m = 0;
  for (char c : t) {
    if (c < '0' || c > '7') return false;
    // Each octal digit shifts the earlier ones up: 0755 goes through 0, 7 and 61 to 493.
    m = m * 8 + (unsigned)(c - '0');
  }
  // A bit outside 0755 refuses the mode, which covers writing by group or others and the setuid
  // bits: 0775 leaves 020 and fails, 0644 passes, 0200 fails because the owner could not read the
  // file.
  if ((m & ~kModeMost) != 0 || (m & kModeOwnerRead) == 0) return false;
  *mode = m;
  return true;
}

bool parseSize(const std::string& t, int64_t* size) {
  // One form only: no leading zero, so the signed text and the value agree.
  if (t.empty() || t.size() > kSizeDigitsMax || (t.size() > 1 && t[0] == '0')) return false;
  int64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return false;
    // Ten digits reach at most 9,999,999,999, far inside 64 bits, so this cannot overflow before
    // the cap is compared.
    n = n * 10 + (c - '0');
  }
  if (n > kUpdateMaxBytes) return false;
  *size = n;
  return true;
}

bool parseDigest(const std::string& t) {
  if (t.size() != (size_t)kDigestHexDigits) return false;
  for (char c : t)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool parseFileLine(const std::string& line, ManifestFile* f) {
  std::string rest;
  if (!field(line, "file", &rest)) return false;
  std::string parts[3];
  size_t at = 0;
  for (std::string& p : parts) {
    size_t blank = rest.find(' ', at);
    if (blank == std::string::npos) return false;
    // Two blanks in a row give an empty part here, which the parser of that field then refuses.
    p = rest.substr(at, blank - at);
    at = blank + 1;
  }
  f->path = rest.substr(at);
  if (f->path.empty() || !parseMode(parts[0], &f->mode) || !parseSize(parts[1], &f->size) ||
      !parseDigest(parts[2]))
    return false;
  f->sha256 = parts[2];
  return true;
}

std::string lineNote(int number, const char* what) {
  return std::string(what) + " (line " + std::to_string(number) + ")";
}

}  // namespace

bool parseManifest(const std::string& bytes, UpdateManifest* out, std::string* why) {
  if ((int64_t)bytes.size() > kManifestMaxBytes) {
    *why = "the manifest is longer than 1 MiB";
    return false;
  }
  // A carriage return left in would become the last byte of a value or path, since lines are cut
  // at the line feed alone.
  if (bytes.find('\0') != std::string::npos || bytes.find('\r') != std::string::npos) {
    *why = "the manifest holds a NUL or a carriage return";
    return false;
  }
  if (bytes.empty() || bytes.back() != '\n') {
    *why = "the manifest does not end with a line feed";
    return false;
  }
  UpdateManifest m;
  std::set<std::string> paths;
  size_t start = 0;
  for (int number = 1; start < bytes.size(); number++) {
    // The text is known to end in a line feed, so this finds one on every round and start always
    // moves forward.
    size_t end = bytes.find('\n', start);
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (number == 1) {
      if (line != kManifestMagic) {
        *why = lineNote(number, "the manifest does not begin with \"TQV-UPDATE 1\"");
        return false;
      }
    } else if (number == 2) {
      if (!field(line, "product", &m.product)) {
        *why = lineNote(number, "the manifest has no product line");
        return false;
      }
    } else if (number == 3) {
      if (!field(line, "version", &m.version)) {
        *why = lineNote(number, "the manifest has no version line");
        return false;
      }
    } else {
      ManifestFile f;
      if (!parseFileLine(line, &f)) {
        *why = lineNote(number, "a file line is malformed");
        return false;
      }
      if ((int)m.files.size() >= kManifestMaxFiles) {
        *why = "the manifest names more than 10,000 files";
        return false;
      }
      if (!paths.insert(f.path).second) {
        *why = lineNote(number, "a path is named twice");
        return false;
      }
      m.files.push_back(std::move(f));
    }
  }
  // An accepted version line is never empty, so an empty version means the text stopped after line
  // one or two.
  if (m.version.empty()) {
    *why = "the manifest ends before its version line";
    return false;
  }
  if (m.files.empty()) {
    *why = "the manifest names no file";
    return false;
  }
  // A path that is a folder of another cannot be both a file and a folder.
  for (const std::string& p : paths) {
    // Looks up each prefix that ends before a slash: for bin/a/b these are bin and bin/a. Using
    // the finished set makes the order of the file lines irrelevant.
    for (size_t slash = p.find('/'); slash != std::string::npos; slash = p.find('/', slash + 1)) {
      if (paths.count(p.substr(0, slash))) {
        *why = "the path " + p.substr(0, slash) + " is also a folder of another";
        return false;
      }
    }
  }
  *out = std::move(m);
  return true;
}

std::string formatManifest(const UpdateManifest& m) {
  std::string out = std::string(kManifestMagic) + "\nproduct " + m.product + "\nversion " + m.version + "\n";
  for (const ManifestFile& f : m.files) {
    char mode[8];
    // Writes the four digits parseMode demands: 493 becomes 0755, and 0400 keeps its leading zero.
    snprintf(mode, sizeof mode, "%04o", f.mode);
    out += std::string("file ") + mode + " " + std::to_string(f.size) + " " + f.sha256 + " " + f.path + "\n";
  }
  return out;
}
