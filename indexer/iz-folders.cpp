#include "indexer/iz-folders.h"

#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <set>

#include "indexer/iz-log.h"
#include "indexer/iz-path.h"
#include "indexer/iz-walker.h"

namespace {

constexpr int kErrSize = 256;

std::mutex skipMutex;
std::set<std::string> skipped;

std::string currentItemFile() { return programTempFolder() + "/current-item"; }
std::string skipListFile() { return programTempFolder() + "/skip-items"; }

// A folder of mode 0700 that is ours and not a link, made when missing.
int privateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return ENOTDIR;
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return errno;
  return 0;
}

}  // namespace

int getUserProfilePath(char* err, std::string& out) {
  const char* home = getenv("HOME");
  if (home && home[0] == '/') {
    out = home;
    return 0;
  }
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  int rc = getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found);
  if (rc != 0 || !found || !pw.pw_dir) {
    snprintf(err, kErrSize, "error code is %d", rc ? rc : ENOENT);
    return 1;
  }
  out = pw.pw_dir;
  return 0;
}

int listOtherUserProfiles(char* err, std::vector<std::string>& out) {
  out.clear();
  std::string home;
  if (getUserProfilePath(err, home) != 0) return 1;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  std::string own = getFileName(home);
  DirectoryWalker w;
  if (w.Open(getParentDir(home).empty() ? "/" : getParentDir(home).c_str(), false, true) != 0) {
    snprintf(err, kErrSize, "%s", strerror(errno));
    return 1;
  }
  std::string entry;
  while (w.Next(entry) == 0) {
    struct stat st;
    if (lstat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && getFileName(entry) != own) out.push_back(entry);
  }
  return 0;
}

int getTempDir(char* err, std::string& out) {
  std::string temp = programTempFolder();
  int rc = privateFolder(temp);
  if (rc == 0) rc = privateFolder(temp + "/tmp");
  if (rc != 0) {
    snprintf(err, kErrSize, "cannot get TEMP path (%d)", rc);
    return -1;
  }
  out = temp + "/tmp";
  return 0;
}

int makeTempFile(char* err, const std::string& suffix, std::string& path) {
  std::string folder;
  if (getTempDir(err, folder) != 0) return -1;
  std::string tmpl = folder + "/tqvXXXXXX" + suffix;
  int fd = mkstemps(tmpl.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    snprintf(err, kErrSize, "cannot create a temporary file (%d)", errno);
    return -1;
  }
  path = tmpl;
  return fd;
}

void loadSkipList() {
  std::lock_guard<std::mutex> lock(skipMutex);
  skipped.clear();
  std::ifstream list(skipListFile());
  for (std::string line; std::getline(list, line);)
    if (!line.empty()) skipped.insert(line);
  std::ifstream current(currentItemFile());
  std::string left;
  if (current && std::getline(current, left) && !left.empty()) {
    writeLog("\tskipped item of an aborted run: " + left, true, true);
    if (skipped.insert(left).second) std::ofstream(skipListFile(), std::ios::app) << left << '\n';
  }
  current.close();
  unlink(currentItemFile().c_str());
}

bool isSkippedItem(const std::string& path) {
  std::lock_guard<std::mutex> lock(skipMutex);
  return skipped.count(path) != 0;
}

void beginItem(const std::string& path) {
  std::string folder = programTempFolder();
  mkdir(folder.c_str(), 0700);
  std::string tmp = currentItemFile() + ".new";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return;
  fprintf(f, "%s\n", path.c_str());
  // The entry must be on disk before the item can crash the process.
  fflush(f);
  fdatasync(fileno(f));
  fclose(f);
  rename(tmp.c_str(), currentItemFile().c_str());
}

void endItem() { unlink(currentItemFile().c_str()); }
