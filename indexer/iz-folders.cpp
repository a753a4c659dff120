/*
 * Works out where the user's and other people's home folders are, provides a private folder for
 * temporary files, and keeps a crash guard on disk for the item being indexed. The guard depends
 * on call order: loadSkipList turns a marker left by a dead run into a skip entry, isSkippedItem
 * then answers from memory, and beginItem and endItem bracket the work on an item. The home
 * functions feed one filter, otherUserHomes, with accounts from the password database or a
 * substitute source. The marker, the skip list and the temporary files live under
 * programTempFolder.
 */
#include "indexer/iz-folders.h"

#include <errno.h>
#include <pwd.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <set>
#include <utility>

#include "indexer/hwzi.h"
#include "indexer/iz-log.h"
#include "indexer/iz-path.h"

namespace {

// Guards skipped, which loadSkipList rebuilds while other threads may be asking isSkippedItem.
std::mutex skipMutex;
std::set<std::string> skipped;

std::string currentItemFile() { return programTempFolder() + "/current-item"; }
std::string skipListFile() { return programTempFolder() + "/skip-items"; }

// A folder of mode 0700 that is ours and not a link, made when missing.
int privateFolder(const std::string& path) {
  // An existing folder is no error here, but it still has to pass the checks below. lstat looks at
  // the name itself, so a link to a folder fails S_ISDIR and gives ENOTDIR, as does a folder of
  // another owner.
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return ENOTDIR;
  if ((st.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return errno;
  return 0;
}

// An account a person logs in with, not a system service's or nobody's.
bool isPersonUid(uid_t uid) { return uid == 0 || (uid >= 1000 && uid != 65534); }

// Keeps a lone "/", so "/home/ann//" becomes "/home/ann" while "/" and an empty string come back
// unchanged.
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::function<std::vector<UserAccount>()> accountSource;

std::vector<UserAccount> passwordAccounts() {
  // getpwent walks one shared cursor: the walk is kept whole under a lock.
  static std::mutex passwdMutex;
  std::lock_guard<std::mutex> lock(passwdMutex);
  std::vector<UserAccount> accounts;
  // Rewinds the cursor, so the list is complete wherever an earlier walk stopped.
  setpwent();
  while (struct passwd* pw = getpwent())
    if (pw->pw_dir) accounts.push_back({pw->pw_uid, pw->pw_dir});
  endpwent();
  return accounts;
}

}  // namespace

void setUserAccountSource(std::function<std::vector<UserAccount>()> source) { accountSource = std::move(source); }

int getUserProfilePath(char* err, std::string& out) {
  // A relative or empty HOME is passed over in favour of the password entry of the effective user.
  const char* home = getenv("HOME");
  if (home && home[0] == '/') {
    out = home;
    return 0;
  }
  struct passwd pw;
  struct passwd* found = nullptr;
  char buf[4096];
  int rc = getpwuid_r(geteuid(), &pw, buf, sizeof buf, &found);
  // getpwuid_r returns 0 with a null result when there is no such entry; that case is reported as
  // ENOENT.
  if (rc != 0 || !found || !pw.pw_dir) {
    snprintf(err, HWZI_ERRBUF_SIZE, "error code is %d", rc ? rc : ENOENT);
    return 1;
  }
  out = pw.pw_dir;
  return 0;
}

// With our home "/home/ann", an account at "/home" is dropped because the character after that
// prefix is a slash, while "/home/an" is kept because the next character is "n".
std::vector<std::string> otherUserHomes(const std::vector<UserAccount>& accounts, uid_t ownUid,
                                        const std::string& ownHome) {
  std::string own = withoutTrailingSlashes(ownHome);
  std::vector<std::string> out;
  for (const UserAccount& a : accounts) {
    if (a.uid == ownUid || !isPersonUid(a.uid)) continue;
    std::string home = withoutTrailingSlashes(a.home);
    if (home.size() < 2 || home[0] != '/') continue;  // "/", empty or relative
    // A folder that holds our home would skip our own documents.
    if (home == own || (own.size() > home.size() && own.compare(0, home.size(), home) == 0 &&
                        own[home.size()] == '/'))
      continue;
    if (std::find(out.begin(), out.end(), home) == out.end()) out.push_back(home);
  }
  return out;
}

int listOtherUserProfiles(char* err, std::vector<std::string>& out) {
  out.clear();
  std::string home;
  if (getUserProfilePath(err, home) != 0) return 1;
  out = otherUserHomesBeside(home);
  return 0;
}

std::vector<std::string> otherUserHomesBeside(const std::string& ownHome) {
  std::vector<UserAccount> accounts = accountSource ? accountSource() : passwordAccounts();
  return otherUserHomes(accounts, geteuid(), ownHome);
}

int getTempDir(char* err, std::string& out) {
  std::string temp = programTempFolder();
  // The parent comes first, since mkdir makes one level only; the inner folder is not touched if
  // the parent is refused.
  int rc = privateFolder(temp);
  if (rc == 0) rc = privateFolder(temp + "/tmp");
  if (rc != 0) {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot get TEMP path (%d)", rc);
    return -1;
  }
  out = temp + "/tmp";
  return 0;
}

int makeTempFile(char* err, const std::string& suffix, std::string& path) {
  std::string folder;
  if (getTempDir(err, folder) != 0) return -1;
  // mkstemps needs the six X right before the suffix and the suffix length: ".eml" gives
  // "tqvXXXXXX.eml" and 4. It writes the chosen name into tmpl, and the caller has to close the
  // descriptor.
  std::string tmpl = folder + "/tqvXXXXXX" + suffix;
  int fd = mkstemps(tmpl.data(), static_cast<int>(suffix.size()));
  if (fd < 0) {
    snprintf(err, HWZI_ERRBUF_SIZE, "cannot create a temporary file (%d)", errno);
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
    // Appends only what the set did not hold yet, so the file gains no duplicate. The marker is
    // removed after this, so a crash in between leaves it for the next start.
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
  // Without a marker the item is still indexed, but a crash on it would not be remembered.
  if (!f) return;
  fprintf(f, "%s\n", path.c_str());
  // The entry must be on disk before the item can crash the process.
  fflush(f);
  fdatasync(fileno(f));
  fclose(f);
  // The rename swaps in a finished file, so a reader of the marker does not meet a half-written
  // path.
  rename(tmp.c_str(), currentItemFile().c_str());
}

// Has to follow the work on an item that ended normally; a marker left behind would make the next
// loadSkipList skip that item.
void endItem() { unlink(currentItemFile().c_str()); }
