#include "indexer/iz-path.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "indexer/hwzi.h"

namespace {

std::string withoutTrailingSlash(const std::string& folder) {
  if (!folder.empty() && folder.back() == '/') return folder.substr(0, folder.size() - 1);
  return folder;
}

bool startsWith(const std::string& text, const std::string& head) {
  return text.size() >= head.size() && text.compare(0, head.size(), head) == 0;
}

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool folderContainsPath(const std::string& folder, const std::string& path) {
  if (folder.size() < 2) return false;
  std::string f = withoutTrailingSlash(folder);
  return startsWith(path, f) && path.size() > f.size() + 1 && path[f.size()] == '/';
}

bool isPathUnderFolder(const std::string& folder, const std::string& path) {
  if (folder.size() < 2) return false;
  return isPathUnderFolderPrefix(withoutTrailingSlash(folder), path);
}

bool isPathUnderFolderPrefix(const std::string& folder, const std::string& path) {
  if (!startsWith(path, folder)) return false;
  return path.size() == folder.size() || path[folder.size()] == '/';
}

bool urlHasPrefix(const std::string& prefix, const std::string& url) {
  std::string p = withoutTrailingSlash(prefix);
  if (!startsWith(url, p)) return false;
  return url.size() == p.size() || !isAsciiAlnum(url[p.size()]);
}

bool isInAnyFolder(const std::vector<std::string>& folders, const std::string& path) {
  for (const std::string& f : folders)
    if (folderContainsPath(f, path)) return true;
  return false;
}

bool fileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

bool isHiddenFile(const std::string& path) {
  std::string name = getFileName(path);
  return !name.empty() && name[0] == '.';
}

int64_t getFileModifiedTime(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_mtime);
}

void toUpperAscii(std::string& text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

std::string getUpperExtension(const std::string& path) {
  for (size_t i = path.size(); i-- > 0;) {
    if (path[i] == '/') return "";
    if (path[i] == '.') {
      std::string ext = path.substr(i + 1);
      toUpperAscii(ext);
      return ext;
    }
  }
  return "";
}

std::string getFileName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string getParentDir(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

int isDirectory(const std::string& path, bool* out) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 1;
  *out = S_ISDIR(st.st_mode);
  return 0;
}

bool isDriveRoot(const std::string& text) { return text == "/"; }

std::string getFolderPart(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

void replaceChar(char* buffer, char from, char to) {
  for (char* p = buffer; p != nullptr && *p != '\0'; p++)
    if (*p == from) *p = to;
}

namespace {
void stripTrailing(char* buffer, char c) {
  if (buffer == nullptr) return;
  size_t n = strlen(buffer);
  if (n > 0 && buffer[n - 1] == c) buffer[n - 1] = '\0';
}
}  // namespace

void stripTrailingSlash(char* buffer) { stripTrailing(buffer, '/'); }
void stripTrailingBackslash(char* buffer) { stripTrailing(buffer, '\\'); }

int getCurrentDir(char* err, std::string& out) {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer) == nullptr) {
    snprintf(err, HWZI_ERRBUF_SIZE, "%s", strerror(errno));
    return 1;
  }
  out = buffer;
  return 0;
}

char* readWholeFile(int* length, const std::string& path, int maxBytes) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st;
  char* block = nullptr;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < INT_MAX) {
    size_t want = static_cast<size_t>(st.st_size);
    if (maxBytes > 0 && want > static_cast<size_t>(maxBytes)) want = static_cast<size_t>(maxBytes);
    block = static_cast<char*>(malloc(want + 1));
    size_t got = 0;
    while (block != nullptr && got < want) {
      ssize_t r = read(fd, block + got, want - got);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      got += static_cast<size_t>(r);
    }
    if (block != nullptr && got < want) {
      free(block);
      block = nullptr;
    } else if (block != nullptr) {
      block[got] = '\0';
      *length = static_cast<int>(got);
    }
  }
  close(fd);
  return block;
}

float folderSize(const std::string& path) {
  DIR* d = opendir(path.c_str());
  if (d == nullptr) return -1.0f;
  double total = 0;
  while (struct dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
      total += static_cast<double>(st.st_size);
  }
  closedir(d);
  return static_cast<float>(total);
}
