/*
 * Maps resource numbers and types to files under the application's folder, reads or runs them, and
 * manages temporary copies. Lookups go through resourcePath, whose empty result for bad input
 * turns into an error in the reader or the script runner. Extraction reads a resource fully into
 * memory before writeTempFile creates and records a file. That record, shared by the process,
 * decides what the temporary-file removers may delete.
 */
#include "webserver/pages/page-resource.h"

#include <ctype.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "sys/sy-msg.h"
#include "sys/sy-runtime.h"
#include "webserver/pages/page-base.h"

namespace {

// Guards g_tempFiles. It is not recursive, so removeFile, which is called while it is held, must
// not lock it.
std::mutex g_tempLock;
std::set<std::string> g_tempFiles;  // made by this process, not yet removed

bool validType(const char* type) {
  if (type == nullptr || *type == 0) return false;
  // Dots and slashes fail this test, so a type stays a single folder name. The cast is needed
  // because isalnum is undefined for negative char values.
  for (const char* p = type; *p; p++)
    if (!(isalnum((unsigned char)*p) || *p == '_')) return false;
  return true;
}

// A folder of this user that no one else may enter or write.
bool privateFolder(const std::string& folder) {
  struct stat st;
  // lstat does not follow a link, so a link to a private folder is refused. Mode 0700 leaves no
  // bits under the mask, while 0750 leaves 050 and fails.
  return lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
         (st.st_mode & 077) == 0;
}

// The bytes of a regular file; 0, or the system's error number.
int readResource(const std::string& path, std::string* data) {
  if (path.empty()) return EINVAL;
  // A link as the last path component makes open fail instead of being followed.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return errno;
  struct stat st;
  // Checking the open descriptor rather than the path ensures that the file checked is the one
  // read.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return EISDIR;
  }
  data->clear();
  char buf[8192];
  for (;;) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // The error is saved first because close may overwrite errno.
      int err = errno;
      close(fd);
      return err;
    }
    if (n == 0) break;
    data->append(buf, (size_t)n);
  }
  close(fd);
  return 0;
}

}  // namespace

int loadLibrary(char* errbuf, ResourceModule* module, const char* libraryName) {
  (void)errbuf;
  (void)libraryName;
  module->root = pageFilePath(PageBase::getAppPath(), "res");
  return 0;
}

int freeLibrary(char* errbuf, ResourceModule* module) {
  (void)errbuf;
  (void)module;
  return 0;
}

std::string resourcePath(const ResourceModule& module, int number, const char* type) {
  if (number < 0 || !validType(type) || module.root.empty()) return std::string();
  // With root "/app/res", number 12 and type "STRING" this gives "/app/res/STRING/12".
  return module.root + "/" + type + "/" + std::to_string(number);
}

int loadResourceData(char* errbuf, std::string* data, const ResourceModule& module, int number,
                     const char* type) {
  int err = readResource(resourcePath(module, number, type), data);
  if (err != 0) {
    setPageError(errbuf, "cannot load resource.(code:%d)", err);
    return -1;
  }
  return 0;
}

std::string privateTempFolder(char* errbuf) {
  char msg[SY_MSG_SIZE] = "", runtime[PATH_MAX] = "";
  if (sy_runtime_dir(msg, runtime, sizeof runtime) != 0) {
    setPageError(errbuf, "%s", msg);
    return std::string();
  }
  std::string folder = std::string(runtime) + "/pagetmp";
  // An existing entry is accepted here whatever it is; the check below then rejects a link, a
  // plain file, another owner or looser permissions.
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    setPageError(errbuf, "cannot make folder.(code:%d)", errno);
    return std::string();
  }
  if (!privateFolder(folder)) {
    setPageError(errbuf, "folder not private: %s", folder.c_str());
    return std::string();
  }
  return folder;
}

int writeTempFile(char* errbuf, const void* data, size_t length, const char* folder,
                  std::string* name) {
  std::string dir = folder && *folder ? std::string(folder) : privateTempFolder(errbuf);
  // privateTempFolder has already set the message in this case.
  if (dir.empty()) return -1;
  // A folder others may write to would let them plant or swap the file.
  if (!privateFolder(dir)) {
    setPageError(errbuf, "folder not private: %s", dir.c_str());
    return -1;
  }
  std::string path = dir + "/tmp_XXXXXX";
  // mkstemp writes the chosen name over the X characters, so from here on path is the real file.
  int fd = mkstemp(path.data());
  if (fd < 0) {
    setPageError(errbuf, "cannot create file.(code:%d)", errno);
    return -1;
  }
  const char* p = static_cast<const char*>(data);
  size_t left = length;
  // write may accept only part of the data: if 4096 of 10000 bytes go out, the next round
  // continues with 5904. A result of 0 counts as failure, so the loop cannot spin.
  while (left > 0) {
    ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The message is built before close and unlink, which could change errno.
      setPageError(errbuf, "cannot write file.(code:%d)", errno);
      close(fd);
      unlink(path.c_str());
      return -1;
    }
    p += n;
    left -= (size_t)n;
  }
  // Some systems report a delayed write error only at close, so the file counts as written only
  // after this succeeds.
  if (close(fd) != 0) {
    setPageError(errbuf, "cannot write file.(code:%d)", errno);
    unlink(path.c_str());
    return -1;
  }
  std::lock_guard<std::mutex> hold(g_tempLock);
  // Only complete files are recorded; the failure paths above have already deleted theirs.
  g_tempFiles.insert(path);
  *name = path;
  return 0;
}

int extractResourceToTempFile(char* errbuf, std::string* name, const ResourceModule& module,
                              int number, const char* type, const char* folder) {
  std::string data;
  int r = loadResourceData(errbuf, &data, module, number, type);
  if (r != 0) return r;
  return writeTempFile(errbuf, data.data(), data.size(), folder, name);
}

// This neither checks nor updates g_tempFiles. A recorded file deleted directly through it keeps
// its entry, and a later removeTempFiles stops there with -1.
int removeFile(char* errbuf, const char* path) {
  if (path == nullptr || unlink(path) != 0) {
    setPageError(errbuf, "cannot delete file.(C5549)");
    return -1;
  }
  return 0;
}

int removeTempFile(char* errbuf, const char* path) {
  std::lock_guard<std::mutex> hold(g_tempLock);
  // The match is by exact string, so the path must be spelled as writeTempFile returned it.
  if (path == nullptr || g_tempFiles.count(path) == 0) {
    setPageError(errbuf, "cannot delete file.(C5549)");
    return -1;
  }
  // The entry is kept when deletion fails, so the call can be repeated.
  if (removeFile(errbuf, path) != 0) return -1;
  g_tempFiles.erase(path);
  return 0;
}

int removeTempFiles(char* errbuf) {
  std::lock_guard<std::mutex> hold(g_tempLock);
  char scratch[PAGE_ERRBUF_SIZE];
  (void)errbuf;
  while (!g_tempFiles.empty()) {
    auto it = g_tempFiles.begin();
    // A file that cannot be deleted stays in the set, and the files sorted after it are not tried.
    // The next call meets it again unless new files sort before it.
    if (removeFile(scratch, it->c_str()) != 0) return -1;
    g_tempFiles.erase(it);
  }
  return 0;
}

int loadResourceString(char* errbuf, char* buffer, int size, const char* libraryName, int number) {
  ResourceModule module;
  loadLibrary(errbuf, &module, libraryName);
  std::string text;
  int err = readResource(resourcePath(module, number, "STRING"), &text);
  freeLibrary(errbuf, &module);
  // Only the first line counts. A resource that starts with a line break therefore ends up empty
  // and is reported as ENODATA.
  size_t nl = text.find_first_of("\r\n");
  if (nl != std::string::npos) text.resize(nl);
  if (err == 0 && text.empty()) err = ENODATA;
  if (err == 0 && (buffer == nullptr || size <= 0)) err = EINVAL;
  if (err != 0) {
    if (buffer && size > 0) buffer[0] = 0;
    setPageError(errbuf, "error: cannot load string.(C4429)(code:%d)", err);
    return 0;
  }
  // One byte is kept for the zero: "abcdef" in a buffer of 5 gives "abcd" and returns 4. The cut
  // is by bytes and can split a multibyte character.
  size_t n = std::min(text.size(), (size_t)size - 1);
  memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return (int)n;
}

int PageBase::runResourceScript(char* errbuf, int number) {
  ResourceModule module;
  loadLibrary(errbuf, &module, "TQVR.dll");
  const std::string path = resourcePath(module, number, "NBWC");
  struct stat st;
  int err = 0;
  // The checks run in this order so that lstat never sees an empty path and the mode is read only
  // after lstat succeeded. A link is not followed and gets EISDIR like any other non-regular file.
  if (path.empty()) err = EINVAL;
  else if (lstat(path.c_str(), &st) != 0) err = errno;
  else if (!S_ISREG(st.st_mode)) err = EISDIR;
  if (err != 0) {
    setPageError(errbuf, "cannot load resource.(code:%d)", err);
    return -1;
  }
  // Compiled and run from the resource's own file through the template
  // cache: no temporary copy for anyone to plant or read.
  if (runPageScriptLogged(path.c_str()) != 0) {
    setPageError(errbuf, "cannot run qsp script.(C6589)");
    return -1;
  }
  freeLibrary(errbuf, &module);
  return 0;
}
