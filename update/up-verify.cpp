/*
 * Decides whether an update may be installed and records the first failure in an UpdateRefusal.
 * checkUpdateManifest takes the raw manifest through size limit, signature, parsing, product,
 * version and path checks to the optional list comparison, and hands out the parsed manifest only
 * when all of them pass. Files in staging are opened through openStagedFile; readStagedManifest
 * fetches the two strings the signature check needs, and checkStagedFiles passes each file's size
 * and digest to checkStagedDigest.
 */
#include "update/up-verify.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "update/up-name.h"
#include "update/up-places.h"
#include "update/up-version.h"

namespace {

const char* checkName(int check) {
  switch (check) {
    case kCheckSignature:
      return "signature";
    case kCheckProduct:
      return "product";
    case kCheckVersion:
      return "version";
    case kCheckNames:
      return "names";
    case kCheckList:
      return "list";
    case kCheckStaged:
      return "staged file";
    default:
      return "manifest";
  }
}

bool refuse(UpdateRefusal* no, int check, const std::string& file, const std::string& why) {
  no->check = check;
  no->file = file;
  no->why = why;
  return false;
}

// A whole small regular file of at most most bytes, reached without a link.
bool readSmallStaged(const std::string& staging, const char* name, int64_t most, std::string* out) {
  int fd = openStagedFile(staging, name);
  if (fd < 0) return false;
  struct stat st;
  // The limit is tested before the buffer is sized, so a huge staged file costs no memory.
  bool ok = fstat(fd, &st) == 0 && st.st_size <= most;
  if (ok) {
    out->resize((size_t)st.st_size);
    size_t got = 0;
    while (ok && got < out->size()) {
      ssize_t n = read(fd, &(*out)[got], out->size() - got);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 here means the file shrank after fstat, which counts as a failure.
      ok = n > 0;
      if (ok) got += (size_t)n;
    }
  }
  close(fd);
  return ok;
}

// Puts the list into a map by path and strikes out each manifest file found there with the same
// size. A file the manifest has and the list lacks fails at once; what is left at the end was
// listed only. With a and b listed but only a in the manifest, b remains and is named.
bool checkList(const UpdateManifest& m, const std::vector<UpdateFileEntry>& list, UpdateRefusal* no) {
  std::map<std::string, int64_t> listed;
  for (const UpdateFileEntry& e : list) {
    if (e.listed == kManifestName || e.listed == kSignatureName) continue;
    std::string path = listedNameToPath(e.listed);
    // Duplicates are judged by the converted path, so two spellings that lead to one path also
    // count as listed twice.
    if (!listed.emplace(path, e.size).second) return refuse(no, kCheckList, e.listed, "listed twice");
  }
  for (const ManifestFile& f : m.files) {
    auto it = listed.find(f.path);
    if (it == listed.end()) return refuse(no, kCheckList, f.path, "in the manifest but not listed");
    if (it->second != f.size)
      return refuse(no, kCheckList, f.path,
                    "listed with " + std::to_string(it->second) + " bytes, the manifest says " +
                        std::to_string(f.size));
    listed.erase(it);
  }
  if (!listed.empty()) return refuse(no, kCheckList, listed.begin()->first, "listed but not in the manifest");
  return true;
}

}  // namespace

// A failed fetch is not a numbered check, so it has its own wording. Check 5 on file a gives
// "update refused: check 5 (list): a: listed twice".
std::string UpdateRefusal::logLine() const {
  if (check == kCheckFetch) return "update download failed" + (file.empty() ? "" : ": " + file) + ": " + why;
  return "update refused: check " + std::to_string(check) + " (" + checkName(check) + ")" +
         (file.empty() ? "" : ": " + file) + ": " + why;
}

bool checkUpdateManifest(const ManifestCheckInput& in, UpdateManifest* out, UpdateRefusal* no) {
  UpdatePublicKey key;
  std::string why;
  if (!readPublicKeyFile(in.keyPath, &key, &why)) return refuse(no, kCheckManifest, "", "no update key: " + why);
  if ((int64_t)in.manifest.size() > kManifestMaxBytes)
    return refuse(no, kCheckManifest, kManifestName, "longer than 1 MiB");
  if (!manifestSignatureValid(in.manifest, in.signature, key))
    return refuse(no, kCheckSignature, kManifestName, "the signature does not verify under " + in.keyPath);
  UpdateManifest m;
  if (!parseManifest(in.manifest, &m, &why)) return refuse(no, kCheckManifest, kManifestName, why);
  if (m.product != in.productLine)
    return refuse(no, kCheckProduct, kManifestName,
                  "product \"" + m.product + "\" is not \"" + in.productLine + "\"");
  int order = 0;
  // This compares text, not value: an announced "2.1" refuses a manifest saying "2.01", though
  // compareVersions calls them equal.
  if (m.version != in.version)
    return refuse(no, kCheckVersion, kManifestName,
                  "version " + m.version + " is not the announced " + in.version);
  if (!compareVersions(m.version, in.installedVersion, &order))
    return refuse(no, kCheckVersion, kManifestName,
                  "version " + m.version + " or the installed " + in.installedVersion + " is not a version");
  // Equal versions are refused too: "2.1.0" over an installed "2.1" gives order 0.
  if (order <= 0)
    return refuse(no, kCheckVersion, kManifestName,
                  "version " + m.version + " is not newer than the installed " + in.installedVersion);
  for (const ManifestFile& f : m.files) {
    // The name rule comes before the link walk below the installation root, so the walk is given
    // only allowed paths.
    if (!updatePathAllowed(f.path, &why)) return refuse(no, kCheckNames, f.path, why);
    if (updatePathThroughLink(in.root, f.path, &why)) return refuse(no, kCheckNames, f.path, why);
  }
  if (in.list != nullptr && !checkList(m, *in.list, no)) return false;
  *out = std::move(m);
  return true;
}

bool checkStagedDigest(const ManifestFile& f, int64_t size, const std::string& sha256, UpdateRefusal* no) {
  if (size != f.size)
    return refuse(no, kCheckStaged, f.path,
                  "staged with " + std::to_string(size) + " bytes, the manifest says " + std::to_string(f.size));
  if (sha256 != f.sha256) return refuse(no, kCheckStaged, f.path, "its SHA-256 is not the manifest's");
  return true;
}

bool checkStagedFiles(const std::string& staging, const UpdateManifest& m, UpdateRefusal* no) {
  for (const ManifestFile& f : m.files) {
    int fd = openStagedFile(staging, f.path);
    if (fd < 0) return refuse(no, kCheckStaged, f.path, "not staged as a regular file");
    int64_t size = 0;
    std::string hex;
    // Hashes from the descriptor openStagedFile checked, so the type tested and the bytes hashed
    // belong to one file even if the name changes meanwhile.
    bool read = sha256OfDescriptor(fd, &size, &hex);
    close(fd);
    if (!read) return refuse(no, kCheckStaged, f.path, "cannot be read");
    if (!checkStagedDigest(f, size, hex, no)) return false;
  }
  return true;
}

bool readStagedManifest(const std::string& staging, std::string* manifest, std::string* signature,
                        UpdateRefusal* no) {
  if (!readSmallStaged(staging, kManifestName, kManifestMaxBytes, manifest))
    return refuse(no, kCheckManifest, kManifestName, "not staged, or longer than 1 MiB");
  // readSmallStaged only sets an upper limit, so a shorter signature file has to be caught by the
  // size test.
  if (!readSmallStaged(staging, kSignatureName, kSignatureBytes, signature) ||
      signature->size() != (size_t)kSignatureBytes)
    return refuse(no, kCheckSignature, kSignatureName, "not staged as 64 bytes");
  return true;
}

int openStagedFile(const std::string& staging, const std::string& path) {
  std::string folder, name;
  splitUpdatePath(path, &folder, &name);
  int top = open(staging.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (top < 0) return -1;
  int dir = openFolderBelow(top, folder, false, 0);
  close(top);
  if (dir < 0) return -1;
  // O_NONBLOCK keeps the open from hanging on a FIFO with no writer; the fstat below then turns
  // away whatever is not a regular file.
  int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  close(dir);
  struct stat st;
  if (fd >= 0 && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    close(fd);
    return -1;
  }
  return fd;
}
