#include "indexer/iz-path.h"

#include <sys/stat.h>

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
